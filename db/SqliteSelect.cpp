/*
 * Runs SELECT statements on a SQLite connection and returns their rows as a Snapshot. run() finds
 * or prepares the statement, binds the values and steps through every row. Afterwards it resets
 * the statement so that no read of the file stays open. Up to kMaxKept prepared statements are
 * kept, the most recently run first. Any SQLite failure finalizes the failing statement, removes
 * it from the list and throws Refused.
 */
#include "SqliteSelect.h"

#include "Snapshot.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QUuid>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>

namespace {

// The values Qt's SQLite driver binds as NULL: an empty variant, and a null
// text or byte array, an invalid date, time or date and time, a null uuid.
bool boundAsNull(const QVariant& value)
{
    // Checked before bindValue's type switch, so a null QString binds NULL rather than empty text.
    if (value.isNull())
        return true;
    switch (value.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString*>(value.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray*>(value.constData())->isNull();
    case QMetaType::QDateTime:
        return !value.toDateTime().isValid();
    case QMetaType::QDate:
        return !value.toDate().isValid();
    case QMetaType::QTime:
        return !value.toTime().isValid();
    case QMetaType::QUuid:
        return value.toUuid().isNull();
    default:
        return false;
    }
}

int bindText(sqlite3_stmt* statement, int position, const QString& text)
{
    // The length is in bytes, two per UTF-16 unit. SQLITE_TRANSIENT makes SQLite take its own
    // copy, because the QString may be a temporary.
    return sqlite3_bind_text16(statement, position, text.utf16(), int(text.size() * sizeof(QChar)),
                               SQLITE_TRANSIENT);
}

// As Qt's SQLite driver binds the value.
int bindValue(sqlite3_stmt* statement, int position, const QVariant& value)
{
    if (boundAsNull(value))
        return sqlite3_bind_null(statement, position);
    switch (value.typeId()) {
    case QMetaType::QByteArray: {
        const auto* bytes = static_cast<const QByteArray*>(value.constData());
        return sqlite3_bind_blob(statement, position, bytes->constData(), int(bytes->size()), SQLITE_TRANSIENT);
    }
    case QMetaType::Int:
    case QMetaType::Bool:
        // Int and Bool bind as 32-bit; UInt goes to the 64-bit case below so values above INT_MAX
        // keep their sign.
        return sqlite3_bind_int(statement, position, value.toInt());
    case QMetaType::Double:
        return sqlite3_bind_double(statement, position, value.toDouble());
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(statement, position, value.toLongLong());
    case QMetaType::QDateTime:
        return bindText(statement, position, value.toDateTime().toString(Qt::ISODateWithMs));
    case QMetaType::QTime:
        return bindText(statement, position, value.toTime().toString(QStringLiteral("hh:mm:ss.zzz")));
    case QMetaType::QString:
        return bindText(statement, position, *static_cast<const QString*>(value.constData()));
    default:
        // Types not listed, QDate among them, bind as the text QVariant::toString() gives.
        return bindText(statement, position, value.toString());
    }
}

QString driverText(const char* text)
{
    // Translated in the QSQLiteResult context, so the messages match Qt's driver in any loaded
    // translation.
    return QCoreApplication::translate("QSQLiteResult", text);
}

} // namespace

SqliteSelect::SqliteSelect(sqlite3* db) : m_db(db) {}

SqliteSelect::~SqliteSelect()
{
    // Finalizing every kept statement here lets the connection close afterwards.
    for (const Kept& kept : m_kept)
        sqlite3_finalize(kept.statement);
}

sqlite3* SqliteSelect::handleOf(const QSqlDatabase& db)
{
    const QVariant handle = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

std::unique_ptr<Snapshot> SqliteSelect::run(const QString& text, const QVariantList& values)
{
    sqlite3_stmt* const statement = statementFor(text);
    bind(statement, values);
    std::unique_ptr<Snapshot> rows = read(statement);
    // Reset: between runs the statement holds no read of the file open.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return rows;
}

sqlite3_stmt* SqliteSelect::statementFor(const QString& text)
{
    for (auto kept = m_kept.begin(); kept != m_kept.end(); ++kept) {
        if (kept->text == text) {
            // Moves the match to the front and keeps the others in order: with [A, B, C], running
            // C gives [C, A, B].
            std::rotate(m_kept.begin(), kept, kept + 1);
            return m_kept.front().statement;
        }
    }
    sqlite3_stmt* statement = nullptr;
    const void* tail = nullptr;
    // The byte count includes the terminating null unit of the string that utf16() returns.
    const int code = sqlite3_prepare16_v2(m_db, text.utf16(), int((text.size() + 1) * sizeof(QChar)), &statement,
                                          &tail);
    if (code != SQLITE_OK) {
        const QSqlError error(driverText("Unable to execute statement"),
                              QString::fromUtf16(static_cast<const char16_t*>(sqlite3_errmsg16(m_db))),
                              QSqlError::StatementError, QString::number(code));
        sqlite3_finalize(statement);
        // Thrown before anything is stored, so a statement that fails to prepare is never kept.
        throw Refused{error, true};
    }
    // When the list is full, the statement at the back, the least recently run, is finalized to
    // make room.
    if (m_kept.size() == std::size_t(kMaxKept)) {
        sqlite3_finalize(m_kept.back().statement);
        m_kept.pop_back();
    }
    m_kept.insert(m_kept.begin(), Kept{text, statement});
    // The new statement is already at the front, so refuse() drops it. "select 1; select 2" is
    // refused, while "select 1;" followed only by spaces is accepted.
    if (tail && !QString::fromUtf16(static_cast<const char16_t*>(tail)).trimmed().isEmpty())
        refuse(driverText("Unable to execute multiple statements at a time"), SQLITE_MISUSE, QSqlError::StatementError,
               true);
    return statement;
}

void SqliteSelect::bind(sqlite3_stmt* statement, const QVariantList& values)
{
    // Thrown without refuse(), so the statement stays kept, and whilePreparing is false.
    if (sqlite3_bind_parameter_count(statement) != values.size()) {
        const QSqlError error(driverText("Parameter count mismatch"), QString(), QSqlError::StatementError);
        throw Refused{error, false};
    }
    for (int position = 0; position < values.size(); ++position) {
        // SQLite's parameter positions start at 1.
        const int code = bindValue(statement, position + 1, values.at(position));
        if (code != SQLITE_OK)
            refuse(driverText("Unable to bind parameters"), code, QSqlError::StatementError);
    }
}

std::unique_ptr<Snapshot> SqliteSelect::read(sqlite3_stmt* statement)
{
    int code = sqlite3_step(statement);
    if (code != SQLITE_ROW && code != SQLITE_DONE)
        refuse(driverText("Unable to fetch row"), code, QSqlError::ConnectionError);
    const int columns = sqlite3_column_count(statement);
    // A statement with no result columns is still stepped to completion so it runs fully, then
    // null is returned.
    if (columns == 0) {
        while (code == SQLITE_ROW)
            code = sqlite3_step(statement);
        if (code != SQLITE_DONE)
            refuse(driverText("Unable to fetch row"), code, QSqlError::ConnectionError);
        return nullptr;
    }
    QStringList names;
    for (int c = 0; c < columns; ++c)
        names << QString::fromUtf16(static_cast<const char16_t*>(sqlite3_column_name16(statement, c)))
                     .remove(QLatin1Char('"'));
    auto rows = std::make_unique<Snapshot>(names);
    for (; code == SQLITE_ROW; code = sqlite3_step(statement)) {
        for (int c = 0; c < columns; ++c) {
            // The type comes from each stored value, not the declared column type, so one column
            // can mix kinds across rows.
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_INTEGER:
                rows->appendValue(c, qlonglong(sqlite3_column_int64(statement, c)));
                break;
            case SQLITE_FLOAT:
                rows->appendValue(c, sqlite3_column_double(statement, c));
                break;
            case SQLITE_BLOB: {
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, c));
                rows->appendBytes(c, bytes, sqlite3_column_bytes(statement, c));
                break;
            }
            case SQLITE_NULL:
                rows->appendValue(c, QVariant());
                break;
            default: {
                // sqlite3_column_text is called before sqlite3_column_bytes, so the byte count is
                // of the UTF-8 form just returned.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                rows->appendText(c, text, sqlite3_column_bytes(statement, c));
                break;
            }
            }
        }
        // Ends the row only after every column has a cell, which keeps all columns the same
        // length.
        rows->endRow();
    }
    if (code != SQLITE_DONE)
        refuse(driverText("Unable to fetch row"), code, QSqlError::ConnectionError);
    return rows;
}

void SqliteSelect::refuse(const QString& driverText, int code, QSqlError::ErrorType type, bool whilePreparing)
{
    // The error message is read before the statement is finalized. The failing statement is always
    // at the front, because statementFor() put it there.
    const QSqlError error(driverText, QString::fromUtf16(static_cast<const char16_t*>(sqlite3_errmsg16(m_db))), type,
                          QString::number(code));
    sqlite3_finalize(m_kept.front().statement);
    m_kept.erase(m_kept.begin());
    throw Refused{error, whilePreparing};
}
