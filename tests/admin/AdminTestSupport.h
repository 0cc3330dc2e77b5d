#pragma once

// Runs velmora-admin as a process, the way a maintainer does, against a
// catalogue of the test's own: an SQLite file, the PostgreSQL test server or,
// when VELMORA_TEST_SQLSERVER_DIR names one (the suite's "_sqlserver_"
// runs, tests/admin/CMakeLists.txt), the SQL Server test server.
#include "CatalogueFixture.h"
#include "CatalogueLocation.h"
#include "PostgresCatalogue.h"
#include "SqlServerCatalogue.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>
#include <unistd.h>

namespace Admin {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
    bool ok() const { return exitCode == 0; }
};

inline const QString kPassword = QStringLiteral("plumbax");

// Runs the program without a controlling terminal, with the maintainer's
// password in the environment (none when password is null), in the machine's
// time zone or the one named (TZ).
inline Run runAdmin(const QStringList& arguments, const QString& password = kPassword, int timeoutMs = 120000,
                    const QString& timeZone = QString())
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!timeZone.isEmpty())
        environment.insert(QStringLiteral("TZ"), timeZone);
    environment.remove(QStringLiteral("VELMORA_ADMIN_PASSWORD"));
    if (!password.isNull())
        environment.insert(QStringLiteral("VELMORA_ADMIN_PASSWORD"), password);
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(QStringLiteral(VELMORA_ADMIN_BINARY), arguments);
    process.closeWriteChannel();
    Run run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("velmora-admin did not finish");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Whether this run of the suite is on a SQL Server test server (and only there).
inline bool sqlServerRun()
{
    return !qEnvironmentVariableIsEmpty("VELMORA_TEST_SQLSERVER_DIR");
}

// The catalogue kinds every data-driven case runs on: SQLite and PostgreSQL,
// or, in a SQL Server run, that server alone.
inline QStringList servers()
{
    if (sqlServerRun())
        return {QStringLiteral("sqlserver")};
    return {QStringLiteral("sqlite"), QStringLiteral("postgresql")};
}

// The servers of the cases that need a server with logins and rights.
inline QStringList loginServers()
{
    if (sqlServerRun())
        return {QStringLiteral("sqlserver")};
    return {QStringLiteral("postgresql")};
}

// A data table with one column, "server", and a row for each of these servers.
inline void addServers(const QStringList& kinds = servers())
{
    QTest::addColumn<QString>("server");
    for (const QString& server : kinds)
        QTest::newRow(qPrintable(server)) << server;
}

inline bool postgresAvailable()
{
    return !qEnvironmentVariableIsEmpty("VELMORA_TEST_PG_DIR") || !qEnvironmentVariableIsEmpty("VELMORA_TEST_PG_PORT");
}

// One empty catalogue of a kind, with the owner's connection for fixture
// rows and the values velmora-admin is given.
class Catalogue
{
public:
    explicit Catalogue(const QString& server)
    {
        if (server == QLatin1String("sqlite")) {
            auto sqlite = std::make_unique<SqliteCatalogue>();
            m_value = QStringLiteral("sqlite:") + sqlite->path();
            m_fixture = std::move(sqlite);
        } else if (server == QLatin1String("sqlserver")) {
            auto sqlServer = std::make_unique<SqlServerCatalogue>(QStringLiteral("velmora_keeper"));
            m_value = SqlServerCatalogue::deploymentValue(QStringLiteral("velmora_keeper"));
            m_programValue = SqlServerCatalogue::deploymentValue(QStringLiteral("velmora"));
            m_ownerValue = SqlServerCatalogue::deploymentValue(QStringLiteral("velmora_admin"));
            m_fixture = std::move(sqlServer);
        } else {
            auto pg = std::make_unique<PostgresCatalogue>();
            pg->exec(QStringLiteral("delete from LinkCheck"));
            m_value = PostgresCatalogue::deploymentValue(PostgresCatalogue::Kind::Native, QStringLiteral("velmora_keeper"));
            m_programValue = PostgresCatalogue::deploymentValue(PostgresCatalogue::Kind::Native);
            m_ownerValue = PostgresCatalogue::deploymentValue(PostgresCatalogue::Kind::Native, QStringLiteral("velmora_admin"));
            m_fixture = std::move(pg);
        }
    }

    CatalogueFixture& db() { return *m_fixture; }
    // The maintainer's --catalogue value.
    QString value() const { return m_value; }
    // The program's own login (servers only).
    QString programValue() const { return m_programValue; }
    // The login that owns the tables and runs init and upgrade (servers only).
    QString ownerValue() const { return m_ownerValue; }

