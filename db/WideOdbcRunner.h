#pragma once

#include "StatementRunner.h"

class WideOdbcStatement;

// Statements on SQL Server through WideOdbcStatement, text bound and read as
// Unicode. A select's ODBC statement is freed once its rows are read; an
// insert's or update's is kept prepared for the same text in the same
// session. A write of text outside ASCII is refused while the catalogue has
// narrow text columns (SqlServerText).
class WideOdbcRunner : public StatementRunner
{
public:
    explicit WideOdbcRunner(TADOConnection& connection);
    ~WideOdbcRunner() override;

protected:
    std::unique_ptr<Snapshot> runOnPath(const RunnableStatement& statement) override;

private:
    std::unique_ptr<Snapshot> runOnServer(const QString& text, const RunnableStatement& statement);

    std::unique_ptr<WideOdbcStatement> m_kept;
    QString m_keptText;
    quint64 m_keptSession = 0;
};
