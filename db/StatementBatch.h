#pragma once

#include "Failure.h"
#include "Snapshot.h"
#include "StatementRunner.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class TADOConnection;
class TADOQuery;

// Statements gathered from query objects and run together, in the order they
// were added, stopping at the first that fails. Through the catalogue
// service they travel in one request (one round trip for all of them);
// on a database they run one after another as each query object would run
// them. For work whose statements do not depend on each other's rows.
class StatementBatch
{
public:
    explicit StatementBatch(TADOConnection& connection);
    ~StatementBatch();

    // The query object's statement as it stands now, text and values; a
    // read returns its rows. Throws Failure as the query object would.
    void add(const TADOQuery& query, bool read);
    int size() const { return int(m_statements.size()); }

    struct Outcome
    {
        // One entry for each statement that ran: a read's rows, null for a write.
        std::vector<std::unique_ptr<Snapshot>> rows;
        // The failure of the statement after the last that ran, with its query object's name.
        std::optional<Failure> failure;
    };
    Outcome run();

private:
    std::unique_ptr<StatementRunner> m_runner;
    std::vector<RunnableStatement> m_statements;
    QStringList m_queryNames;
};