    Run run(const QStringList& arguments)
    {
        return runAdmin(QStringList{QStringLiteral("--catalogue"), m_value} + arguments);
    }

    // The rows of a select, each row's cells joined by " | ", in the given order.
    QStringList table(const QString& select)
    {
        QStringList rows;
        for (const QVariantList& row : db().rows(select))
            rows << rowText(row);
        return rows;
    }

private:
    std::unique_ptr<CatalogueFixture> m_fixture;
    QString m_value;
    QString m_programValue;
    QString m_ownerValue;
};

// Empties the SQL Server database "Net" as a sysadmin: its tables (with
// their triggers) and procedures. The logins, users and roles stay, as they
// would on a server that held an older catalogue.
inline void dropSqlServerCatalogue()
{
    {
        QSqlDatabase owner = addDatabase(QStringLiteral("sqlserver-drop"),
                                         CatalogueLocation::parse(SqlServerCatalogue::deploymentValue(QStringLiteral("velmora_admin"))).settings);
        QVERIFY2(owner.open(), qPrintable(owner.lastError().text()));
        QStringList statements{QStringLiteral("if object_id('dbo.UsersM_Restore', 'P') is not null drop procedure dbo.UsersM_Restore")};
        for (const char* table : {"Net", "UsersM", "UsersMHistory", "NetType", "BigType", "GG", "LoadInfo", "LeaveWord", "Edition", "LinkCheck",
                                  "Installations"})
            statements << QStringLiteral("if object_id('dbo.%1', 'U') is not null drop table dbo.%1").arg(QLatin1String(table));
        for (const QString& statement : statements) {
            QSqlQuery q(owner);
            q.setForwardOnly(true);
            QVERIFY2(q.exec(statement), qPrintable(statement + QStringLiteral(": ") + q.lastError().text()));
        }
        owner.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("sqlserver-drop"));
}

// Runs a T-SQL script (batches ended by "go") with tsql as a login on the
// SQL Server test server, the way the README's recipe does; the messages of
// every error of severity 11 or more, empty when there was none.
inline QString tsqlErrors(const QString& script, const QString& login = QStringLiteral("velmora_admin"))
{
    QProcess tsql;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TDSVER"), QStringLiteral("7.4"));
    tsql.setProcessEnvironment(environment);
    tsql.start(QStringLiteral("tsql"), {QStringLiteral("-H"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                        QString::number(SqlServerCatalogue::port()), QStringLiteral("-U"), login,
                                        QStringLiteral("-P"), kPassword, QStringLiteral("-D"), QStringLiteral("Net"),
                                        QStringLiteral("-o"), QStringLiteral("q")});
    tsql.write(script.toUtf8() + "\ngo\n");
    tsql.closeWriteChannel();
    if (!tsql.waitForFinished(120000))
        return QStringLiteral("tsql did not finish");
    const QString errors = QString::fromUtf8(tsql.readAllStandardError());
    static const QRegularExpression severe(QStringLiteral(R"(^Msg \d+ \(severity (1[1-9]|2\d)[^\n]*\n[^\n]*)"),
                                           QRegularExpression::MultilineOption);
    QStringList found;
    for (auto it = severe.globalMatch(errors); it.hasNext();)
        found << it.next().captured(0);
    if (tsql.exitCode() != 0)
        found << QStringLiteral("tsql exit %1: %2").arg(tsql.exitCode()).arg(errors);
    return found.join(QLatin1Char('\n'));
}

// Skips a server row of a data-driven case when its test server is not set up.
#define ADMIN_REQUIRE_SERVER(server)                                                                                   \
    do {                                                                                                               \
        if ((server) == QLatin1String("sqlserver")) {                                                                  \
            if (!SqlServerCatalogue::missingServerReason().isEmpty())                                                  \
                QSKIP(qPrintable(SqlServerCatalogue::missingServerReason()));                                          \
        } else if ((server) != QLatin1String("sqlite") && !Admin::postgresAvailable())                                \
            QSKIP("no PostgreSQL test server");                                                                        \
    } while (false)

// Skips a case that runs on SQLite or PostgreSQL alone in a SQL Server run
// (the suite's default run has it).
#define ADMIN_NOT_IN_SQLSERVER_RUN()                                                                                   \
    do {                                                                                                               \
        if (Admin::sqlServerRun())                                                                                     \
            QSKIP("runs in the suite's SQLite and PostgreSQL run");                                                    \
    } while (false)

} // namespace Admin
