/*
 * Runs SQL Server statements through WideOdbcStatement on the positional text after the
 * connection's rewrite. One prepared write statement is kept across calls. Any Failure is turned
 * into one with the driver text explained, and its kind becomes ConnectionLost when the connection
 * is found gone.
 */
#include "WideOdbcRunner.h"

#include "Failure.h"
#include "SqlServerText.h"
#include "TADOConnection.h"
#include "WideOdbcStatement.h"

WideOdbcRunner::WideOdbcRunner(TADOConnection& connection) : StatementRunner(connection) {}

WideOdbcRunner::~WideOdbcRunner() = default;

std::unique_ptr<Snapshot> WideOdbcRunner::runOnPath(const RunnableStatement& statement)
{
    // Only writes are checked, and only when narrow columns were found at opening.
    if (!statement.readResult && !m_connection.narrowTextColumns().isEmpty() &&
        SqlServerText::needsUnicode(statement.values))
        throw Failure(SqlServerText::refusal(m_connection.narrowTextColumns()));
    try {
        return runOnServer(m_connection.rewrite(statement.positionalText), statement);
    } catch (const Failure& failure) {
        // Freed before checkAfterFailure, which may close the connection and expire the session
        // token; after that the destructor would skip SQLFreeHandle.
        m_kept.reset();
        const bool lost = m_connection.checkAfterFailure();
        throw Failure(SqlServerText::explainFailure(failure.text()),
                      lost ? Failure::Kind::ConnectionLost : failure.kind());
    }
}

std::unique_ptr<Snapshot> WideOdbcRunner::runOnServer(const QString& text, const RunnableStatement& statement)
{
    if (!statement.readResult) {
        // A reopened connection has a new session number, so a handle from the old session is
        // never reused.
        const bool reusable = m_kept && m_keptText == text && m_keptSession == m_connection.session();
        if (!reusable) {
            m_kept.reset();
            m_kept = std::make_unique<WideOdbcStatement>(m_connection.database(), m_connection.sessionToken(), text);
            m_keptText = text;
            m_keptSession = m_connection.session();
        }
        m_kept->setTimeout(statement.timeoutSeconds);
        m_kept->execute(statement.values);
        m_kept->finish();
        return nullptr;
    }
    WideOdbcStatement query(m_connection.database(), m_connection.sessionToken(), text);
    query.setTimeout(statement.timeoutSeconds);
    query.execute(statement.values);
    const QStringList columns = query.columnNames();
    if (columns.isEmpty())
        throw Failure(QStringLiteral("The statement returned no result set"));
    auto snapshot = std::make_unique<Snapshot>(columns);
    query.readAll(*snapshot);
    query.finish();
    return snapshot;
}
