#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantList>

#include <memory>

class Snapshot;
struct PostgresSession;
struct pg_conn;

// One statement on PostgreSQL through libpq's extended protocol: the text,
// with "$1", "$2" ... where the values go, and every value travels as a
// protocol parameter. No value ever stands in a statement text, which every
// session of the same login can read in pg_stat_activity.
//
// Values: text and numbers as untyped parameters, which the server types
// from their place in the statement as it would a literal; a date and time
// as "timestamp without time zone" in the machine's local wall-clock time,
// so that a timestamp column holds exactly that whatever the session's zone;
// bytes as bytea. Rows are read one at a time into the result store.
//
// On a server session that may be shared (a pooler in transaction mode may
// hand the next statement to another client's server session), each
// statement carries the settings it relies on (SessionSettings): it runs in
// a transaction of its own, "begin read write isolation level read
// committed" ("read only" on a standby), the settings for that transaction
// only, the statement, "commit", all sent at once in libpq's pipeline mode
// and answered in one round trip, as the unnamed statement, so nothing
// prepared outlives it. So whatever another client of a pooler left on the
// server session, the statement does the same.
//
// On a session of the connection's own (PostgresSession::own) the settings
// were made at the opening and nobody else can change them: a statement
// carries only its timeout when that changes, is prepared under a name the
// first time and run under it afterwards, and alone is a transaction of its
// own without "begin" and "commit". A kept statement that "select *" made
// stale (a column added since) is prepared again and run once more.
namespace PostgresStatement {

struct Outcome
{
    bool failed = false;
    QString error;                      // the server's text when failed
    QString sqlState;                   // the server's SQLSTATE, when it sent one
    std::unique_ptr<Snapshot> rows;     // the result's rows, when it returned any
};

// Runs the statement on conn and reads its whole result, in a transaction of
// its own (unless the connection is already in one) with the settings it
// relies on and a statement timeout of timeoutSeconds (0: none). session is
// what is known of conn's server session, kept up to date. Never throws.
Outcome run(pg_conn* conn, PostgresSession& session, const QString& numberedText, const QVariantList& values,
            int timeoutSeconds);

// The text of a local date and time for a timestamp parameter: "yyyy-MM-dd HH:mm:ss.zzz".
QByteArray timestampText(const QDateTime& dateTime);

} // namespace PostgresStatement
