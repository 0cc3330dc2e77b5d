/*
 * Gathers query objects' statements and their names, then runs them together through the
 * connection's runner. A failure is reported under the name of the query that failed. The lists
 * are emptied after each run so the batch can be filled again.
 */
#include "StatementBatch.h"

#include "TADOQuery.h"

StatementBatch::StatementBatch(TADOConnection& connection) : m_runner(StatementRunner::forConnection(connection)) {}

StatementBatch::~StatementBatch() = default;

void StatementBatch::add(const TADOQuery& query, bool read)
{
    m_statements.push_back(query.runnable(read));
    m_queryNames << query.name();
}

StatementBatch::Outcome StatementBatch::run()
{
    Outcome outcome;
    StatementRunner::Ran ran = m_runner->runAll(m_statements);
    outcome.rows = std::move(ran.rows);
    if (ran.failure) {
        // rows holds one entry for each statement that ran, so its size is the index of the failed
        // one: with three run, name 3 is the fourth query's.
        const QString name = m_queryNames.value(int(outcome.rows.size()));
        outcome.failure = Failure(QStringLiteral("%1: %2").arg(name, ran.failure->text()), ran.failure->kind());
    }
    m_statements.clear();
    m_queryNames.clear();
    return outcome;
}
