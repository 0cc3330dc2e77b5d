#include "CatalogueSession.h"

#include "Dialect.h"
#include "Failure.h"
#include "ParameterMarkers.h"
#include "RefusedRight.h"
#include "StatementRunner.h"
#include "TADOQuery.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

constexpr int kCommandTimeoutSeconds = 300;

// The login of the connection; over ODBC it is written in the connection string.
QString loginOf(const ConnectionSettings& settings)
{
    if (!settings.userName.isEmpty())
        return settings.userName;
    static const QRegularExpression uid(QStringLiteral("(?:^|;)\\s*UID=([^;]*)"), QRegularExpression::CaseInsensitiveOption);
    return uid.match(settings.databaseName).captured(1).trimmed();
}

} // namespace

CatalogueSession::CatalogueSession(const ConnectionSettings& settings)
    : m_connection(settings), m_server(settings.server), m_login(loginOf(settings))
{
    installDialect(m_connection);
    m_connection.open();
    // The server's notices ("... does not exist, skipping") are for its log,
    // not for the maintainer's terminal, where the console's own lines go.
    if (m_server == Server::Postgresql) {
        QSqlQuery quiet(m_connection.database());
        quiet.exec(QStringLiteral("set client_min_messages to warning"));
    }
}

CatalogueSession::~CatalogueSession()
{
    m_positional.clear();
    m_queries.clear();
}

template <typename Work>
auto CatalogueSession::naming(const QString& statement, Work work)
{
    try {
        return work();
    } catch (const Failure& failure) {
        if (RefusedRight::isRefusal(failure))
            throw RefusedRight::explained(failure, statement, m_login);
        throw;
    }
}

void CatalogueSession::executePositional(const QString& statement, const QVariantList& values)
{
    std::shared_ptr<StatementRunner>& runner = m_positional[statement];
    if (!runner)
        runner = StatementRunner::forConnection(m_connection);
    RunnableStatement positional;
    positional.positionalText = statement;
    positional.numberedText = numberPositionalMarkers(statement);
    positional.values = values;
    naming(statement, [&] { runner->run(positional); });
}

TADOQuery& CatalogueSession::queryFor(const QString& statement, const Parameters& parameters)
{
    std::shared_ptr<TADOQuery>& query = m_queries[statement];
    if (!query) {
        query = std::make_shared<TADOQuery>(m_connection, QStringLiteral("AdminQuery%1").arg(m_queries.size()),
                                            kCommandTimeoutSeconds);
        query->setStatement(statement.split(QLatin1Char('\n')));
    }
    for (const auto& [name, value] : parameters)
        query->setParameter(name, value);
    return *query;
}

QList<QVariantList> CatalogueSession::select(const QString& statement, const Parameters& parameters)
{
    TADOQuery& query = queryFor(statement, parameters);
    naming(statement, [&] { query.open(); });
    QList<QVariantList> rows;
    const Snapshot* result = query.snapshot();
    const int columns = result->columnCount();
    rows.reserve(query.recordCount());
    for (int r = 0; r < query.recordCount(); ++r) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row << result->value(r, c);
        rows << row;
    }
    query.close();
    return rows;
}

QVariant CatalogueSession::scalar(const QString& statement, const Parameters& parameters)
{
    const QList<QVariantList> rows = select(statement, parameters);
    return rows.isEmpty() || rows.first().isEmpty() ? QVariant() : rows.first().first();
}

void CatalogueSession::execute(const QString& statement, const Parameters& parameters)
{
    TADOQuery& query = queryFor(statement, parameters);
    naming(statement, [&] { query.execute(); });
}

void CatalogueSession::begin()
{
    m_connection.open();
    QSqlDatabase db = m_connection.database();
    if (m_server == Server::Sqlite) {
        // Takes the write lock at the start, waiting for it as every statement
        // waits (the busy timeout): a deferred transaction that reads first
        // would be refused at once when its first write finds another writer.
        QSqlQuery begin(db);
        if (!begin.exec(QStringLiteral("begin immediate")))
            throw Failure(QStringLiteral("Cannot begin a transaction: %1").arg(begin.lastError().text()));
        return;
    }
    if (!db.transaction())
        throw Failure(QStringLiteral("Cannot begin a transaction: %1").arg(db.lastError().text()));
}

void CatalogueSession::commit()
{
    QSqlDatabase db = m_connection.database();
    if (!db.commit()) {
        const QString text = db.lastError().text();
        db.rollback();
        throw Failure(QStringLiteral("Cannot commit: %1").arg(text));
    }
}

void CatalogueSession::rollback()
{
    m_connection.database().rollback();
}

// Asked of the server's own catalogue views: the drivers' table and column
// lists are not available over every ODBC driver.
bool CatalogueSession::hasTable(const QString& table)
{
    const QString statement = m_server == Server::Sqlite
                                  ? QStringLiteral("select count(*) from sqlite_master where type='table' and lower(name)=lower(:TableName)")
                                  : QStringLiteral("select count(*) from information_schema.tables where lower(table_name)=lower(:TableName)");
    return scalar(statement, {{QStringLiteral("TableName"), table}}).toInt() > 0;
}

bool CatalogueSession::hasColumn(const QString& table, const QString& column)
{
    // PostgreSQL's information_schema hides what the login may not use; its
    // own catalogue does not, so a missing right is reported as such.
    QString statement = QStringLiteral("select count(*) from information_schema.columns where lower(table_name)=lower(:TableName) "
                                       "and lower(column_name)=lower(:ColumnName)");
    if (m_server == Server::Sqlite)
        statement = QStringLiteral("select count(*) from pragma_table_info(:TableName) where lower(name)=lower(:ColumnName)");
    else if (m_server == Server::Postgresql)
        statement = QStringLiteral("select count(*) from pg_attribute a join pg_class c on c.oid=a.attrelid "
                                   "where c.relname=lower(:TableName) and a.attname=lower(:ColumnName) and not a.attisdropped");
    return scalar(statement, {{QStringLiteral("TableName"), table}, {QStringLiteral("ColumnName"), column}}).toInt() > 0;
}

void CatalogueSession::requireColumn(const QString& table, const QString& column)
{
    if (hasColumn(table, column))
        return;
    // SQL Server shows a login only the tables and columns it has a right
    // on: a column it cannot see may be there, and the right is what is missing.
    if (m_server == Server::SqlServer) {
        const QVariant readable = scalar(QStringLiteral("select has_perms_by_name(:TableName, 'OBJECT', 'SELECT')"),
                                         {{QStringLiteral("TableName"), QStringLiteral("dbo.") + table}});
        if (!readable.isNull() && readable.toInt() == 0)
            throw RefusedRight::explained(Failure(QStringLiteral("no select on %1").arg(table), Failure::Kind::PermissionRefused),
                                          QStringLiteral("select * from %1").arg(table), m_login);
    }
    throw Failure(QStringLiteral("The catalogue has no %1.%2 yet: run \"velmora-admin upgrade\" first").arg(table, column));
}

Transaction::Transaction(CatalogueSession& session) : m_session(session)
{
    m_session.begin();
}

Transaction::~Transaction()
{
    if (!m_done)
        m_session.rollback();
}

void Transaction::commit()
{
    m_done = true;
    m_session.commit();
}
