/*
 * Picks one runner per connection from its settings and runs statements through it. run() refuses
 * any value holding NUL, opens a closed connection, then hands over to the subclass's runOnPath.
 * runAll() chains run() over a list.
 */
#include "StatementRunner.h"

#include "Failure.h"
#include "NulText.h"
#include "PostgresRunner.h"
#include "QtSqlRunner.h"
#include "ServiceRunner.h"
#include "TADOConnection.h"
#include "WideOdbcRunner.h"

StatementRunner::~StatementRunner() = default;

std::unique_ptr<StatementRunner> StatementRunner::forConnection(TADOConnection& connection)
{
    // The service is tested first, because a service connection's server kind is only known after
    // it opens.
    if (connection.settings().viaService())
        return std::make_unique<ServiceRunner>(connection);
    if (connection.server() == ServerKind::SqlServer)
        return std::make_unique<WideOdbcRunner>(connection);
    if (connection.server() == ServerKind::Postgresql && connection.driverName() == QLatin1String("QPSQL"))
        return std::make_unique<PostgresRunner>(connection);
    return std::make_unique<QtSqlRunner>(connection);
}

std::unique_ptr<Snapshot> StatementRunner::run(const RunnableStatement& statement)
{
    for (const QVariant& value : statement.values) {
        if (NulText::holdsNul(value))
            throw Failure(NulText::kRefusal);
    }
    if (!m_connection.connected())
        m_connection.open();
    return runOnPath(statement);
}

StatementRunner::Ran StatementRunner::runAll(const std::vector<RunnableStatement>& statements)
{
    Ran ran;
    // Only Failure stops the loop. Rows of the statements before it are kept, and other exceptions
    // propagate.
    for (const RunnableStatement& statement : statements) {
        try {
            ran.rows.push_back(run(statement));
        } catch (const Failure& failure) {
            ran.failure = failure;
            break;
        }
    }
    return ran;
}
