/*
 * Wraps one ODBC statement handle on the Qt ODBC driver's connection: it prepares a UTF-16 text,
 * binds values by their QVariant type and reads result cells into a Snapshot. Calls go in this
 * order: construct (which prepares), setTimeout, execute, then for a select columnNames before
 * readAll, since readAll reads each column by the type columnNames recorded; finish closes the
 * cursor. Every ODBC failure throws Failure with the handle's diagnostic records joined, its kind
 * taken from their SQLSTATE or SQL Server number.
 */
#include "WideOdbcStatement.h"

#include "Failure.h"
#include "FailureKinds.h"
#include "Snapshot.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QVariant>

#include <sql.h>
#include <sqlext.h>

#include <vector>

// Lets QString's UTF-16 buffer be passed to the wide ODBC calls and read back without conversion.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC's wide characters are UTF-16 code units");

namespace {

// SQL Server's longest nvarchar(n); a longer text is bound as nvarchar(max).
constexpr SQLULEN kLongestWideVarchar = 4000;
// Byte arrays longer than this are bound as SQL_LONGVARBINARY.
constexpr SQLULEN kLongestVarbinary = 8000;
constexpr SQLSMALLINT kDatetimeDigits = 3; // datetime keeps milliseconds (to 1/300 s)

// SQL_NO_DATA counts as failure here; callers that expect it test for it separately.
bool succeeded(SQLRETURN r)
{
    return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO;
}

// Every diagnostic record of the handle, as the driver wrote them, and the
// kind of failure they report: the first record whose SQLSTATE or SQL Server
// error number says more than "a database error".
struct Diagnostics
{
    QString text;
    Failure::Kind kind = Failure::Kind::Database;
};

// Records are read from 1 until SQLGetDiagRecW stops succeeding. The kind is set by the first
// record that maps to anything but Database, by SQLSTATE first and native number second; later
// records only add text. A message longer than the 1024-unit buffer comes back cut to fit.
Diagnostics diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    Diagnostics result;
    QStringList texts;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN r = SQLGetDiagRecW(type, handle, record, state, &native, message,
                                           SQLSMALLINT(sizeof message / sizeof *message), &length);
        if (!succeeded(r))
            break;
        texts << QString::fromUtf16(reinterpret_cast<const char16_t*>(message)).trimmed();
        if (result.kind == Failure::Kind::Database) {
            result.kind = FailureKinds::ofSqlState(QString::fromUtf16(reinterpret_cast<const char16_t*>(state)));
            if (result.kind == Failure::Kind::Database)
                result.kind = FailureKinds::ofSqlServerNumber(int(native));
        }
    }
    // Records with an empty message add nothing to the joined text.
    texts.removeAll(QString());
    result.text = texts.join(QLatin1Char(' '));
    return result;
}

// Throws the handle's diagnostics, or the text given when it has none.
[[noreturn]] void throwDiagnostics(SQLSMALLINT type, SQLHANDLE handle, const QString& otherwise)
{
    const Diagnostics d = diagnostics(type, handle);
    // A failure with no diagnostics still throws, with the caller's text, as a database failure.
    if (d.text.isEmpty())
        throw Failure(otherwise, Failure::Kind::Database);
    throw Failure(d.text, d.kind);
}

SQLHANDLE connectionHandle(const QSqlDatabase& database)
{
    // Null when the database has no driver or its handle is not pointer-sized.
    const QVariant handle = database.driver() ? database.driver()->handle() : QVariant();
    if (!handle.isValid() || handle.metaType().sizeOf() != int(sizeof(SQLHANDLE)))
        return nullptr;
    return *static_cast<SQLHANDLE const*>(handle.constData());
}

// A bound value's storage, kept until the statement has run.
struct Bound
{
    // SQLBindParameter keeps the addresses of data and indicator, so both must stay in place until
    // SQLExecute.
    QByteArray data;
    SQLLEN indicator = 0;
};

} // namespace

struct WideOdbcStatement::Private
{
    // Null when allocating or preparing failed; the constructor then throws, so a built object
    // always holds a prepared handle.
    SQLHANDLE statement = nullptr;
    // The token of the connection's opening; once it has expired, the destructor leaves the handle
    // alone.
    std::weak_ptr<const void> session;
    std::vector<Bound> bound;
    // The SQL type of each result column, filled by columnNames and read by readAll.
    std::vector<SQLSMALLINT> columnTypes;

