/*
 * Serves as a localhost HTTP relay for tests: each whole request is forwarded to the service port
 * on a fresh connection and the reply is returned, unless a planned fate drops the request or
 * discards the answer, which yields a 502. A worker in the relay's own thread does the networking.
 * The test calls plan and paths while the worker calls nextFate, all sharing the fate queue and
 * path log under one mutex.
 */
#include "AnswerLosingRelay.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// The length of a whole HTTP message at the start of buffer (headers and a
// body of Content-Length), or -1 while it is not all there.
qsizetype messageLength(const QByteArray& buffer)
{
    const qsizetype headersEnd = buffer.indexOf("\r\n\r\n");
    if (headersEnd < 0)
        return -1;
    qsizetype bodyLength = 0;
    // Header names match case-insensitively, a missing Content-Length means an empty body, and the
    // last such header wins.
    for (const QByteArray& line : buffer.left(headersEnd).split('\n')) {
        if (line.trimmed().toLower().startsWith("content-length:"))
            bodyLength = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    // Example: headers ending at index 40 with Content-Length 10 give 54, so a 50-byte buffer
    // returns -1 and the caller waits for more.
    const qsizetype total = headersEnd + 4 + bodyLength;
    return buffer.size() >= total ? total : -1;
}

QByteArray badGateway()
{
    const QByteArray body = "the service went away\n";
    return "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

} // namespace

// Lives in the relay's thread: accepts connections, relays whole requests.
class RelayWorker : public QObject
{
public:
    explicit RelayWorker(AnswerLosingRelay& relay) : m_relay(relay) {}

    quint16 listen()
    {
        m_server = new QTcpServer(this);
        m_server->listen(QHostAddress::LocalHost, 0);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several clients, so all pending ones are
            // drained.
            while (QTcpSocket* client = m_server->nextPendingConnection()) {
                // The per-client buffer keeps partial requests across readyRead calls and is freed
                // on disconnect.
                auto* buffer = new QByteArray;
                connect(client, &QTcpSocket::readyRead, this, [this, client, buffer] {
                    *buffer += client->readAll();
                    // Pipelined requests are answered in order, and a trailing partial one stays
                    // buffered.
                    for (qsizetype length = messageLength(*buffer); length > 0; length = messageLength(*buffer)) {
                        const QByteArray request = buffer->left(length);
                        buffer->remove(0, length);
                        client->write(answer(request));
                    }
                });
                connect(client, &QTcpSocket::disconnected, client, [client, buffer] {
                    delete buffer;
                    client->deleteLater();
                });
            }
        });
        return m_server->serverPort();
    }

private:
    QByteArray answer(const QByteArray& request)
    {
        // "POST /v1/statements HTTP/1.1" gives "/v1/statements"; value(1) is empty if there is no
        // second token.
        const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
        const AnswerLosingRelay::Fate fate = m_relay.nextFate(requestLine.value(1));
        if (fate == AnswerLosingRelay::Fate::LoseRequest)
            return badGateway();
        // LoseAnswer still forwards, so the service acts while the client sees failure; a connect
        // failure or timeout also becomes a 502.
        const QByteArray answered = pass(request);
        return fate == AnswerLosingRelay::Fate::LoseAnswer || answered.isEmpty() ? badGateway() : answered;
    }

    // The service's answer to the request, on a connection of its own.
    QByteArray pass(const QByteArray& request)
    {
        QTcpSocket service;
        service.connectToHost(QHostAddress::LocalHost, m_relay.m_servicePort);
        if (!service.waitForConnected(5000))
            return {};
        service.write(request);
        QByteArray answer;
        // Stops at a whole message or after 30 seconds with no new data; this blocks the worker,
        // so clients are served one request at a time.
        while (messageLength(answer) < 0 && service.waitForReadyRead(30000))
            answer += service.readAll();
        const qsizetype length = messageLength(answer);
        return length < 0 ? QByteArray() : answer.left(length);
    }

    AnswerLosingRelay& m_relay;
    QTcpServer* m_server = nullptr;
};

AnswerLosingRelay::AnswerLosingRelay(quint16 servicePort) : m_servicePort(servicePort)
{
    m_thread.start();
    auto* worker = new RelayWorker(*this);
    worker->moveToThread(&m_thread);
    m_worker = worker;
    // Blocking, so m_port is set before url() can be called; listen runs in the worker thread so
    // the server belongs to it.
    QMetaObject::invokeMethod(worker, [this, worker] { m_port = worker->listen(); }, Qt::BlockingQueuedConnection);
}

AnswerLosingRelay::~AnswerLosingRelay()
{
    // The worker is deleted in its own thread before that thread stops.
    QMetaObject::invokeMethod(m_worker, [this] { delete m_worker; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QUrl AnswerLosingRelay::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

void AnswerLosingRelay::plan(const QList<Fate>& fates)
{
    QMutexLocker lock(&m_mutex);
    m_fates = fates;
}

QList<QByteArray> AnswerLosingRelay::paths() const
{
    QMutexLocker lock(&m_mutex);
    return m_paths;
}

AnswerLosingRelay::Fate AnswerLosingRelay::nextFate(const QByteArray& path)
{
    QMutexLocker lock(&m_mutex);
    m_paths << path;
    // Every path is logged, but only statement requests consume planned fates, in order; an empty
    // plan passes everything.
    if (path != "/v1/statements" || m_fates.isEmpty())
        return Fate::Pass;
    return m_fates.takeFirst();
}
