/*
 * Runs one statement through QSqlQuery, taking one of three paths. A statement whose result is not
 * read goes to runExecute, which keeps one prepared query for reuse. A select on SQLite goes to
 * the connection's SqliteSelect. Any other select is prepared, bound and executed afresh, and its
 * rows are read into a Snapshot. Every failure ends in failWith, which asks the connection whether
 * it is still there before choosing the Failure's kind.
 */
#include "QtSqlRunner.h"

#include "Failure.h"
#include "FailureKinds.h"
#include "SqliteSelect.h"
#include "TADOConnection.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

QtSqlRunner::QtSqlRunner(TADOConnection& connection) : StatementRunner(connection) {}

QtSqlRunner::~QtSqlRunner() = default;

std::unique_ptr<Snapshot> QtSqlRunner::runOnPath(const RunnableStatement& statement)
{
    // Every path runs the connection's rewrite of the positional text, and runExecute compares
    // this rewritten text against the kept one.
    const QString text = m_connection.rewrite(statement.positionalText);
    // A statement with no result to read returns no snapshot and never reaches the select paths.
    if (!statement.readResult) {
        runExecute(text, statement);
        return nullptr;
    }
    if (SqliteSelect* select = m_connection.sqliteSelect())
        return runSqliteSelect(*select, text, statement);
    QSqlQuery query(m_connection.database());
    prepare(query, text);
    bindAndExecute(query, statement);
    // The statement executed but has nothing to read, so the query is finished before the throw.
    if (!query.isSelect()) {
        query.finish();
        throw Failure(QStringLiteral("The statement returned no result set"));
    }
    // Column names come from the record in order, so column i of the snapshot is field i of the
    // result.
    const QSqlRecord record = query.record();
    QStringList columns;
    for (int i = 0; i < record.count(); ++i)
        columns << record.fieldName(i);
    auto snapshot = std::make_unique<Snapshot>(columns);
    snapshot->readAll(query);
    // readAll can stop early on a driver error, so the error is checked after reading; otherwise a
    // partial result would be returned as if it were whole.
    if (query.lastError().isValid())
        fail(query);
    query.finish();
    return snapshot;
}

std::unique_ptr<Snapshot> QtSqlRunner::runSqliteSelect(SqliteSelect& select, const QString& text,
                                                       const RunnableStatement& statement)
{
    std::unique_ptr<Snapshot> rows;
    try {
        // Refused carries the SQLite error and whether it arose while preparing; failWith turns
        // these into a Failure just as it does for QSqlQuery errors.
        rows = select.run(text, statement.values);
    } catch (const SqliteSelect::Refused& refused) {
        failWith(refused.error, refused.whilePreparing);
    }
    if (!rows)
        throw Failure(QStringLiteral("The statement returned no result set"));
    return rows;
}

void QtSqlRunner::runExecute(const QString& text, const RunnableStatement& statement)
{
    // Reuse needs the same rewritten text and the same session number, so a query prepared before
    // a reconnect is never run on the new session.
    const bool reusable = m_kept && m_keptText == text && m_keptSession == m_connection.session();
    if (!reusable) {
        // The old query goes before the new one is prepared. If prepare throws, m_kept stays empty
        // and the next call prepares again.
        m_kept.reset();
        auto query = std::make_unique<QSqlQuery>(m_connection.database());
        prepare(*query, text);
        m_kept = std::move(query);
        m_keptText = text;
        m_keptSession = m_connection.session();
    }
    try {
        bindAndExecute(*m_kept, statement);
    } catch (const Failure&) {
        // A query whose execution failed is dropped, so the next run of the same text prepares it
        // again.
        m_kept.reset();
        throw;
    }
    m_kept->finish();
    // psqlODBC prepares a statement under a name that lives as long as the
    // statement; on PostgreSQL none is left behind (a pooler in transaction
    // mode may give the next statement to another server session).
    if (m_connection.onPostgres())
        m_kept.reset();
}

void QtSqlRunner::prepare(QSqlQuery& query, const QString& text)
{
    query.setForwardOnly(true);
    // whilePreparing is true so that FailureKinds can tell an error in preparing from one in
    // executing.
    if (!query.prepare(text))
        fail(query, true);
}

void QtSqlRunner::bindAndExecute(QSqlQuery& query, const RunnableStatement& statement)
{
    // Values are bound by position from 0, in the order of the positional markers.
    for (int position = 0; position < statement.values.size(); ++position)
        query.bindValue(position, statement.values.at(position));
    m_connection.applyCommandTimeout(query, statement.timeoutSeconds);
    if (!query.exec())
        fail(query);
}

void QtSqlRunner::fail(QSqlQuery& query, bool whilePreparing)
{
    const QSqlError error = query.lastError();
    const QString odbcSqlState = m_connection.odbcSqlState(query);
    query.finish();
    failWith(error, whilePreparing, odbcSqlState);
}

void QtSqlRunner::failWith(const QSqlError& error, bool whilePreparing, const QString& odbcSqlState)
{
    const QString text = error.text().trimmed();
    // A lost connection decides the kind, whatever the driver's error says.
    const bool lost = m_connection.checkAfterFailure();
    const Failure::Kind kind =
        lost ? Failure::Kind::ConnectionLost
             : FailureKinds::ofStatement(error, m_connection.driverName(), whilePreparing, odbcSqlState);
    // A read-only SQLite file gets a message naming the file in native separators, but keeps the
    // kind chosen above.
    if (FailureKinds::isSqliteReadOnly(error, m_connection.driverName()))
        throw Failure(QStringLiteral("本机的网址库文件是只读的，不能保存修改：%1")
                          .arg(QDir::toNativeSeparators(m_connection.sqliteFile())),
                      kind);
    throw Failure(text.isEmpty() ? QStringLiteral("The statement failed") : text, kind);
}
