#pragma once

#include "CatalogueFixture.h"

#include <QString>

#include <memory>

// The catalogue on the throw-away SQL Server-compatible server that the
// integration tests start (scripts/sqlserver-test-server.sh). The server's
// folder comes from VELMORA_TEST_SQLSERVER_DIR (its port is in DIR/port);
// the test server script from VELMORA_SQLSERVER_TEST_SERVER.
//
// Constructing one empties every catalogue table, so each test starts from
// the bare schema. The fixtures' own connection, one for the whole test
// process, is the sysadmin login velmora_admin; settings() are those the program connects with: the
// deployment value "sqlserver://LOGIN@127.0.0.1:PORT", which goes through
// QODBC, FreeTDS and the program's own connection string.
class SqlServerCatalogue : public CatalogueFixture
{
public:
    explicit SqlServerCatalogue(const QString& login = QStringLiteral("velmora"));
    ~SqlServerCatalogue() override;

    ConnectionSettings settings() const override;
    QString deploymentValue() const;

    // Empties every catalogue table and restarts the identity columns.
    void reset();
    // Opens the fixture's own connection again, after the server was restarted.
    void reconnect();

    // The one line a suite skips itself with when the test server script is
    // missing; empty when it is there.
    static QString missingServerReason();
    static int port();
    static QString serverFolder();
    // The server collation the folder's server was created with.
    static QString collation();
    static QString deploymentValue(const QString& login);
    // Runs scripts/sqlserver-test-server.sh COMMAND (halt, resume) on the
    // server's folder; false, with the script's output as a warning, on failure.
    static bool serverCommand(const QString& script, const QString& command);

protected:
    // Through WideOdbcStatement, as the program's query objects on SQL Server:
    // Qt's ODBC driver cannot bind Chinese on FreeTDS.
    QList<QVariantList> runStatement(const QString& statement, const QVariantList& values) override;

private:
    static const QString kConnectionName;
    // The fixtures' connection, opened when it is not.
    static QSqlDatabase ownDatabase();
    // Lives as long as the fixtures' connection's current session.
    static std::shared_ptr<int>& session();

    QString m_login;
};