    [[noreturn]] void fail(const QString& what) const { throwDiagnostics(SQL_HANDLE_STMT, statement, what); }

    void check(SQLRETURN r, const char* what) const
    {
        if (!succeeded(r))
            fail(QString::fromLatin1(what));
    }

    void bindValue(SQLUSMALLINT position, const QVariant& value, Bound& b);
    QVariant cell(SQLUSMALLINT column, SQLSMALLINT type);
    QString text(SQLUSMALLINT column, bool* isNull);
};

WideOdbcStatement::WideOdbcStatement(const QSqlDatabase& database, std::weak_ptr<const void> session,
                                     const QString& text)
    : d(std::make_unique<Private>())
{
    d->session = std::move(session);
    const SQLHANDLE connection = connectionHandle(database);
    if (!connection)
        throw Failure(QStringLiteral("The ODBC connection is not open"));
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connection, &d->statement))) {
        d->statement = nullptr;
        throwDiagnostics(SQL_HANDLE_DBC, connection, QStringLiteral("Unable to allocate an ODBC statement"));
    }
    // The text's length is given in UTF-16 units, so the buffer needs no terminator.
    const SQLRETURN r = SQLPrepareW(d->statement, const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(text.utf16())),
                                    SQLINTEGER(text.size()));
    if (!succeeded(r)) {
        // Diagnostics are read before the handle is freed, since they belong to it.
        const Diagnostics driver = diagnostics(SQL_HANDLE_STMT, d->statement);
        SQLFreeHandle(SQL_HANDLE_STMT, d->statement);
        d->statement = nullptr;
        if (driver.text.isEmpty())
            throw Failure(QStringLiteral("Unable to prepare the statement"), Failure::Kind::Database);
        throw Failure(driver.text, driver.kind);
    }
}

WideOdbcStatement::~WideOdbcStatement()
{
    // Skipped once the session token has expired, which TADOConnection causes when it closes or is
    // destroyed.
    if (d->statement && !d->session.expired())
        SQLFreeHandle(SQL_HANDLE_STMT, d->statement);
}

void WideOdbcStatement::setTimeout(int seconds)
{
    // Zero or less leaves the handle's current timeout as it was, including a kept statement's
    // earlier one.
    if (seconds > 0)
        SQLSetStmtAttr(d->statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)), 0);
}

