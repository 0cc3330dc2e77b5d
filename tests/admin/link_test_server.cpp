// A small HTTP server on loopback for the link checks of velmora-admin.
//
//   link_test_server [--ports N] [--delay MS]
//
// Listens on N free ports of 127.0.0.1, prints "PORT=<n>" for each and then
// "READY", and answers every request after MS milliseconds by its path:
//   /ok 200, /missing 404, /error 500, /r301 301 to /ok, /r308 308 to /r301,
//   /r302 302 to /ok, /loop 301 to /loop2 and back, /nohead 405 to HEAD and
//   200 to GET, /silent never, /reset a connection reset, /flaky 500 and 200
//   in turn (first 500).
// And the misbehaving ones, which ignore MS:
//   /endless      405 to HEAD; to GET 200 and a body that never ends
//   /endless301   301 to /ok with a body that never ends
//   /endlesshead  200 and a body that never ends, to HEAD as well
//   /drip         a header line that never ends, one byte every 500 ms
//   /dripbody     405 to HEAD; to GET 200 and a body of one byte every 500 ms
//   /busy429      429 with "Retry-After: 1" the first time (per path and
//                 query), then 200; /busy503 the same with a 503 and no
//                 Retry-After; /busylong 429 with "Retry-After: 3600" once
//   /down503      503 with "Retry-After: 1", always
//   /ftp          301 to ftp://127.0.0.1/file
//   /chain        301 to /chain?N+1, without end
//   /port?I       301 to /slow on the I-th port (from 0)
//   /slow         200 after 300 ms
//   /peak         200 with the most /slow requests this port held at once
//   /中文 (as UTF-8, percent-encoded) 200; /tochinese 301 to it
// It runs until it is killed.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <sys/socket.h>

namespace {

QHash<QByteArray, int> g_requests; // by path
QHash<QByteArray, int> g_targets;  // by path and query
QList<quint16> g_ports;
QHash<quint16, int> g_slowNow;  // /slow requests held, by port
QHash<quint16, int> g_slowPeak;

QByteArray response(int status, const QByteArray& reason, const QByteArray& location = {}, const QByteArray& body = "ok",
                    const QByteArray& extraHeader = {})
{
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    if (!location.isEmpty())
        text += "Location: " + location + "\r\n";
    if (!extraHeader.isEmpty())
        text += extraHeader + "\r\n";
    text += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return text;
}

// Headers, then body bytes for as long as the client takes them.
void sendEndless(QTcpSocket* socket, const QByteArray& head)
{
    static const QByteArray chunk(64 * 1024, 'x');
    socket->write(head);
    auto more = [socket] {
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * chunk.size())
            socket->write(chunk);
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}

// A header line (or, after the given head, a body) that never ends, one byte at a time.
void sendDrip(QTcpSocket* socket, const QByteArray& head = "HTTP/1.1 200 OK\r\nX-Drip: ")
{
    socket->write(head);
    auto* timer = new QTimer(socket);
    QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write("a"); });
    timer->start(500);
}

void reset(QTcpSocket* socket)
{
    struct linger option = {1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &option, sizeof option);
    socket->abort();
    socket->deleteLater();
}

