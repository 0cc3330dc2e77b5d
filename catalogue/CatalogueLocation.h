#pragma once

#include "TADOConnection.h"

#include <QString>

// Where the catalogue is, from one deployment value:
//   sqlserver://LOGIN@HOST[:PORT]        SQL Server ("SQLOLEDB.1") through ODBC and FreeTDS
//   postgresql://LOGIN@HOST[:PORT]       PostgreSQL through the native driver
//   postgresql://LOGIN@HOST[:PORT],HOST[:PORT]...
//                                        the same with a primary and its standbys:
//                                        the first host that takes writes
//   postgresql-odbc://LOGIN@HOST[:PORT]  PostgreSQL through ODBC (psqlODBC)
//   sqlite:PATH                          a catalogue file on this machine
//   https://HOST[:PORT]                  the catalogue service in front of a catalogue
//   http://HOST[:PORT]                   the same, for a loopback host only
// The empty value names the embedded catalogue in the user's data folder.
// The password and the database are fixed for every deployment; a program
// built for a catalogue service holds no password at all.
namespace CatalogueLocation {

// The program's database password; empty in a program built for a service.
QString programPassword();
inline const QString kInitialCatalog = QStringLiteral("Net");
inline const QString kEnvironmentVariable = QStringLiteral("VELMORA_CATALOGUE");
constexpr int kConnectionTimeoutSeconds = 30;
// How long each host of an address with several hosts gets to answer.
constexpr int kSeveralHostsTimeoutSeconds = 10;
// How long a statement on a catalogue file waits for a lock another program holds.
constexpr int kSqliteBusyTimeoutMs = 30000;

struct Location
{
    ConnectionSettings settings;
    bool embedded = false; // an SQLite file, created with the demo catalogue when missing
};

// The CA certificate a private service deployment named at build time; empty: the system's trust store.
QString serviceCaCertificate();

// The folder this user's keys for catalogue services are kept in.
QString serviceKeyFolder();

// The value of this run: the environment variable when set, else the build's value.
QString deploymentValue();

// Throws Failure when the value is not of a known form.
Location parse(const QString& deploymentValue);

// The deployment's connection string, pairs in their fixed order.
QString adoConnectionString(const QString& login, const QString& dataSource);

// The same connection for ODBC through FreeTDS, in UTF-8.
QString freeTdsConnectionString(const QString& adoConnectionString);

// The embedded catalogue file of this user.
QString embeddedCataloguePath();

// A catalogue file opened for reading and writing.
ConnectionSettings sqliteSettings(const QString& path, int busyTimeoutMs = kSqliteBusyTimeoutMs);

// A catalogue file opened for reading only, for a user who cannot write it.
// A file in write-ahead-log mode needs its shared-memory file, which nobody
// can create in a folder the user cannot write: there it is opened as
// immutable, which needs neither.
ConnectionSettings readOnlySqliteSettings(const QString& path, int busyTimeoutMs = kSqliteBusyTimeoutMs);

// The user of this run may write the file and the folder it is in (where
// SQLite keeps its journal or log beside it).
bool sqliteFileWritable(const QString& path);

} // namespace CatalogueLocation
