#include "StatementRunner.h"

#include "Failure.h"
#include "NulText.h"
#include "PostgresRunner.h"
#include "QtSqlRunner.h"
#include "TADOConnection.h"
#include "WideOdbcRunner.h"

StatementRunner::~StatementRunner() = default;

std::unique_ptr<StatementRunner> StatementRunner::forConnection(TADOConnection& connection)
{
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
