#pragma once

#include <string>
#include <unordered_map>

struct pg_conn;

// What the program knows of the server session behind one libpq connection.
//
// A connection straight to the server has a server session of its own for
// as long as it is open: settings made once at the opening stay as they
// were made, and a statement prepared once can be run again. Behind a pooler
// in transaction mode the next statement may run on another client's server
// session, where neither holds; there every statement carries its settings
// and nothing stays prepared (PostgresStatement).
struct PostgresSession
{
    // The server session serves this connection alone.
    bool own = false;
    // The session's statement_timeout in seconds; -1 when not known.
    int statementTimeoutSeconds = -1;
    // Statements prepared on the session: text and value types → name.
    std::unordered_map<std::string, std::string> prepared;
    int preparedNames = 0;

    // The most statements kept prepared; any further runs unnamed.
    static constexpr std::size_t kMostPrepared = 200;

    // A connection's server process reports its process number at the
    // opening (libpq's PQbackendPID). A pooler or proxy that shares server
    // sessions answers the opening itself, with a number of its own, so the
    // session is the connection's own exactly when the server process that
    // runs its statements has that number.
    static bool servesAlone(pg_conn* conn);
};
