/*
 * Runs a loopback TCP proxy on its own thread that forwards every chunk between a client and the
 * target port only after a fixed delay in each direction. The constructor starts the thread, where
 * a server listens on a free port and pairs each accepted client with a new upstream socket. The
 * constructor blocks until that port is known. relay() wires one direction of a pair, and closing
 * is delayed like the data.
 */
#include "DelayingProxy.h"

#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Every chunk read on one side is written to the other after the delay;
// timers of one delay fire in the order they were started, so the bytes
// keep their order.
void relay(QTcpSocket* from, QTcpSocket* to, int delayMs)
{
    QObject::connect(from, &QTcpSocket::readyRead, from, [from, to = QPointer<QTcpSocket>(to), delayMs] {
        const QByteArray chunk = from->readAll();
        QTimer::singleShot(delayMs, from, [to, chunk] {
            if (to)
                to->write(chunk);
        });
    });
    QObject::connect(from, &QTcpSocket::disconnected, from, [from, to = QPointer<QTcpSocket>(to), delayMs] {
        // The extra millisecond makes the close fire after a chunk read at the same moment, whose
        // timer runs for delayMs, so no bytes are cut off.
        QTimer::singleShot(delayMs + 1, from, [from, to] {
            if (to)
                to->disconnectFromHost();
            from->deleteLater();
        });
    });
}

} // namespace

DelayingProxy::DelayingProxy(quint16 targetPort, int delayMs)
{
    // The handler below captures this semaphore and m_port by reference, which is sound only
    // because the constructor does not return until the handler has released it.
    QSemaphore listening;
    auto* server = new QTcpServer;
    server->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::started, server, [&, server] {
        server->listen(QHostAddress::LocalHost, 0);
        m_port = server->serverPort();
        QObject::connect(server, &QTcpServer::newConnection, server, [server, targetPort, delayMs] {
            while (QTcpSocket* client = server->nextPendingConnection()) {
                auto* upstream = new QTcpSocket(server);
                client->setParent(server);
                upstream->connectToHost(QHostAddress::LocalHost, targetPort);
                relay(client, upstream, delayMs);
                relay(upstream, client, delayMs);
            }
        });
        listening.release();
    });
    // Sockets made for connections are parented to the server, so deleting it on the thread's exit
    // frees them too.
    QObject::connect(&m_thread, &QThread::finished, server, &QObject::deleteLater);
    m_thread.start();
    // Waits for the listening port, so port() is valid as soon as the object exists.
    listening.acquire();
}

DelayingProxy::~DelayingProxy()
{
    // The thread is stopped and joined before members go away; finishing it deletes the server and
    // its sockets there.
    m_thread.quit();
    m_thread.wait();
}
