#pragma once

#include "PostgresSession.h"
#include "ServerKind.h"
#include "ServiceSession.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QSqlQuery;
class SqliteSelect;
struct pg_conn;

// The settings of one database connection, fixed when it is made.
struct ConnectionSettings
{
    ServerKind server = ServerKind::Sqlite;
    QString driver;        // Qt driver: "QSQLITE", "QPSQL" or "QODBC"
    QString databaseName;  // file (QSQLITE), database (QPSQL) or ODBC connection string (QODBC)
    QString hostName;
    int port = -1;
    QString userName;
    QString password;
    QString connectOptions;
    int connectTimeoutSeconds = 30;
    // A catalogue reached through the catalogue service: no driver, no
    // login; the server kind is the one the service names when it opens.
    ServiceSettings service;
    bool viaService() const { return !service.address.isEmpty(); }
};

// Registers a Qt database connection of that name with these settings (not opened).
QSqlDatabase addDatabase(const QString& connectionName, const ConnectionSettings& settings);

// The one connection of a run, shared by every query object. It opens on
// demand, and it notices when a failed statement has lost the server, so that
// the next statement opens it again instead of failing for the rest of the run.
class TADOConnection
{
public:
    using StatementRewriter = std::function<QString(const QString&)>;

    explicit TADOConnection(const ConnectionSettings& settings);
    ~TADOConnection();
    TADOConnection(const TADOConnection&) = delete;
    TADOConnection& operator=(const TADOConnection&) = delete;

    // Throws Failure with the driver's text when the server cannot be reached.
    void open();
    void close();
    bool connected() const;
    // Counts the openings: a statement prepared under another opening
    // belongs to a session that no longer exists.
    quint64 session() const { return m_session; }

    QSqlDatabase database() const;
    QString driverName() const { return m_settings.driver; }
    ServerKind server() const { return m_settings.server; }
    // The catalogue is a PostgreSQL server, through either driver.
    bool onPostgres() const { return m_settings.server == ServerKind::Postgresql; }
    // The session with the catalogue service, when the catalogue is reached through one.
    ServiceSession* service() const { return m_service.get(); }
    // The native driver's libpq connection while open, else null.
    pg_conn* postgresHandle() const;
    const ConnectionSettings& settings() const { return m_settings; }
    // SQLite: the selects kept prepared on the open connection, else null.
    // They are finalized before it closes.
    SqliteSelect* sqliteSelect() const { return m_sqliteSelect.get(); }
    // SQLite: the catalogue file, also when it is opened by its URI.
    QString sqliteFile() const;

    // A statement text is passed through here before it is prepared.
    void setStatementRewriter(StatementRewriter rewriter) { m_rewriter = std::move(rewriter); }
    QString rewrite(const QString& statement) const;

    // Limits how long the next statement on this query may run, where the
    // driver supports it. Call after prepare(), before exec().
    void applyCommandTimeout(QSqlQuery& query, int seconds);
    // PostgreSQL: the session's statement_timeout, set only when it changes.
    void applyServerStatementTimeout(int seconds);
    // After a rollback: a statement_timeout set inside the transaction was
    // undone with it, so the next statement sets it again.
    void forgetServerStatementTimeout() { m_postgres.statementTimeoutSeconds = -1; }
    // PostgreSQL through the native driver: what is known of the server
    // session while the connection is open (reset at each opening).
    PostgresSession& postgresSession() { return m_postgres; }

    // The SQLSTATE of the last diagnostic of an ODBC statement, read before
    // the statement is finished; empty for other drivers.
    QString odbcSqlState(QSqlQuery& query) const;
    // SQL Server through ODBC: the query objects bind and read text as
    // Unicode themselves (WideOdbcStatement) instead of through Qt's driver.
    bool bindsWideText() const { return m_wideText; }
    // Narrow text columns of a SQL Server catalogue (see SqlServerText).
    const QStringList& narrowTextColumns() const { return m_narrowTextColumns; }
    // Lives as long as the current session: expired once it is closed.
    std::weak_ptr<const void> sessionToken() const { return m_sessionToken; }

    // Called after a statement failed: when the server no longer answers,
    // the connection is closed so the next statement reopens it, and true
    // is returned: the failure was the loss of the connection.
    bool checkAfterFailure();

private:
    ConnectionSettings m_settings;
    QString m_connectionName;
    StatementRewriter m_rewriter;
    PostgresSession m_postgres;
    quint64 m_session = 0;
    bool m_wideText = false;
    QStringList m_narrowTextColumns;
    std::shared_ptr<const void> m_sessionToken;
    std::unique_ptr<ServiceSession> m_service;
    std::unique_ptr<SqliteSelect> m_sqliteSelect;
};
