#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QQueue>
#include <QSet>
#include <QUrl>

class QNetworkReply;

// Checks web addresses concurrently over HTTP(S): HEAD first, GET where the
// server refuses HEAD (405, 501); redirects followed by hand so that each hop
// is seen. At most `jobs` requests at a time, and at most `perHost` to one
// host and port. Only the given addresses (and where they redirect) are
// contacted; no proxy is used.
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

signals:
    void checked(const LinkChecker::Result& result);
    void finished();

private:
    struct Running
    {
        int target = 0;
        QString hostKey;
        QUrl url;
        bool head = true;
        bool allPermanent = true;
        QSet<QString> seen;
        Result result;
    };

    void fill();
    bool startNext();
    void send(QNetworkReply* previous, Running running);
    void onFinished(QNetworkReply* reply);
    void complete(Running& running);

    QList<Target> m_targets;
    Options m_options;
    QNetworkAccessManager m_network;
    QHash<QString, QQueue<int>> m_pending; // host key -> targets waiting
    QStringList m_hosts;                   // host keys in first-seen order
    int m_nextHost = 0;
    QHash<QString, int> m_activePerHost;
    QHash<QNetworkReply*, Running> m_running;
    int m_left = 0;
    bool m_stopping = false;
};
