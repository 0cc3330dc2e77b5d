#include "CatalogueSession.h"

#include "Dialect.h"
#include "Failure.h"
#include "TADOQuery.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

constexpr int kCommandTimeoutSeconds = 300;

CatalogueSession::Server serverOf(const ConnectionSettings& settings)
{
    if (settings.driver == QLatin1String("QSQLITE"))
        return CatalogueSession::Server::Sqlite;
    if (settings.driver == QLatin1String("QPSQL") ||
        settings.databaseName.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive))
        return CatalogueSession::Server::Postgresql;
    return CatalogueSession::Server::SqlServer;
}

} // namespace

CatalogueSession::CatalogueSession(const ConnectionSettings& settings)
    : m_connection(settings), m_server(serverOf(settings))
{
    installDialect(m_connection);
    m_connection.open();
}

CatalogueSession::~CatalogueSession()
{
    m_positional.clear();
    m_queries.clear();
}

void CatalogueSession::executePositional(const QString& statement, const QVariantList& values)
{
    std::shared_ptr<QSqlQuery>& query = m_positional[statement];
    if (!query) {
        query = std::make_shared<QSqlQuery>(m_connection.database());
        if (!query->prepare(m_connection.rewrite(statement))) {
            const QString text = query->lastError().text();
            query.reset();
            m_positional.remove(statement);
            throw Failure(text);
        }
    }
    for (int i = 0; i < values.size(); ++i)
        query->bindValue(i, values[i]);
    if (!query->exec())
        throw Failure(query->lastError().text());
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
    query.open();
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
    queryFor(statement, parameters).execute();
}

void CatalogueSession::begin()
{
    m_connection.open();
    QSqlDatabase db = m_connection.database();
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

bool CatalogueSession::hasTable(const QString& table)
{
    for (const QString& name : m_connection.database().tables())
        if (name.compare(table, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool CatalogueSession::hasColumn(const QString& table, const QString& column)
{
    QSqlDatabase db = m_connection.database();
    for (const QString& name : db.tables()) {
        if (name.compare(table, Qt::CaseInsensitive) != 0)
            continue;
        const QSqlRecord record = db.record(name);
        for (int i = 0; i < record.count(); ++i)
            if (record.fieldName(i).compare(column, Qt::CaseInsensitive) == 0)
                return true;
    }
    return false;
}

void CatalogueSession::requireColumn(const QString& table, const QString& column)
{
    if (!hasColumn(table, column))
        throw Failure(QStringLiteral("The catalogue has no %1.%2 yet: run \"velmora-admin upgrade\" first")
                          .arg(table, column));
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
