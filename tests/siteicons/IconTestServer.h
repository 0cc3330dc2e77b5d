#pragma once

// A loopback web server inside the test's own process for the site icon
// fetcher: each path answers as the test sets it (status, type, body,
// redirect), or never (a slow server); unknown paths get 404. It counts the
// requests of each path.
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

class IconTestServer : public QObject
{
public:
    // The brace initialisers in set(), file() and the tests fill these fields in this order, so
    // {200, type, body} sets status, type and body. Any field left out keeps its default shown
    // here.
    struct Answer
    {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
        QByteArray location;
        bool silent = false;        // reads the request and never answers
        bool withoutLength = false; // no Content-Length: the body ends with the connection
    };

    IconTestServer()
    {
        // Port 0 lets the system pick a free port. If listening fails, ready() is false and port()
        // gives 0.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // The event loop deletes each socket once it closes, whether the client or
                // disconnectFromHost() closes it.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }

    bool ready() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port()); }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path); }

    void set(const QByteArray& path, const Answer& answer) { m_answers.insert(path, answer); }
    void page(const QByteArray& path, const QByteArray& html) { set(path, {200, "text/html; charset=utf-8", html}); }
    void file(const QByteArray& path, const QByteArray& type, const QByteArray& body) { set(path, {200, type, body}); }
    void redirect(const QByteArray& path, const QByteArray& to) { set(path, {301, "text/html", "moved", to}); }

    int requests(const QByteArray& path) const { return m_requests.value(path); }
    int allRequests() const
    {
        int all = 0;
        for (int n : m_requests)
            all += n;
        return all;
    }

private:
    void read(QTcpSocket* socket)
    {
        // On the first data from a socket, operator[] creates an empty buffer for it, and later
        // chunks are appended until the blank line that ends the headers arrives.
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        // The path is the second word of the request line with any query dropped, e.g. "GET
        // /a.png?v=2 HTTP/1.1" gives "/a.png". A request body, if any, is ignored.
        const QByteArray path = buffer.left(buffer.indexOf("\r\n")).split(' ').value(1).split('?').value(0);
        m_buffers.remove(socket);
        // The count goes up before the silent check, so paths that never answer are still counted.
        ++m_requests[path];
        const Answer answer = m_answers.value(path, Answer{404, "text/plain", "not found"});
        // A silent answer leaves the socket open with no reply. Only the client can end the
        // exchange, by giving up and closing.
        if (answer.silent)
            return;
        // The reason phrase is always "X", whatever the status. Clients are expected to go by the
        // number.
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nConnection: close\r\n";
        if (!answer.contentType.isEmpty())
            head += "Content-Type: " + answer.contentType + "\r\n";
        if (!answer.location.isEmpty())
            head += "Location: " + answer.location + "\r\n";
        // Without Content-Length, the client can only tell the body is complete when the
        // connection closes, right after the write below.
        if (!answer.withoutLength)
            head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        socket->write(head + "\r\n" + answer.body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QByteArray, Answer> m_answers;
    QHash<QByteArray, int> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};