void WideOdbcStatement::Private::bindValue(SQLUSMALLINT position, const QVariant& value, Bound& b)
{
    SQLSMALLINT valueType = SQL_C_WCHAR;
    SQLSMALLINT parameterType = SQL_WVARCHAR;
    // With a null value these defaults stand: a wide varchar of size 1 with the SQL_NULL_DATA
    // indicator.
    SQLULEN columnSize = 1;
    SQLSMALLINT digits = 0;

    if (value.isNull()) {
        b.indicator = SQL_NULL_DATA;
    } else {
        switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort: {
            // All integer types and bool go as 64-bit integers, so true becomes 1.
            const qlonglong v = value.toLongLong();
            b.data = QByteArray(reinterpret_cast<const char*>(&v), sizeof v);
            valueType = SQL_C_SBIGINT;
            parameterType = SQL_BIGINT;
            columnSize = 19;
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            const double v = value.toDouble();
            b.data = QByteArray(reinterpret_cast<const char*>(&v), sizeof v);
            valueType = SQL_C_DOUBLE;
            parameterType = SQL_DOUBLE;
            columnSize = 15;
            break;
        }
        case QMetaType::QDateTime: {
            const QDateTime v = value.toDateTime();
            SQL_TIMESTAMP_STRUCT t{};
            t.year = SQLSMALLINT(v.date().year());
            t.month = SQLUSMALLINT(v.date().month());
            t.day = SQLUSMALLINT(v.date().day());
            t.hour = SQLUSMALLINT(v.time().hour());
            t.minute = SQLUSMALLINT(v.time().minute());
            t.second = SQLUSMALLINT(v.time().second());
            // Milliseconds become the nanoseconds ODBC expects: 250 ms gives a fraction of
            // 250000000.
            t.fraction = SQLUINTEGER(v.time().msec()) * 1000000u;
            b.data = QByteArray(reinterpret_cast<const char*>(&t), sizeof t);
            valueType = SQL_C_TYPE_TIMESTAMP;
            parameterType = SQL_TYPE_TIMESTAMP;
            columnSize = 23;
            digits = kDatetimeDigits;
            break;
        }
        case QMetaType::QDate: {
            const QDate v = value.toDate();
            SQL_DATE_STRUCT t{SQLSMALLINT(v.year()), SQLUSMALLINT(v.month()), SQLUSMALLINT(v.day())};
            b.data = QByteArray(reinterpret_cast<const char*>(&t), sizeof t);
            valueType = SQL_C_TYPE_DATE;
            parameterType = SQL_TYPE_DATE;
            columnSize = 10;
            break;
        }
        case QMetaType::QByteArray:
            b.data = value.toByteArray();
            valueType = SQL_C_BINARY;
            // 8000 bytes binds as varbinary and 8001 as long varbinary; the column size is at
            // least 1.
            parameterType = SQLULEN(b.data.size()) > kLongestVarbinary ? SQL_LONGVARBINARY : SQL_VARBINARY;
            columnSize = std::max<SQLULEN>(1, SQLULEN(b.data.size()));
            break;
        default: {
            const QString v = value.toString();
            // Any other type is sent as its text, in UTF-16 bytes. Its length counts in bytes for
            // the indicator and in characters for the column size: "héllo" is 10 bytes, size 5.
            b.data = QByteArray(reinterpret_cast<const char*>(v.utf16()), v.size() * qsizetype(sizeof(SQLWCHAR)));
            parameterType = SQLULEN(v.size()) > kLongestWideVarchar ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
            columnSize = std::max<SQLULEN>(1, SQLULEN(v.size()));
            break;
        }
        }
        // The indicator is the byte length, so an empty text gets 0, which binds '' and not NULL.
        b.indicator = SQLLEN(b.data.size());
    }
    // A buffer that exists even for the empty text and NULL.
    if (b.data.isEmpty())
        b.data = QByteArray(sizeof(SQLWCHAR), '\0');
    check(SQLBindParameter(statement, position, SQL_PARAM_INPUT, valueType, parameterType, columnSize, digits,
                           b.data.data(), SQLLEN(b.data.size()), &b.indicator),
          "Unable to bind a value");
}

void WideOdbcStatement::execute(const QVariantList& values)
{
    // Bindings of a previous run are dropped first, since a kept statement is executed again with
    // new values.
    SQLFreeStmt(d->statement, SQL_RESET_PARAMS);
    // Sized once before binding, so no element moves while its addresses are bound.
    d->bound.assign(std::size_t(values.size()), Bound());
    for (qsizetype i = 0; i < values.size(); ++i)
        d->bindValue(SQLUSMALLINT(i + 1), values.at(i), d->bound[std::size_t(i)]);
    const SQLRETURN r = SQLExecute(d->statement);
    // An update that touches no row answers SQL_NO_DATA.
    if (!succeeded(r) && r != SQL_NO_DATA)
        d->fail(QStringLiteral("Unable to execute the statement"));
}

QStringList WideOdbcStatement::columnNames()
{
    SQLSMALLINT count = 0;
    // Row counts before the first result (a trigger's, say) are passed over.
    while (succeeded(SQLNumResultCols(d->statement, &count)) && count == 0) {
        // When no further result exists, count stays 0 and an empty list is returned.
        if (!succeeded(SQLMoreResults(d->statement)))
            break;
    }
    QStringList names;
    d->columnTypes.clear();
    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(count); ++c) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        d->check(SQLDescribeColW(d->statement, c, name, SQLSMALLINT(sizeof name / sizeof *name), &nameLength, &type,
                                 &size, &digits, &nullable),
                 "Unable to describe a column");
        // nameLength gives the name's length, so no terminator is relied on.
        names << QString::fromUtf16(reinterpret_cast<const char16_t*>(name), nameLength);
        d->columnTypes.push_back(type);
    }
    return names;
}

