#pragma once

#include <QString>

class QSqlDatabase;

// What the program relies on in a PostgreSQL session. Every installation
// logs in with the same login, and that login may change its own defaults
// ("alter role ... set"), or, behind a pooler in transaction mode, the
// settings of a server session the next statement of another installation
// runs on: read-only transactions, an empty search path, a session or lock
// timeout, jit, another date style or time zone would each break or stall
// every installation at once.
//
// So every statement of the program carries them itself, for its own
// transaction only (statementSettings()), and each new session gets them
// too, for what the driver runs on its own (postgresStatement()). A session
// that is the connection's own (no pooler between) gets the statements'
// settings once, at the opening, and its statements carry only their
// timeout when it changes (PostgresSession).
namespace SessionSettings {

// The statement that sets them for the current transaction only ("set
// local"); $1 is the statement timeout in milliseconds ("0": none), $2 the
// time zone (statementTimeZone()). Returns one row.
QByteArray statementSettings();

// The machine's time zone as the server takes it: its name, or, when the
// server does not know that name, the current offset from UTC in hours.
QByteArray statementTimeZone();

// The same settings for the whole session (a session of the connection's
// own, PostgresSession), made once at the opening instead of with every
// statement. Returns one row.
QByteArray ownSessionStatement();

// The one statement that sets them (no values of the user in it).
QString postgresStatement();

// Runs it, then sets the session's time zone to the machine's, so that
// times the server makes itself (column defaults) are local times too.
// Throws Failure with the server's text when the session refuses.
void applyToPostgres(QSqlDatabase db);

// Runs ownSessionStatement(); throws Failure with the server's text.
void applyStatementSettingsToSession(QSqlDatabase db);

} // namespace SessionSettings
