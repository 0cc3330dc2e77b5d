#include "SqliteCurrentSchema.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

sqlite3* SqliteCurrentSchema::handleOf(const QSqlDatabase& db)
{
    const QVariant handle = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

SqliteCurrentSchema::SqliteCurrentSchema(const QSqlDatabase& db) : m_database(db), m_db(handleOf(db))
{
    if (!m_db)
        return;
    m_began = sqlite3_get_autocommit(m_db) != 0 && sqlite3_exec(m_db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK;
    // Any read of the file compares its schema with the one the connection
    // knows, and reads it again when they differ. A failure here (a locked
    // or unreadable file) is the select's own to report.
    sqlite3_exec(m_db, "select 1 from sqlite_master limit 1", nullptr, nullptr, nullptr);
}

SqliteCurrentSchema::~SqliteCurrentSchema()
{
    // A failed select may have closed the connection (it no longer answered).
    if (m_began && handleOf(m_database) == m_db && sqlite3_get_autocommit(m_db) == 0)
        sqlite3_exec(m_db, "commit", nullptr, nullptr, nullptr);
}
