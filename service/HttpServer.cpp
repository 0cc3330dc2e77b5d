/*
 * Serves HTTP or HTTPS through libmicrohttpd, turning each complete request into an HttpRequest
 * for the handler and its HttpReply into a response. onRequest is called several times per
 * request. The first call fills a RequestState with method, path, Authorization, client address
 * and a started timer. Later calls add body pieces up to the cap, and the last call, with no data,
 * answers through the handler or the too-large handler. onCompleted frees the state, and the
 * observer is given the status and elapsed seconds of each answer whose response was built.
 */
#include "HttpServer.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QtDebug>

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// How much larger than the cap a body may be and still be read (and dropped).
constexpr long long kDrainedBodyFactor = 16;

// What one request collects while its body arrives.
struct RequestState
{
    HttpRequest request;
    // Started on the first call, so the observed duration includes the body upload.
    QElapsedTimer timer;
    // Set when the declared length or the bytes received pass the cap; after that, body pieces are
    // dropped and the answer is the too-large reply.
    bool tooLarge = false;
};

// An IPv4-mapped IPv6 peer is turned into plain IPv4 text, so one client has one address whether
// or not the socket is dual-stack; the trusted-proxy match and the per-address rate depend on
// that.
QString addressText(const sockaddr* address)
{
    if (!address)
        return QString();
    QHostAddress host(address);
    if (host.protocol() == QAbstractSocket::IPv6Protocol) {
        bool mapped = false;
        const quint32 v4 = host.toIPv4Address(&mapped);
        if (mapped)
            host = QHostAddress(v4);
    }
    return host.toString();
}

} // namespace

struct HttpServerCallbacks
{
    // MUST_COPY has the library copy the body, so the reply may go away. The response is released
    // right after queuing because the queue keeps its own reference. The observer sees the status
    // even if queuing failed, but not when no response could be built.
    static enum MHD_Result answer(HttpServer* server, MHD_Connection* connection, RequestState* state,
                                  const HttpReply& reply)
    {
        MHD_Response* response = MHD_create_response_from_buffer(
            size_t(reply.body.size()), const_cast<char*>(reply.body.constData()), MHD_RESPMEM_MUST_COPY);
        if (!response)
            return MHD_NO;
        if (!reply.contentType.isEmpty())
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.constData());
        for (const auto& header : reply.headers)
            MHD_add_response_header(response, header.first.constData(), header.second.constData());
        const enum MHD_Result queued = MHD_queue_response(connection, unsigned(reply.status), response);
        MHD_destroy_response(response);
        if (server->m_observer)
            server->m_observer(state->request, reply.status, double(state->timer.nsecsElapsed()) / 1e9);
        return queued;
    }

    static enum MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                     const char* /*version*/, const char* uploadData, size_t* uploadSize,
                                     void** context)
    {
        auto* server = static_cast<HttpServer*>(cls);
        auto* state = static_cast<RequestState*>(*context);
        // The first call brings only the headers: returning MHD_YES without answering lets the
        // library go on to deliver the body.
        if (!state) {
            state = new RequestState;
            *context = state;
            state->timer.start();
            state->request.method = method;
            state->request.path = url;
            state->request.authorization =
                MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
            const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            state->request.clientAddress = addressText(info ? info->client_addr : nullptr);
            // Only when the direct peer is a trusted proxy is the last X-Forwarded-For entry used.
            // A missing or unparsable header leaves a null address, and the proxy's own address is
            // kept.
            if (server->m_options.trustedProxies.contains(state->request.clientAddress)) {
                // The balancer appends the address it took the request from.
                const QByteArray forwarded =
                    MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "X-Forwarded-For");
                const QHostAddress client(QString::fromLatin1(forwarded.split(',').last().trimmed()));
                if (!client.isNull())
                    state->request.clientAddress = client.toString();
            }
            const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
            // A missing or unparsable Content-Length gives 0, so such a body is checked only as
            // its pieces arrive.
            const long long declared = length ? std::strtoll(length, nullptr, 10) : 0;
            if (declared > server->m_options.maxBodyBytes) {
                state->tooLarge = true;
                // A client sending a body most often reads no answer before
                // it has sent it all: a body a little over the cap is read and
                // dropped, so that the client sees the 413. A far larger one
                // is answered at once, and the library closes the connection.
                if (declared > kDrainedBodyFactor * server->m_options.maxBodyBytes)
                    return answer(server, connection, state, server->m_tooLarge(state->request));
            }
            return MHD_YES;
        }
        // A piece that would pass the cap clears what was kept and marks the request, so nothing
        // partial reaches the handler. Setting uploadSize to 0 tells the library the piece was
        // consumed.
        if (*uploadSize > 0) {
            if (!state->tooLarge) {
                if (state->request.body.size() + qint64(*uploadSize) > server->m_options.maxBodyBytes) {
                    state->tooLarge = true;
                    state->request.body.clear();
                } else {
                    state->request.body.append(uploadData, qsizetype(*uploadSize));
                }
            }
            *uploadSize = 0;
            return MHD_YES;
        }
        // The final call carries no data: the body is complete, and exactly one of the two
        // handlers answers.
        if (state->tooLarge)
            return answer(server, connection, state, server->m_tooLarge(state->request));
        return answer(server, connection, state, server->m_handler(state->request));
    }

    static void onCompleted(void* /*cls*/, MHD_Connection* /*connection*/, void** context,
                            enum MHD_RequestTerminationCode /*code*/)
    {
        // Called for every ended request, including failed ones, and the only place the state is
        // freed.
        delete static_cast<RequestState*>(*context);
        *context = nullptr;
    }

    static void onLog(void* /*cls*/, const char* format, va_list arguments)
    {
        char text[1024];
        // vsnprintf truncates messages beyond 1023 characters rather than overflowing.
        std::vsnprintf(text, sizeof text, format, arguments);
        qWarning().noquote() << "http:" << QString::fromLocal8Bit(text).trimmed();
    }
};

