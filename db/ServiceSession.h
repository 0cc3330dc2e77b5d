#pragma once

#include "ServerKind.h"
#include "ServiceWire.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkRequest;
class QObject;
class QThread;

// Where a catalogue service is, and how the program knows it.
struct ServiceSettings
{
    QUrl address;               // https://HOST[:PORT], or http:// for a loopback host
    QString caCertificateFile;  // a private deployment's CA; empty: the system's trust store
    QString machineId;          // the machine identifier the installation enrols with
    QString keyFolder;          // where this user's keys are kept
    int connectTimeoutSeconds = 30;
};

// The program's session with a catalogue service: its key (enrolled on the
// first start, then kept in the user's data folder, readable by the user
// alone), and statements sent in requests that wait for their answer. The
// caller waits for each statement as it does for a database driver: the
// requests go out from a thread of the session's own while the caller's
// thread is blocked, so no event of the caller's runs in the middle of a
// handler (a nested event loop would run timers and posted events there).
class ServiceSession
{
public:
    explicit ServiceSession(const ServiceSettings& settings);
    ~ServiceSession();
    ServiceSession(const ServiceSession&) = delete;
    ServiceSession& operator=(const ServiceSession&) = delete;

    // Enrols when this user has no key for the service, then asks for the
    // session: the kind of server behind the service. Throws Failure.
    void open();
    void close() { m_open = false; }
    bool isOpen() const { return m_open; }
    ServerKind server() const { return m_server; }

    // Runs statements in one request, in order; stops at the first failure,
    // which is the last result. Throws Failure when the request itself fails.
    // A request whose answer is lost (the connection broke, or the balancer
    // in front of several services says the service went away) is asked
    // again once when it only reads. One that writes is never sent twice:
    // it carries an identifier, and the service is asked whether it
    // committed (ServiceWire, /v1/settle); committed, its results are those
    // of the writes; not committed, it fails as the lost connection would.
    std::vector<ServiceWire::Result> run(const QList<ServiceWire::Statement>& statements, int timeoutSeconds);

    // The file this user's key for the service is kept in.
    QString keyFile() const;
    // Requests sent and bytes sent and received since the session was made.
    struct Traffic
    {
        int requests = 0;
        qint64 bytesSent = 0;
        qint64 bytesReceived = 0;
    };
    Traffic traffic() const { return m_traffic; }

private:
    struct Answer
    {
        int status = 0; // 0: no answer at all
        QByteArray body;
        QByteArray retryAfter;
        QString networkError;
        bool handshakeFailed = false;
    };
    struct Settlement
    {
        bool committed = false;
        int ran = 0;
    };

    void enrol();
    QNetworkRequest request(const QString& path, int timeoutSeconds) const;
    // Throws Failure when no answer came.
    Answer send(const QString& method, const QString& path, const QByteArray& body, int timeoutSeconds);
    Answer sendOrLose(const QString& method, const QString& path, const QByteArray& body, int timeoutSeconds);
    [[noreturn]] void lose(const Answer& answer);
    static bool answerLost(const Answer& answer);
    std::vector<ServiceWire::Result> resultsOf(const Answer& answer);
    std::vector<ServiceWire::Result> runWrite(const QList<ServiceWire::Statement>& statements, int timeoutSeconds);
    // What became of a request that writes whose answer was lost; none when
    // no service could say within the connection timeout.
    std::optional<Settlement> settle(const QString& requestId);
    static QString newRequestId();
    [[noreturn]] void refuse(const Answer& answer) const;
    void writeKey(const QByteArray& key) const;

    ServiceSettings m_settings;
    std::unique_ptr<QThread> m_thread;
    QObject* m_threadContext = nullptr;     // lives in m_thread
    QNetworkAccessManager* m_network = nullptr; // made and used in m_thread
    QByteArray m_key;
    ServerKind m_server = ServerKind::Sqlite;
    bool m_open = false;
    Traffic m_traffic;
};
