// The SQL Server test catalogue itself: the schema, its upgrade steps and the
// grants loaded as a deployment loads them, the server's collation as asked,
// the program's login reaching it through the program's own path, a fixture
// that starts every test from empty tables with fresh identity columns, and
// the history trigger of the upgrade at work.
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
    void historyKeepsChanges();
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

// The history trigger (upgrade step UsersMHistory) on this server: a
// correction and a removal by the program's login each leave the old row,
// Chinese and all, in UsersMHistory.
void TestSqlServerCatalogue::historyKeepsChanges()
{
    SqlServerCatalogue catalogue;
    catalogue.exec("insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Remark) values (?, '', ?, ?, ?, ?)",
                   {"M", "新浪 𠮷", "http://www.sina.com.cn", "门户", "不推荐"});
    const qlonglong row = catalogue.scalar("select UsersMID from UsersM").toLongLong();

    TADOConnection connection(catalogue.settings());
    TADOQuery query(connection, "ADOQuery2");
    query.setStatement({"update UsersM set UserNetName=:UserNetName,UserNetRuL=:UserNetRuL,Calling=:Calling "
                        "where UserID=:UserID and UsersMID=:UsersMID"});
    query.setParameter("UserNetName", "新浪网 😀");
    query.setParameter("UserNetRuL", "www.sina.com.cn");
    query.setParameter("Calling", "新闻");
    query.setParameter("UserID", "M");
    query.setParameter("UsersMID", row);
    query.execute();
    query.setStatement({"delete from UsersM where UserID=:UserID and UsersMID=:UsersMID"});
    query.setParameter("UserID", "M");
    query.setParameter("UsersMID", row);
    query.execute();

    QCOMPARE(catalogue.scalar("select count(*) from UsersM").toInt(), 0);
    const auto history = catalogue.rows("select Action, UserNetName, UserNetRuL, ChangedBy from UsersMHistory order by UsersMHistoryID");
    QCOMPARE(history.size(), 2);
    QCOMPARE(history[0][0].toString(), QString("update"));
    QCOMPARE(history[0][1].toString(), QString("新浪 𠮷"));
    QCOMPARE(history[1][0].toString(), QString("delete"));
    QCOMPARE(history[1][1].toString(), QString("新浪网 😀"));
    QCOMPARE(history[1][2].toString(), QString("www.sina.com.cn"));
    QCOMPARE(history[1][3].toString(), QString("velmora"));
}

QTEST_MAIN(TestSqlServerCatalogue)
#include "test_sqlserver_catalogue.moc"
