#pragma once

#include "StatementRunner.h"

// Statements through the catalogue service (ServiceSession): the text as the
// program wrote it and its values go to the service, which runs it on the
// catalogue in its server's words, and the rows come back.
class ServiceRunner : public StatementRunner
{
public:
    explicit ServiceRunner(TADOConnection& connection) : StatementRunner(connection) {}

    // Through the service: in as few requests as its limit on statements per request allows.
    Ran runAll(const std::vector<RunnableStatement>& statements) override;

    // The most statements one request carries.
    static constexpr int kStatementsPerRequest = 200;

protected:
    std::unique_ptr<Snapshot> runOnPath(const RunnableStatement& statement) override;
};
