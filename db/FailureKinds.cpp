#include "FailureKinds.h"

#include <QSqlError>
#include <QStringList>

namespace FailureKinds {
namespace {

using Kind = Failure::Kind;

// SQLite's primary result codes (sqlite3.h).
enum SqliteCode { Error = 1, Perm = 3, ReadOnly = 8, CantOpen = 14, Auth = 23 };

Kind ofSqlite(int extendedCode, bool whilePreparing)
{
    switch (extendedCode & 0xff) { // the primary code of an extended one
    case Perm:
    case ReadOnly:
    case Auth:
        return Kind::PermissionRefused;
    case CantOpen:
        return Kind::Unreachable;
    case Error:
        // The program's statements are fixed texts: one that does not
        // compile names a table or column this catalogue lacks.
        return whilePreparing ? Kind::MissingTable : Kind::Database;
    default:
        return Kind::Database;
    }
}

Kind ofState(const QString& state)
{
    if (state == QLatin1String("42501") || state == QLatin1String("25006") || state.startsWith(QLatin1String("28")))
        return Kind::PermissionRefused; // insufficient privilege, read-only transaction, authorisation
    if (state == QLatin1String("42P01") || state == QLatin1String("42703") || state == QLatin1String("42S02") ||
        state == QLatin1String("42S22"))
        return Kind::MissingTable; // undefined table or column
    if (state.startsWith(QLatin1String("08")) || state == QLatin1String("57P01") ||
        state == QLatin1String("57P02") || state == QLatin1String("57P03"))
        return Kind::ConnectionLost; // connection exception, server shut down
    if (state == QLatin1String("57014") || state == QLatin1String("HYT00") || state == QLatin1String("HYT01"))
        return Kind::TimedOut;
    return Kind::Database;
}

// Through ODBC: the statement's SQLSTATE first (psqlODBC passes the
// server's own on), then the native error numbers Qt reports, one per
// diagnostic record, which are SQL Server's for FreeTDS.
Kind ofOdbc(const QString& sqlState, const QString& nativeCodes)
{
    const Kind kind = ofState(sqlState);
    if (kind != Kind::Database)
        return kind;
    for (const QString& code : nativeCodes.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const Kind byNumber = ofSqlServerNumber(code.trimmed().toInt());
        if (byNumber != Kind::Database)
            return byNumber;
    }
    return Kind::Database;
}

} // namespace

Kind ofOpening(const QSqlError& error, const QString& driver)
{
    if (driver == QLatin1String("QSQLITE")) {
        const Kind kind = ofSqlite(error.nativeErrorCode().toInt(), false);
        return kind == Kind::PermissionRefused ? kind : Kind::Unreachable;
    }
    return Kind::Unreachable;
}

Kind ofStatement(const QSqlError& error, const QString& driver, bool whilePreparing, const QString& odbcSqlState)
{
    if (driver == QLatin1String("QSQLITE"))
        return ofSqlite(error.nativeErrorCode().toInt(), whilePreparing);
    if (driver == QLatin1String("QPSQL"))
        return ofState(error.nativeErrorCode());
    if (driver == QLatin1String("QODBC"))
        return ofOdbc(odbcSqlState, error.nativeErrorCode());
    return Kind::Database;
}

bool isSqliteReadOnly(const QSqlError& error, const QString& driver)
{
    return driver == QLatin1String("QSQLITE") && (error.nativeErrorCode().toInt() & 0xff) == ReadOnly;
}

Kind ofSqlState(const QString& sqlState)
{
    return ofState(sqlState);
}

// SQL Server's error numbers, as the ODBC driver reports them.
Kind ofSqlServerNumber(int number)
{
    switch (number) {
    case 229: // permission denied on an object
    case 230: // permission denied on a column
    case 262: // permission denied in the database
    case 297: // no permission to perform the action
    case 3906: // database is read-only
        return Kind::PermissionRefused;
    case 208: // invalid object name
    case 207: // invalid column name
        return Kind::MissingTable;
    default:
        return Kind::Database;
    }
}

} // namespace FailureKinds
