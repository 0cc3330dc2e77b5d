#pragma once

#include <QString>

// The ODBC drivers' settings come from the system's odbcinst.ini, and some of
// them write files wherever that says: Debian registers psqlODBC with
// CommLog=1, which leaves a psqlodbc_*.log in /tmp after every run whatever the
// connection string says, and unixODBC's tracing or FreeTDS's dump file can be
// switched on the same way. Before the first ODBC connection the program
// therefore writes an odbcinst.ini of its own into its data folder, naming the
// same driver libraries with every log off, and points unixODBC and FreeTDS at
// its own files, so that nothing is written outside that folder.
namespace OdbcPrivateConfig {

// The drivers the catalogue is reached through.
inline const QString kPostgresDriver = QStringLiteral("PostgreSQL Unicode");
inline const QString kSqlServerDriver = QStringLiteral("FreeTDS");

// Writes the files into folder (created when missing) and points the process
// environment at them. Done once per process; later calls do nothing.
// Returns false when the folder cannot be written; the system's settings then stay.
bool install(const QString& folder);

} // namespace OdbcPrivateConfig
