#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

class Snapshot;

// One prepared statement on an open QODBC connection, run through ODBC
// directly: every text value is bound as UTF-16 (SQL_C_WCHAR into
// SQL_WVARCHAR, so it reaches SQL Server as nvarchar) and every text cell is
// read as UTF-16, whatever the server's code page. Qt's ODBC driver binds
// narrow text on FreeTDS, which the client converts to the server's code page
// and so cannot carry Chinese to a Latin-1 server, nor anything outside GBK
// to a Chinese one.
//
// The statement lives in one session of the connection, named by a token
// that the connection drops when the session ends: the driver frees the
// statement with the session, so a statement whose token has expired is
// never freed again (nor used: its owner prepares a new one).
class WideOdbcStatement
{
public:
    // Prepares the text ("?" markers); throws Failure with the driver's text.
    WideOdbcStatement(const QSqlDatabase& database, std::weak_ptr<const void> session, const QString& text);
    ~WideOdbcStatement();
    WideOdbcStatement(const WideOdbcStatement&) = delete;
    WideOdbcStatement& operator=(const WideOdbcStatement&) = delete;

    void setTimeout(int seconds);
    // Binds the values in order and runs the statement; throws Failure.
    void execute(const QVariantList& values);
    // The column names of the result the statement gave (empty: none).
    QStringList columnNames();
    // Reads every row of the result into the snapshot; throws Failure.
    void readAll(Snapshot& snapshot);
    // Ends the result so the statement can run again.
    void finish();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
