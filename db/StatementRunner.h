#pragma once

#include "Failure.h"
#include "Snapshot.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

class TADOConnection;

// One statement as a runner takes it.
struct RunnableStatement
{
    QString text;            // as written, ":Name" markers and all
    QStringList markerNames; // one per marker, in order
    QString positionalText; // "?" where the values go
    QString numberedText;   // "$1", "$2" ... where the values go (PostgreSQL's native path)
    QVariantList values;    // in marker order
    bool readResult = false; // a select: its rows are returned
    int timeoutSeconds = 0;  // how long it may run; 0: no limit of the program's own
};

// Runs statements on the connection along one of its statement paths:
//   QtSqlRunner     QSqlQuery, for SQLite and PostgreSQL through psqlODBC
//   PostgresRunner  libpq (PostgresStatement), for PostgreSQL's native driver
//   WideOdbcRunner  ODBC with Unicode binding (WideOdbcStatement), for SQL Server
//   ServiceRunner   the catalogue service (ServiceSession), for a catalogue behind one
// The path is chosen once, from the connection's settings. Every path
// refuses a text holding NUL, opens the connection when it is closed, and
// throws Failure with the driver's text and the failure's kind, after
// checking whether the connection was lost; the caller puts its own name
// in front of the text.
class StatementRunner
{
public:
    virtual ~StatementRunner();
    StatementRunner(const StatementRunner&) = delete;
    StatementRunner& operator=(const StatementRunner&) = delete;

    // The runner of the connection's statement path.
    static std::unique_ptr<StatementRunner> forConnection(TADOConnection& connection);

    // The rows of a select (readResult), else null.
    std::unique_ptr<Snapshot> run(const RunnableStatement& statement);

    // Statements in order, stopping at the first that fails: the rows (or
    // null) of each that ran, and the failure that stopped them.
    struct Ran
    {
        std::vector<std::unique_ptr<Snapshot>> rows;
        std::optional<Failure> failure;
    };
    virtual Ran runAll(const std::vector<RunnableStatement>& statements);

protected:
    explicit StatementRunner(TADOConnection& connection) : m_connection(connection) {}
    virtual std::unique_ptr<Snapshot> runOnPath(const RunnableStatement& statement) = 0;

    TADOConnection& m_connection;
};