HttpServer::HttpServer(Options options, Handler handler, Handler tooLarge, Observer observer)
    : m_options(std::move(options)), m_handler(std::move(handler)), m_tooLarge(std::move(tooLarge)),
      m_observer(std::move(observer))
{
}

HttpServer::~HttpServer()
{
    stop();
}

// The host must be a literal IPv4 or IPv6 address, which picks the socket family; the port goes in
// network byte order. TLS is enabled exactly when a certificate is configured.
bool HttpServer::start(QString* error)
{
    const QHostAddress host(m_options.host);
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const sockaddr* address = nullptr;
    unsigned int flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_USE_ERROR_LOG;
    if (host.protocol() == QAbstractSocket::IPv6Protocol) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(m_options.port);
        const Q_IPV6ADDR bytes = host.toIPv6Address();
        std::memcpy(&v6.sin6_addr, bytes.c, sizeof bytes.c);
        address = reinterpret_cast<const sockaddr*>(&v6);
        flags |= MHD_USE_IPv6;
    } else if (host.protocol() == QAbstractSocket::IPv4Protocol) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(m_options.port);
        v4.sin_addr.s_addr = htonl(host.toIPv4Address());
        address = reinterpret_cast<const sockaddr*>(&v4);
    } else {
        *error = QStringLiteral("\"%1\" is not an IP address").arg(m_options.host);
        return false;
    }
    const bool tls = !m_options.certificatePem.isEmpty();
    if (tls)
        flags |= MHD_USE_TLS;
    // Kept alive until the daemon has read them.
    const QByteArray certificate = m_options.certificatePem + '\0';
    const QByteArray key = m_options.keyPem + '\0';
    // Without TLS, the first entry is MHD_OPTION_END, so the array ends at once. With TLS, the
    // nul-terminated certificate and key are passed as C strings and only TLS 1.3 and 1.2 are
    // allowed.
    MHD_OptionItem tlsOptions[] = {
        {tls ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, 0, const_cast<char*>(certificate.constData())},
        {tls ? MHD_OPTION_HTTPS_MEM_KEY : MHD_OPTION_END, 0, const_cast<char*>(key.constData())},
        {tls ? MHD_OPTION_HTTPS_PRIORITIES : MHD_OPTION_END, 0,
         const_cast<char*>("NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2")},
        {MHD_OPTION_END, 0, nullptr},
    };
    // MHD_OPTION_SOCK_ADDR binds the parsed address and family, and the configured thread count
    // sizes the library's pool of polling threads.
    m_daemon = MHD_start_daemon(
        flags, m_options.port, nullptr, nullptr, &HttpServerCallbacks::onRequest, this,
        MHD_OPTION_EXTERNAL_LOGGER, &HttpServerCallbacks::onLog, nullptr,
        MHD_OPTION_SOCK_ADDR, address,
        MHD_OPTION_THREAD_POOL_SIZE, unsigned(m_options.threads),
        MHD_OPTION_CONNECTION_TIMEOUT, unsigned(m_options.connectionTimeoutSeconds),
        MHD_OPTION_NOTIFY_COMPLETED, &HttpServerCallbacks::onCompleted, nullptr,
        MHD_OPTION_ARRAY, tlsOptions,
        MHD_OPTION_END);
    if (!m_daemon) {
        *error = QStringLiteral("cannot listen on %1 port %2 (in use, not an address of this machine, or a bad "
                                "certificate or key)")
                     .arg(m_options.host)
                     .arg(m_options.port);
        return false;
    }
    return true;
}

void HttpServer::stop()
{
    // Clearing the pointer makes stop harmless to repeat, as the destructor calls it again.
    if (m_daemon) {
        MHD_stop_daemon(m_daemon);
        m_daemon = nullptr;
    }
}
