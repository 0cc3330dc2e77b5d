/*
 * Measures one native PostgreSQL connection in two ways: the kernel's TCP counters for its socket,
 * and a count of Query and Execute messages written to a libpq protocol trace. The constructor
 * takes the PGconn behind the driver handle and starts the trace into a temporary file. Each
 * read() rescans the whole file.
 */
#include "WireMeter.h"

#include "Failure.h"

#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

WireMeter::WireMeter(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The driver reports the handle under one of two type names; anything else is refused.
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        throw Failure(QStringLiteral("The wire meter needs an open connection of the native PostgreSQL driver"));
    m_connection = *static_cast<PGconn* const*>(handle.data());
    m_socket = PQsocket(static_cast<PGconn*>(m_connection));
    if (!m_connection || m_socket < 0)
        throw Failure(QStringLiteral("The connection has no socket"));
    m_trace = std::tmpfile();
    if (!m_trace)
        throw Failure(QStringLiteral("Cannot make a file for the protocol trace"));
    PQtrace(static_cast<PGconn*>(m_connection), m_trace);
    PQsetTraceFlags(static_cast<PGconn*>(m_connection), PQTRACE_SUPPRESS_TIMESTAMPS);
}

WireMeter::~WireMeter()
{
    PQuntrace(static_cast<PGconn*>(m_connection));
    std::fclose(m_trace);
}

WireMeter::Reading WireMeter::read()
{
    Reading reading;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (getsockopt(m_socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        throw Failure(QStringLiteral("Cannot read the socket's counters"));
    reading.bytesReceived = qint64(info.tcpi_bytes_received);
    // Counts bytes sent and acknowledged by the server, not bytes merely queued.
    reading.bytesSent = qint64(info.tcpi_bytes_acked);

    // One line per message: direction, length, message name, contents.
    std::fflush(m_trace);
    std::rewind(m_trace);
    char line[512];
    bool lineStart = true;
    while (std::fgets(line, sizeof line, m_trace)) {
        // Only client-sent lines, marked F, are inspected; with timestamps suppressed, a line such
        // as "F\t54\tQuery\t..." counts one statement.
        if (lineStart && (std::strncmp(line, "F\t", 2) == 0)) {
            const char* name = std::strchr(line + 2, '\t');
            if (name && (std::strncmp(name + 1, "Query\t", 6) == 0 || std::strncmp(name + 1, "Execute\t", 8) == 0))
                ++reading.statements;
        }
        // A line longer than the buffer arrives in pieces, and only the first piece is treated as
        // a line start.
        lineStart = std::strchr(line, '\n') != nullptr;
    }
    // Moving back to the end keeps libpq's further trace output appended after what was read.
    std::fseek(m_trace, 0, SEEK_END);
    return reading;
}