QString WideOdbcStatement::Private::text(SQLUSMALLINT column, bool* isNull)
{
    QString result;
    *isNull = false;
    SQLWCHAR buffer[4096];
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN r = SQLGetData(statement, column, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
        if (r == SQL_NO_DATA)
            break;
        if (!succeeded(r))
            fail(QStringLiteral("Unable to read a text cell"));
        if (indicator == SQL_NULL_DATA) {
            *isNull = true;
            return QString();
        }
        // One SQLWCHAR of the buffer goes to the terminator the driver writes, leaving 4095
        // characters per call: a 5000-character cell comes in as 4095 with SQL_SUCCESS_WITH_INFO,
        // then 905 with SQL_SUCCESS.
        const SQLLEN room = SQLLEN(sizeof buffer) - SQLLEN(sizeof(SQLWCHAR));
        const SQLLEN bytes = (indicator == SQL_NO_TOTAL || indicator > room) ? room : indicator;
        result.append(QStringView(reinterpret_cast<const char16_t*>(buffer), bytes / SQLLEN(sizeof(SQLWCHAR))));
        if (r == SQL_SUCCESS)
            break;
    }
    return result;
}

QVariant WideOdbcStatement::Private::cell(SQLUSMALLINT column, SQLSMALLINT type)
{
    SQLLEN indicator = 0;
    // The C type requested follows the column's SQL type, and types not listed are read as text.
    switch (type) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: {
        qlonglong v = 0;
        check(SQLGetData(statement, column, SQL_C_SBIGINT, &v, sizeof v, &indicator), "Unable to read a cell");
        return indicator == SQL_NULL_DATA ? QVariant() : QVariant(v);
    }
    // Numeric and decimal columns are read as double, like float columns.
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_NUMERIC:
    case SQL_DECIMAL: {
        double v = 0;
        check(SQLGetData(statement, column, SQL_C_DOUBLE, &v, sizeof v, &indicator), "Unable to read a cell");
        return indicator == SQL_NULL_DATA ? QVariant() : QVariant(v);
    }
    case SQL_TYPE_DATE: {
        SQL_DATE_STRUCT t{};
        check(SQLGetData(statement, column, SQL_C_TYPE_DATE, &t, sizeof t, &indicator), "Unable to read a cell");
        return indicator == SQL_NULL_DATA ? QVariant() : QVariant(QDate(t.year, t.month, t.day));
    }
    case SQL_TYPE_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT t{};
        check(SQLGetData(statement, column, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &indicator), "Unable to read a cell");
        if (indicator == SQL_NULL_DATA)
            return QVariant();
        // The nanosecond fraction is cut back to whole milliseconds.
        return QVariant(QDateTime(QDate(t.year, t.month, t.day),
                                  QTime(t.hour, t.minute, t.second, int(t.fraction / 1000000u))));
    }
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: {
        QByteArray bytes;
        char buffer[8192];
        for (;;) {
            const SQLRETURN r = SQLGetData(statement, column, SQL_C_BINARY, buffer, sizeof buffer, &indicator);
            if (r == SQL_NO_DATA)
                break;
            if (!succeeded(r))
                fail(QStringLiteral("Unable to read a cell"));
            if (indicator == SQL_NULL_DATA)
                return QVariant();
            // Binary data has no terminator, so a chunk can fill all 8192 bytes: a 10000-byte cell
            // comes as 8192, then 1808.
            const SQLLEN got = (indicator == SQL_NO_TOTAL || indicator > SQLLEN(sizeof buffer)) ? SQLLEN(sizeof buffer) : indicator;
            bytes.append(buffer, got);
            if (r == SQL_SUCCESS)
                break;
        }
        return QVariant(bytes);
    }
    default: {
        bool isNull = false;
        const QString v = text(column, &isNull);
        return isNull ? QVariant() : QVariant(v);
    }
    }
}

void WideOdbcStatement::readAll(Snapshot& snapshot)
{
    QVariantList row;
    for (;;) {
        const SQLRETURN r = SQLFetch(d->statement);
        // SQL_NO_DATA ends the rows; any other failure throws with the diagnostics.
        if (r == SQL_NO_DATA)
            break;
        if (!succeeded(r))
            d->fail(QStringLiteral("Unable to fetch a row"));
        // One row list is reused and cleared on each fetch, and appendRow gets it with the column
        // values in order.
        row.clear();
        for (std::size_t c = 0; c < d->columnTypes.size(); ++c)
            row << d->cell(SQLUSMALLINT(c + 1), d->columnTypes[c]);
        snapshot.appendRow(row);
    }
}

void WideOdbcStatement::finish()
{
    // SQL_CLOSE closes the cursor and drops pending results but keeps the statement prepared, so
    // it can be executed again.
    SQLFreeStmt(d->statement, SQL_CLOSE);
}
