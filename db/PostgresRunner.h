#pragma once

#include "StatementRunner.h"

// Statements through PostgreSQL's native driver, with libpq
// (PostgresStatement): values as protocol parameters; statements are kept
// prepared only on a server session of the connection's own.
class PostgresRunner : public StatementRunner
{
public:
    explicit PostgresRunner(TADOConnection& connection) : StatementRunner(connection) {}

protected:
    std::unique_ptr<Snapshot> runOnPath(const RunnableStatement& statement) override;
};
