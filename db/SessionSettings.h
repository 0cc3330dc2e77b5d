#pragma once

#include <QString>

class QSqlDatabase;

// What the program relies on in a PostgreSQL session, set at every connect.
// Every installation logs in with the same login, and that login may change
// its own defaults ("alter role ... set"): read-only transactions, an empty
// search path, a session or lock timeout, another date style or time zone
// would each break every installation at once. Setting them explicitly on
// each new session makes such defaults harmless.
namespace SessionSettings {

// The one statement that sets them (no values of the user in it).
QString postgresStatement();

// Runs it, then sets the session's time zone to the machine's, so that
// times the server makes itself (column defaults) are local times too.
// Throws Failure with the server's text when the session refuses.
void applyToPostgres(QSqlDatabase db);

} // namespace SessionSettings
