// A small HTTP server on loopback for the link checks of velmora-admin.
//
//   link_test_server [--ports N] [--delay MS]
//
// Listens on N free ports of 127.0.0.1, prints "PORT=<n>" for each and then
// "READY", and answers every request after MS milliseconds by its path:
//   /ok 200, /missing 404, /error 500, /r301 301 to /ok, /r308 308 to /r301,
//   /r302 302 to /ok, /loop 301 to /loop2 and back, /nohead 405 to HEAD and
//   200 to GET, /silent never, /reset a connection reset, /flaky 500 and 200
//   in turn (first 500). It runs until it is killed.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <sys/socket.h>

namespace {

QHash<QByteArray, int> g_requests;

QByteArray response(int status, const QByteArray& reason, const QByteArray& location = {})
{
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    if (!location.isEmpty())
        text += "Location: " + location + "\r\n";
    text += "Content-Length: 2\r\nConnection: close\r\n\r\nok";
    return text;
}

void reset(QTcpSocket* socket)
{
    struct linger option = {1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &option, sizeof option);
    socket->abort();
    socket->deleteLater();
}

void answer(QTcpSocket* socket, const QByteArray& method, const QByteArray& path)
{
    const int count = ++g_requests[path];
    QByteArray reply;
    if (path == "/ok")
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
        reply.chop(2);
        reply.replace("Content-Length: 2", "Content-Length: 0");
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
                const QByteArray method = first.value(0), path = first.value(1).split('?').value(0);
                buffer.clear();
                QTimer::singleShot(delayMs, socket, [socket, method, path] { answer(socket, method, path); });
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
        std::printf("PORT=%d\n", server->serverPort());
    }
    std::printf("READY\n");
    std::fflush(stdout);
    return app.exec();
}
