/*
 * Gives a QSqlDatabase connection a name of its own, opens it on demand, and closes and
 * unregisters it when the object goes.
 */
#include "ScopedDatabase.h"

#include <QAtomicInt>
#include <QSqlError>

ScopedDatabase::ScopedDatabase(const QString& namePrefix, const ConnectionSettings& settings)
{
    // A process-wide atomic counter numbers every instance, even across threads, e.g.
    // "import-scoped-0" and then "import-scoped-1".
    static QAtomicInt counter;
    m_name = QStringLiteral("%1-scoped-%2").arg(namePrefix).arg(counter.fetchAndAddRelaxed(1));
    addDatabase(m_name, settings);
}

ConnectionSettings ScopedDatabase::sqliteFile(const QString& path, const QString& connectOptions)
{
    ConnectionSettings settings;
    settings.server = ServerKind::Sqlite;
    settings.driver = QStringLiteral("QSQLITE");
    settings.databaseName = path;
    settings.connectOptions = connectOptions;
    return settings;
}

ScopedDatabase::~ScopedDatabase()
{
    // The connection is closed before its name is removed from Qt's list.
    database().close();
    QSqlDatabase::removeDatabase(m_name);
}

bool ScopedDatabase::open()
{
    QSqlDatabase db = database();
    // A connection that is already open is not opened again, so calling this twice does no harm.
    return db.isOpen() || db.open();
}

QString ScopedDatabase::errorText() const
{
    return database().lastError().text();
}

QSqlDatabase ScopedDatabase::database() const
{
    return QSqlDatabase::database(m_name, false);
}
