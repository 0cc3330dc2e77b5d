// The SQL Server test catalogue itself: the schema and grants loaded as a
// deployment loads them, the server's collation as asked, the program's
// login reaching it through the program's own path, and a fixture that
// starts every test from empty tables with fresh identity columns.
#include "CatalogueLocation.h"
#include "Dialect.h"
#include "SqlServerCatalogue.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QtTest>

class TestSqlServerCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void serverAsCreated();
    void programLoginRunsStatements();
    void resetRestartsIdentities();
};

void TestSqlServerCatalogue::initTestCase()
{
    const QString missing = SqlServerCatalogue::missingServerReason();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
}

void TestSqlServerCatalogue::serverAsCreated()
{
    SqlServerCatalogue catalogue;
    QVERIFY(catalogue.scalar("select @@version").toString().contains("Babelfish"));
    QCOMPARE(catalogue.scalar("select serverproperty('Collation')").toString().toLower(),
             SqlServerCatalogue::collation());
    for (const char* table : {"Net", "UsersM", "NetType", "BigType", "GG", "LoadInfo", "LeaveWord", "Edition"})
        QCOMPARE(catalogue.scalar(QStringLiteral("select count(*) from %1").arg(table)).toInt(), 0);
    QCOMPARE(catalogue.scalar("select count(*) from sys.database_principals where name in "
                              "('velmora', 'velmora_keeper', 'velmora_program', 'velmora_upkeep')").toInt(), 4);
}

void TestSqlServerCatalogue::programLoginRunsStatements()
{
    SqlServerCatalogue catalogue;
    catalogue.addSite("Example", "http://www.example.com", "Group", "Category", 3, 4);

    TADOConnection connection(catalogue.settings());
    installDialect(connection);
    QCOMPARE(connection.driverName(), QString("QODBC"));
    TADOQuery query(connection, "ADOQuery1");
    query.setStatement({"select Top 7 * from Net order by UserCount Desc"});
    query.open();
    QCOMPARE(query.recordCount(), 1);
    QCOMPARE(query.fieldAsText("NetAddress"), QString("http://www.example.com"));
    QCOMPARE(query.fieldAsInteger("SumCount"), 4);
}

void TestSqlServerCatalogue::resetRestartsIdentities()
{
    {
        SqlServerCatalogue catalogue;
        catalogue.addSite("a", "a.example");
        catalogue.addSite("b", "b.example");
    }
    SqlServerCatalogue catalogue;
    QCOMPARE(catalogue.addSite("c", "c.example"), 1);
}

QTEST_MAIN(TestSqlServerCatalogue)
#include "test_sqlserver_catalogue.moc"
