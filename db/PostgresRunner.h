#pragma once

#include "StatementRunner.h"

// Statements through PostgreSQL's native driver, with libpq
// (PostgresStatement): values as protocol parameters. Nothing is kept
// prepared: each statement is parsed afresh as the unnamed statement, which
// ends with it.
class PostgresRunner : public StatementRunner
{
public:
    explicit PostgresRunner(TADOConnection& connection) : StatementRunner(connection) {}

protected:
    std::unique_ptr<Snapshot> runOnPath(const RunnableStatement& statement) override;
};
