#include "TADOConnection.h"

#include "Failure.h"
#include "FailureKinds.h"
#include "OdbcPrivateConfig.h"
#include "SessionSettings.h"
#include "SqliteSelect.h"
#include "SqlServerText.h"

#include <QAtomicInt>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>

#include <libpq-fe.h>
#include <sql.h>
#include <sqlext.h>

namespace {

QString nextConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("velmora-connection-%1").arg(counter.fetchAndAddRelaxed(1));
}

// The program's own ODBC settings, in its data folder.
QString odbcConfigFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("odbc"));
}

QString errorText(const QSqlError& error)
{
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("The database reported an error without a text") : text;
}

} // namespace

QSqlDatabase addDatabase(const QString& connectionName, const ConnectionSettings& settings)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(settings.driver, connectionName);
    db.setDatabaseName(settings.databaseName);
    db.setHostName(settings.hostName);
    if (settings.port > 0)
        db.setPort(settings.port);
    db.setUserName(settings.userName);
    db.setPassword(settings.password);
    db.setConnectOptions(settings.connectOptions);
    return db;
}

TADOConnection::TADOConnection(const ConnectionSettings& settings)
    : m_settings(settings), m_connectionName(nextConnectionName())
{
    if (m_settings.viaService()) {
        m_service = std::make_unique<ServiceSession>(m_settings.service);
        return;
    }
    // Before the driver manager first reads its settings.
    if (m_settings.driver == QLatin1String("QODBC"))
        OdbcPrivateConfig::install(odbcConfigFolder());
    addDatabase(m_connectionName, m_settings);
}

TADOConnection::~TADOConnection()
{
    m_sessionToken.reset();
    m_sqliteSelect.reset();
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

// An SQLite catalogue is a file of this machine, written one statement at a
// time. With its write-ahead log and "normal" synchronisation a statement
// commits without waiting for the disk (the log is synced at checkpoints):
// a crash of the program loses nothing, a power cut at most the last
// statements, and the file stays consistent either way. With the default
// rollback journal every single insert waited for several disk syncs.
static void useWriteAheadLog(QSqlDatabase& db)
{
    QSqlQuery pragma(db);
    pragma.exec(QStringLiteral("pragma journal_mode=wal"));
    pragma.exec(QStringLiteral("pragma synchronous=normal"));
}

void TADOConnection::open()
{
    if (m_service) {
        if (m_service->isOpen())
            return;
        m_service->open();
        m_settings.server = m_service->server();
        ++m_session;
        m_sessionToken = std::make_shared<int>(0);
        return;
    }
    QSqlDatabase db = database();
    if (!db.isValid())
        throw Failure(QStringLiteral("The database driver %1 is not available").arg(m_settings.driver));
    if (db.isOpen())
        return;
    m_postgres = PostgresSession();
    if (!db.open()) {
        const QSqlError error = db.lastError();
        db.close();
        throw Failure(errorText(error), FailureKinds::ofOpening(error, m_settings.driver));
    }
    if (onPostgres()) {
        try {
            SessionSettings::applyToPostgres(db);
            m_postgres.own = PostgresSession::servesAlone(postgresHandle());
            if (m_postgres.own)
                SessionSettings::applyStatementSettingsToSession(db);
        } catch (const Failure&) {
            db.close();
            throw;
        }
    }
    if (m_settings.server == ServerKind::Sqlite)
        useWriteAheadLog(db);
    if (sqlite3* handle = SqliteSelect::handleOf(db))
        m_sqliteSelect = std::make_unique<SqliteSelect>(handle);
    ++m_session;
    m_sessionToken = std::make_shared<int>(0);
    m_wideText = m_settings.server == ServerKind::SqlServer;
    m_narrowTextColumns = m_wideText ? SqlServerText::narrowColumns(db) : QStringList();
}

QString TADOConnection::sqliteFile() const
{
    if (m_settings.connectOptions.contains(QLatin1String("QSQLITE_OPEN_URI")) &&
        m_settings.databaseName.startsWith(QLatin1String("file:")))
        return QUrl(m_settings.databaseName).toLocalFile();
    return m_settings.databaseName;
}

pg_conn* TADOConnection::postgresHandle() const
{
    const QSqlDatabase db = database();
    if (m_settings.driver != QLatin1String("QPSQL") || !db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    const char* type = handle.typeName();
    if (!handle.isValid() || (qstrcmp(type, "PGconn*") != 0 && qstrcmp(type, "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(handle.data());
}

void TADOConnection::close()
{
    if (m_service)
        m_service->close();
    m_sqliteSelect.reset();
    database().close();
    m_sessionToken.reset();
    m_postgres = PostgresSession();
}

bool TADOConnection::connected() const
{
    if (m_service)
        return m_service->isOpen();
    return database().isOpen();
}

QSqlDatabase TADOConnection::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

QString TADOConnection::rewrite(const QString& statement) const
{
    return m_rewriter ? m_rewriter(statement) : statement;
}

void TADOConnection::applyCommandTimeout(QSqlQuery& query, int seconds)
{
    if (seconds <= 0)
        return;
    if (m_settings.driver == QLatin1String("QODBC")) {
        const QVariant handle = query.driver() ? query.result()->handle() : QVariant();
        if (handle.isValid() && handle.metaType().sizeOf() == int(sizeof(SQLHANDLE))) {
            SQLHANDLE statement = *static_cast<SQLHANDLE const*>(handle.data());
            if (statement)
                SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT,
                               reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)), 0);
        }
    } else if (m_settings.driver == QLatin1String("QPSQL")) {
        applyServerStatementTimeout(seconds);
    }
}

QString TADOConnection::odbcSqlState(QSqlQuery& query) const
{
    if (m_settings.driver != QLatin1String("QODBC") || !query.driver())
        return QString();
    const QVariant handle = query.result()->handle();
    if (!handle.isValid() || handle.metaType().sizeOf() != int(sizeof(SQLHANDLE)))
        return QString();
    SQLHANDLE statement = *static_cast<SQLHANDLE const*>(handle.data());
    if (!statement)
        return QString();
    SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, statement, 1, state, &native, nullptr, 0, &length)))
        return QString();
    return QString::fromLatin1(reinterpret_cast<const char*>(state));
}

void TADOConnection::applyServerStatementTimeout(int seconds)
{
    if (seconds <= 0 || m_postgres.statementTimeoutSeconds == seconds)
        return;
    QSqlQuery set(database());
    if (set.exec(QStringLiteral("set statement_timeout = %1").arg(seconds * 1000)))
        m_postgres.statementTimeoutSeconds = seconds;
}

bool TADOConnection::checkAfterFailure()
{
    if (m_service)
        return !m_service->isOpen(); // the session itself saw the service go
    QSqlDatabase db = database();
    if (!db.isOpen())
        return true; // the driver itself saw the connection go
    // A PostgreSQL transaction that a failed statement aborted refuses every
    // statement until it is rolled back, the probe too; its server is there.
    if (pg_conn* connection = postgresHandle()) {
        if (PQstatus(connection) == CONNECTION_OK && PQtransactionStatus(connection) == PQTRANS_INERROR)
            return false;
    }
    // Forward-only: FreeTDS opens a scrollable query as a server cursor,
    // which the SQL Server test server refuses, and the check would then
    // drop a connection that is fine.
    QSqlQuery probe(db);
    probe.setForwardOnly(true);
    if (probe.exec(QStringLiteral("select 1")))
        return false;
    close();
    return true;
}
