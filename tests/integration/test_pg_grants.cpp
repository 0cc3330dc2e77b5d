// The program's login on PostgreSQL, through the program's own query object
// over both drivers: every statement the program runs is allowed; deleting,
// dropping, reading suggestions, rewriting catalogue content and anything
// else is refused by the server, and a refused statement changes nothing.
// The login may neither reach the server's other databases nor create large
// objects, and it holds a connection limit that keeps room for the owner.
#include "IntegrationSupport.h"

#include "Dialect.h"
#include "GrantCases.h"
#include "Failure.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace Integration;

Q_DECLARE_METATYPE(Bindings)

class TestGrants : public QObject
{
    Q_OBJECT

private slots:
    void statements_data();
    void statements();
    void otherDatabasesRefused_data();
    void otherDatabasesRefused();
    void connectionLimitKeepsRoomForTheOwner();
};

void TestGrants::statements_data()
{
    addDriverColumn();
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Bindings>("bindings");
    QTest::addColumn<bool>("allowed");
    for (const QString& driver : drivers())
        for (const GrantCase& c : grantCases(ServerKind::Postgresql))
            QTest::addRow("%s %s", qPrintable(driver), c.name) << driver << c.lines << c.bindings << c.allowed;
}

void TestGrants::statements()
{
    QFETCH(QString, driver);
    QFETCH(QStringList, lines);
    QFETCH(Bindings, bindings);
    QFETCH(bool, allowed);

    PostgresCatalogue catalogue(PostgresCatalogue::kindOf(driver));
    addGrantCatalogue(catalogue);
    const Contents before = contents(catalogue);

    TADOConnection connection(catalogue.settings());
    installDialect(connection);
    TADOQuery query(connection, QStringLiteral("ADOQuery2"));
    const QString refusal = refusalOf(connection, query, lines, bindings);

    if (allowed) {
        QCOMPARE(refusal, QString());
    } else {
        QVERIFY2(isRefusalOfRights(refusal), qPrintable(refusal));
        QVERIFY(contents(catalogue) == before);
        // The refusal leaves the connection usable.
        query.setStatement({"select * from Net"});
        query.open();
        QCOMPARE(query.recordCount(), 4);
    }
}

void TestGrants::otherDatabasesRefused_data()
{
    QTest::addColumn<QString>("database");
    QTest::newRow("postgres") << "postgres";
    QTest::newRow("template1") << "template1";
}

void TestGrants::otherDatabasesRefused()
{
    QFETCH(QString, database);
    ConnectionSettings s = PostgresCatalogue().settings();
    s.databaseName = database;
    QString refusal;
    {
        QSqlDatabase db = addDatabase(QStringLiteral("other-database"), s);
        if (!db.open())
            refusal = db.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other-database"));
    QVERIFY2(refusal.contains(QStringLiteral("permission denied for database \"%1\"").arg(database)), qPrintable(refusal));
}

// The limit that grants-postgresql.sql gives the program's login: the
// server's connections less the superuser's reserve less ten. What such a
// limit does is shown on a login of the test's own, limited to one session,
// so that sessions of other suites do not count: its second session is
// refused while the owner still connects.
void TestGrants::connectionLimitKeepsRoomForTheOwner()
{
    PostgresCatalogue catalogue;
    QCOMPARE(catalogue.scalar("select rolconnlimit from pg_roles where rolname = 'velmora'").toInt(),
             catalogue.scalar("select current_setting('max_connections')::int - "
                              "current_setting('superuser_reserved_connections')::int - 10").toInt());

    ConnectionSettings ownerSettings = catalogue.settings();
    ownerSettings.userName = QStringLiteral("velmora_admin");
    // Role statements are not prepared, so they go through an owner's connection of the test's own.
    QSqlDatabase owner = addDatabase(QStringLiteral("limit-owner"), ownerSettings);
    QVERIFY2(owner.open(), qPrintable(owner.lastError().text()));
    auto ownerRun = [&](const QString& statement) {
        QSqlQuery query(owner);
        QVERIFY2(query.exec(statement), qPrintable(statement + ": " + query.lastError().text()));
    };
    ownerRun("drop role if exists velmora_limited");
    ownerRun("create role velmora_limited login password 'plumbax' connection limit 1 in role velmora_program");
    auto dropRole = qScopeGuard([&] {
        for (const QString& name : {QStringLiteral("limit-first"), QStringLiteral("limit-second")}) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
        ownerRun("drop role if exists velmora_limited");
    });

    ConnectionSettings limited = catalogue.settings();
    limited.userName = QStringLiteral("velmora_limited");
    limited.password = QStringLiteral("plumbax");
    QStringList refusals;
    for (const QString& name : {QStringLiteral("limit-first"), QStringLiteral("limit-second")}) {
        QSqlDatabase db = addDatabase(name, limited);
        if (!db.open())
            refusals << db.lastError().text();
    }
    QCOMPARE(refusals.size(), 1);
    QVERIFY2(refusals[0].contains("too many connections for role \"velmora_limited\""), qPrintable(refusals[0]));
    {
        QSqlDatabase another = addDatabase(QStringLiteral("limit-owner-again"), ownerSettings);
        QVERIFY2(another.open(), qPrintable(another.lastError().text()));
        another.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("limit-owner-again"));
}

QTEST_MAIN(TestGrants)
#include "test_pg_grants.moc"
