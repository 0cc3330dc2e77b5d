#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

struct MHD_Daemon;

struct HttpRequest
{
    QByteArray method;
    QByteArray path;
    QByteArray authorization; // the Authorization header, as sent
    QByteArray body;
    QString clientAddress; // a trusted proxy's client's, from X-Forwarded-For
};

struct HttpReply
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

// An HTTP server on libmicrohttpd: one listening socket, a pool of worker
// threads that each poll their share of the connections and call the
// handler, TLS from PEM texts. Keep-alive, chunked bodies and the parsing
// of HTTP are the library's. A body larger than the cap is answered with
// the tooLarge reply and dropped as it arrives; the handler never sees it.
class HttpServer
{
public:
    struct Options
    {
        QString host;
        quint16 port = 0;
        int threads = 8;
        int connectionTimeoutSeconds = 30;
        qint64 maxBodyBytes = 4 * 1024 * 1024;
        QByteArray certificatePem; // empty: plain HTTP
        QByteArray keyPem;
        // Balancers whose X-Forwarded-For names the client (QHostAddress text).
        QStringList trustedProxies;
    };
    using Handler = std::function<HttpReply(const HttpRequest&)>;
    // Called once for each answer, with the time since the request arrived.
    using Observer = std::function<void(const HttpRequest&, int status, double seconds)>;

    HttpServer(Options options, Handler handler, Handler tooLarge, Observer observer);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts the threads; false with a reason when it cannot.
    bool start(QString* error);
    void stop();

private:
    friend struct HttpServerCallbacks;

    Options m_options;
    Handler m_handler;
    Handler m_tooLarge;
    Observer m_observer;
    MHD_Daemon* m_daemon = nullptr;
};
