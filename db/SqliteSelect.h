#pragma once

#include <QSqlError>
#include <QString>
#include <QVariantList>

#include <memory>
#include <vector>

class QSqlDatabase;
class Snapshot;
struct sqlite3;
struct sqlite3_stmt;

// Selects on one open SQLite connection, run through SQLite's own library
// instead of Qt's driver, and kept prepared: the same text run again is only
// bound, stepped and read.
//
// Values are bound as Qt's SQLite driver binds them, and rows come back as
// Snapshot::readAll() reads them through that driver. The columns are read
// after the first step: SQLite prepares a kept statement again at that step
// when another connection has changed the schema (added a column), and the
// result then has the columns of the table as it is now.
//
// Every kept statement is finalized when this is destroyed, which must be
// before the connection closes: SQLite does not close a connection that
// still has statements, and Qt's driver then forgets the handle and leaves
// the file open.
class SqliteSelect
{
public:
    // A statement SQLite refused, with the error as Qt's SQLite driver words
    // and codes it.
    struct Refused
    {
        QSqlError error;
        bool whilePreparing = false;
    };

    explicit SqliteSelect(sqlite3* db);
    ~SqliteSelect();
    SqliteSelect(const SqliteSelect&) = delete;
    SqliteSelect& operator=(const SqliteSelect&) = delete;

    // The handle of an open connection through Qt's SQLite driver, else null.
    static sqlite3* handleOf(const QSqlDatabase& db);

    // Runs the statement with the values bound in order ("?" markers) and
    // reads every row. Null when the statement has no result columns (it
    // ran all the same). Throws Refused.
    std::unique_ptr<Snapshot> run(const QString& text, const QVariantList& values);

    int keptCount() const { return int(m_kept.size()); }
    static constexpr int kMaxKept = 16;

private:
    struct Kept
    {
        QString text;
        sqlite3_stmt* statement;
    };

    // The kept statement of that text, moved to the front, or a new one there.
    sqlite3_stmt* statementFor(const QString& text);
    void bind(sqlite3_stmt* statement, const QVariantList& values);
    std::unique_ptr<Snapshot> read(sqlite3_stmt* statement);
    // Drops the front statement (the one that failed) and throws.
    [[noreturn]] void refuse(const QString& driverText, int code, QSqlError::ErrorType type,
                             bool whilePreparing = false);

    sqlite3* m_db;
    std::vector<Kept> m_kept; // the most recently run first
};