void answer(QTcpSocket* socket, const QByteArray& method, const QByteArray& target)
{
    const QByteArray path = target.split('?').value(0);
    const QByteArray query = target.split('?').value(1);
    ++g_targets[target];
    const int count = ++g_requests[path];
    const quint16 port = socket->localPort();
    QByteArray reply;
    if (path == "/endless" && method == "HEAD")
        reply = response(405, "Method Not Allowed");
    else if (path == "/endless")
        return sendEndless(socket, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n");
    else if (path == "/endless301")
        return sendEndless(socket, "HTTP/1.1 301 Moved Permanently\r\nLocation: /ok\r\nConnection: close\r\n\r\n");
    else if (path == "/endlesshead")
        return sendEndless(socket, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n");
    else if (path == "/drip")
        return sendDrip(socket);
    else if (path == "/dripbody" && method == "HEAD")
        reply = response(405, "Method Not Allowed");
    else if (path == "/dripbody")
        return sendDrip(socket, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n");
    else if (path == "/busy429")
        reply = g_targets[target] == 1 ? response(429, "Too Many Requests", {}, "ok", "Retry-After: 1") : response(200, "OK");
    else if (path == "/busy503")
        reply = g_targets[target] == 1 ? response(503, "Service Unavailable") : response(200, "OK");
    else if (path == "/busylong")
        reply = g_targets[target] == 1 ? response(429, "Too Many Requests", {}, "ok", "Retry-After: 3600") : response(200, "OK");
    else if (path == "/down503")
        reply = response(503, "Service Unavailable", {}, "ok", "Retry-After: 1");
    else if (path == "/ftp")
        reply = response(301, "Moved Permanently", "ftp://127.0.0.1/file");
    else if (path == "/chain")
        reply = response(301, "Moved Permanently", "/chain?" + QByteArray::number(count));
    else if (path == "/port")
        reply = response(301, "Moved Permanently",
                         "http://127.0.0.1:" + QByteArray::number(g_ports.value(query.split('&').value(0).toInt())) + "/slow?" + QByteArray::number(count));
    else if (path == "/slow") {
        g_slowPeak[port] = qMax(g_slowPeak[port], ++g_slowNow[port]);
        QTimer::singleShot(300, socket, [socket, port, method] {
            --g_slowNow[port];
            QByteArray slow = response(200, "OK");
            if (method == "HEAD")
                slow.chop(2);
            socket->write(slow);
            socket->disconnectFromHost();
        });
        return;
    } else if (path == "/peak")
        reply = response(200, "OK", {}, QByteArray::number(g_slowPeak.value(port)));
    else if (path == "/%E4%B8%AD%E6%96%87")
        reply = response(200, "OK");
    else if (path == "/tochinese")
        reply = response(301, "Moved Permanently", "/%E4%B8%AD%E6%96%87");
    else if (path == "/ok")
        reply = response(200, "OK");
    else if (path == "/error")
        reply = response(500, "Internal Server Error");
    else if (path == "/r301")
        reply = response(301, "Moved Permanently", "/ok");
    else if (path == "/r308")
        reply = response(308, "Permanent Redirect", "/r301");
    else if (path == "/r302")
        reply = response(302, "Found", "/ok");
    else if (path == "/loop")
        reply = response(301, "Moved Permanently", "/loop2");
    else if (path == "/loop2")
        reply = response(301, "Moved Permanently", "/loop");
    else if (path == "/nohead")
        reply = method == "HEAD" ? response(405, "Method Not Allowed") : response(200, "OK");
    else if (path == "/flaky")
        reply = count % 2 ? response(500, "Internal Server Error") : response(200, "OK");
    else if (path == "/silent")
        return;
    else if (path == "/reset")
        return reset(socket);
    else
        reply = response(404, "Not Found");
    if (method == "HEAD") {
        // No body after the headers of a HEAD answer.
        const qsizetype bodyStart = reply.indexOf("\r\n\r\n") + 4;
        reply.truncate(bodyStart);
    }
    socket->write(reply);
    socket->disconnectFromHost();
}

void serve(QTcpServer* server, int delayMs)
{
    QObject::connect(server, &QTcpServer::newConnection, server, [server, delayMs] {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, delayMs] {
                QByteArray& buffer = *static_cast<QByteArray*>(socket->property("buffer").value<void*>());
                buffer += socket->readAll();
                const qsizetype end = buffer.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QList<QByteArray> first = buffer.left(buffer.indexOf("\r\n")).split(' ');
                const QByteArray method = first.value(0), target = first.value(1);
                buffer.clear();
                const QByteArray path = target.split('?').value(0);
                const bool ownPace = path == "/endless" || path == "/endless301" || path == "/endlesshead" || path == "/drip" ||
                                     path == "/dripbody" || path == "/slow" || path == "/peak";
                QTimer::singleShot(ownPace ? 0 : delayMs, socket, [socket, method, target] { answer(socket, method, target); });
            });
            auto* buffer = new QByteArray;
            socket->setProperty("buffer", QVariant::fromValue(static_cast<void*>(buffer)));
            QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
        }
    });
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("ports"), QStringLiteral("ports to listen on"), QStringLiteral("N"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("delay"), QStringLiteral("milliseconds before each answer"), QStringLiteral("MS"), QStringLiteral("0")});
    parser.process(app);
    const int ports = parser.value(QStringLiteral("ports")).toInt();
    const int delay = parser.value(QStringLiteral("delay")).toInt();
    for (int i = 0; i < ports; ++i) {
        auto* server = new QTcpServer(&app);
        server->setMaxPendingConnections(1000);
        if (!server->listen(QHostAddress::LocalHost, 0)) {
            std::fprintf(stderr, "cannot listen: %s\n", qPrintable(server->errorString()));
            return 1;
        }
        serve(server, delay);
        g_ports << server->serverPort();
        std::printf("PORT=%d\n", server->serverPort());
    }
    std::printf("READY\n");
    std::fflush(stdout);
    return app.exec();
}
