#pragma once

#include "Failure.h"

class QSqlError;

// What kind of failure a driver's error is, from its error type and native
// code (SQLite result code, PostgreSQL SQLSTATE, SQL Server error number),
// never from its wording, which depends on the server's language.
namespace FailureKinds {

// An error while opening the connection.
Failure::Kind ofOpening(const QSqlError& error, const QString& driver);

// An error of a statement on an open connection. SQLite reports a statement
// that names a missing table or column when it prepares it, with no code of
// its own for it, so where the error arose counts too. Qt reports no
// SQLSTATE for ODBC; the caller reads it from the statement handle.
Failure::Kind ofStatement(const QSqlError& error, const QString& driver, bool whilePreparing,
                          const QString& odbcSqlState = QString());

// SQLite refused to write: the file is opened read-only or cannot be written.
bool isSqliteReadOnly(const QSqlError& error, const QString& driver);

// A statement's SQLSTATE, as PostgreSQL and ODBC report it.
Failure::Kind ofSqlState(const QString& sqlState);

// One of SQL Server's error numbers, as its ODBC driver reports them.
Failure::Kind ofSqlServerNumber(int number);

} // namespace FailureKinds
