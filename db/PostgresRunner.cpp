/*
 * Runs one statement through libpq after the connection rewrites its "$n" text, and turns the
 * outcome into rows or a thrown Failure.
 */
#include "PostgresRunner.h"

#include "Failure.h"
#include "FailureKinds.h"
#include "PostgresStatement.h"
#include "TADOConnection.h"

std::unique_ptr<Snapshot> PostgresRunner::runOnPath(const RunnableStatement& statement)
{
    PostgresStatement::Outcome outcome =
        PostgresStatement::run(m_connection.postgresHandle(), m_connection.postgresSession(), m_connection.rewrite(statement.numberedText),
                               statement.values, statement.timeoutSeconds);
    if (outcome.failed) {
        // The connection is checked first, so a lost link is reported as ConnectionLost and not by
        // its SQLSTATE.
        const bool lost = m_connection.checkAfterFailure();
        throw Failure(outcome.error, lost ? Failure::Kind::ConnectionLost : FailureKinds::ofSqlState(outcome.sqlState));
    }
    if (!statement.readResult)
        return nullptr;
    if (!outcome.rows)
        throw Failure(QStringLiteral("The statement returned no result set"));
    return std::move(outcome.rows);
}
