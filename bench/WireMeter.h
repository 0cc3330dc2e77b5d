#pragma once

#include <QSqlDatabase>

#include <cstdio>

// What one PostgreSQL connection of the native driver carried: bytes in each
// direction as the client's TCP socket counts them (handshake included), and
// the statements the client sent, counted from libpq's protocol trace. Used
// to put figures on a start and on each action.
class WireMeter
{
public:
    struct Reading
    {
        qint64 bytesReceived = 0; // server to client
        qint64 bytesSent = 0;     // client to server
        int statements = 0;       // Query and Execute messages sent
    };

    // Starts tracing the connection's protocol; the byte counters run from
    // the connection's opening. Throws Failure when the connection is not an
    // open QPSQL connection over TCP.
    explicit WireMeter(const QSqlDatabase& db);
    ~WireMeter();
    WireMeter(const WireMeter&) = delete;
    WireMeter& operator=(const WireMeter&) = delete;

    // The counters now: bytes since the connection opened, statements since
    // the meter was made.
    Reading read();

private:
    void* m_connection; // PGconn
    int m_socket;
    std::FILE* m_trace;
};
