#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QQueue>
#include <QSet>
#include <QUrl>

#include <map>

class QNetworkReply;

// Checks web addresses concurrently over HTTP(S): HEAD first, GET where the
// server refuses HEAD (405, 501); redirects followed by hand so that each hop
// is seen. At most `jobs` checks at a time, and at most `perHost` requests to
// one host and port, the hosts that redirects lead to included. Only the
// given addresses (and where they redirect, over http or https) are
// contacted; no proxy is used.
//
// A check always ends and stays small: one deadline of timeoutMs covers the
// whole check of an address (connecting, every redirect, the headers), and
// a request is dropped as soon as its status line and headers are in, so no
// body is ever read. A 429 or 503 answer is asked again once, after its
// Retry-After (at most the deadline; one second without it), with a deadline
// of its own.
class LinkChecker : public QObject
{
    Q_OBJECT

public:
    struct Target
    {
        qlonglong id = 0;
        QString address; // as stored
        QUrl url;
    };

    struct Result
    {
        qlonglong id = 0;
        QString address;
        QDateTime time;
        int status = 0;       // the last HTTP status, 0 when none came
        QString error;        // empty when the site answered below 400
        QString movedTo;      // the end of a chain of permanent redirects
        QStringList redirects; // every hop, "301 http://..."
        bool retried = false; // asked again after a 429 or 503
        bool failed() const { return !error.isEmpty(); }
    };

    struct Options
    {
        int jobs = 8;
        int perHost = 2;
        int timeoutMs = 10000;
        int maxRedirects = 10;
    };

    LinkChecker(const QList<Target>& targets, const Options& options, QObject* parent = nullptr);

    void start();
    // Stops starting checks and aborts those running; their results are dropped.
    void stop();

    static QUrl urlOf(const QString& address);
    // "host:port" of an http or https address, the unit of the per-host limit.
    static QString hostKeyOf(const QUrl& url);
    // The wait a Retry-After value asks for, in milliseconds, at most capMs;
    // one second when the value is missing or cannot be read.
    static int retryWaitMs(const QByteArray& retryAfter, const QDateTime& now, int capMs);

signals:
    void checked(const LinkChecker::Result& result);
    void finished();

private:
    struct Check
    {
        int target = 0;
        QString hostKey;     // the host whose place the check holds or waits for
        QUrl url;
        bool head = true;
        bool allPermanent = true;
        int remainingMs = 0; // of the deadline
        QElapsedTimer sent;
        QSet<QString> seen;
        Result result;
    };

    void pump();
    bool startNext();
    void send(int check);
    void onAnswer(QNetworkReply* reply, bool finished);
    void onDeadline(QNetworkReply* reply);
    int take(QNetworkReply* reply);
    void decide(int check, int status, const QString& error, const QByteArray& location, const QByteArray& retryAfter);
    void moveTo(int check, const QString& hostKey);
    void complete(int check);

    QList<Target> m_targets;
    Options m_options;
    QNetworkAccessManager m_network;
    QHash<QString, QQueue<int>> m_pending;         // host key -> targets waiting
    QStringList m_hosts;                           // host keys in first-seen order
    int m_nextHost = 0;
    QHash<QString, int> m_activePerHost;           // places held on each host
    QHash<QString, QQueue<int>> m_waitingForHost;  // checks redirected to a full host
    std::map<int, Check> m_checks;                 // checks under way, by number
    QHash<QNetworkReply*, int> m_replies;          // requests in flight -> check
    int m_nextCheck = 0;
    int m_left = 0;
    bool m_stopping = false;
};
