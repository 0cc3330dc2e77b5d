/*
 * Checks servesAlone's rule with one query on the open connection.
 */
#include "PostgresSession.h"

#include <libpq-fe.h>

#include <cstdlib>

bool PostgresSession::servesAlone(PGconn* conn)
{
    // A broken connection or a zero process number means the session is not its own, and no query
    // is sent.
    if (!conn || PQstatus(conn) != CONNECTION_OK || PQbackendPID(conn) == 0)
        return false;
    PGresult* result = PQexec(conn, "select pg_backend_pid()");
    const bool own = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1 &&
                     std::atoi(PQgetvalue(result, 0, 0)) == PQbackendPID(conn);
    PQclear(result);
    return own;
}
