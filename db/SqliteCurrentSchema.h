#pragma once

#include <QSqlDatabase>

struct sqlite3;

// Held around a select's prepare and read on SQLite: the select sees the
// schema as it is in the file, not as this connection last read it.
//
// SQLite prepares a statement against the schema the connection knows and,
// when another connection has changed it since, prepares it again at the
// first step. Qt's SQLite driver sizes a result's first row before that
// step, so a "select *" after another connection added a column wrote past
// that row. Here the schema is read first, in a read transaction that lasts
// until the select is read (begun here unless one is already open), so it
// cannot change between the prepare and the read.
class SqliteCurrentSchema
{
public:
    explicit SqliteCurrentSchema(const QSqlDatabase& db); // nothing on another driver
    ~SqliteCurrentSchema();
    SqliteCurrentSchema(const SqliteCurrentSchema&) = delete;
    SqliteCurrentSchema& operator=(const SqliteCurrentSchema&) = delete;

private:
    // The connection's SQLite handle while it is open, else null.
    static sqlite3* handleOf(const QSqlDatabase& db);

    QSqlDatabase m_database;
    sqlite3* m_db = nullptr;
    bool m_began = false;
};
