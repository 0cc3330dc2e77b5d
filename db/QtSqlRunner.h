#pragma once

#include "StatementRunner.h"

class QSqlError;
class QSqlQuery;
class SqliteSelect;

// Statements through QSqlQuery: SQLite, and PostgreSQL through psqlODBC. An
// insert or update is kept prepared: the same text run again in the same
// session of the connection (one update per row of a walk) is only bound
// and executed. A statement that fails is not kept. On SQLite a select runs
// through SQLite's own library, kept prepared by the connection
// (SqliteSelect); elsewhere it is prepared afresh every time.
class QtSqlRunner : public StatementRunner
{
public:
    explicit QtSqlRunner(TADOConnection& connection);
    ~QtSqlRunner() override;

protected:
    std::unique_ptr<Snapshot> runOnPath(const RunnableStatement& statement) override;

private:
    std::unique_ptr<Snapshot> runSqliteSelect(SqliteSelect& select, const QString& text,
                                              const RunnableStatement& statement);
    void runExecute(const QString& text, const RunnableStatement& statement);
    void prepare(QSqlQuery& query, const QString& text);
    // Binds the values in order and runs the prepared statement.
    void bindAndExecute(QSqlQuery& query, const RunnableStatement& statement);
    // Throws the driver's text, after checking whether the server still answers.
    [[noreturn]] void fail(QSqlQuery& query, bool whilePreparing = false);
    [[noreturn]] void failWith(const QSqlError& error, bool whilePreparing, const QString& odbcSqlState = QString());

    std::unique_ptr<QSqlQuery> m_kept;
    QString m_keptText;
    quint64 m_keptSession = 0;
};
