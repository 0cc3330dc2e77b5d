// The rights of the program's login on the SQL Server catalogue, loaded as a
// deployment loads catalogue/schema/grants-sqlserver.sql (on the test
// server without its DENY lines, which it does not support): the program's
// inserts are allowed, and everything the login must not do is refused by
// the server and changes nothing: what the DENY lines forbid (reading
// suggestions, deleting, altering the schema) as well as giving a column
// the program never gives, rewriting catalogue content and creating objects.
#include "IntegrationSupport.h"
#include "SqlServerCatalogue.h"

#include "Dialect.h"
#include "Failure.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace Integration;

using Bindings = QVariantMap;
Q_DECLARE_METATYPE(Bindings)

class TestSqlServerGrants : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void statements_data();
    void statements();

private:
    // The program's login, one session for every case: a refusal must leave
    // it usable.
    std::unique_ptr<TADOConnection> m_connection;
};

void TestSqlServerGrants::initTestCase()
{
    const QString missing = SqlServerCatalogue::missingServerReason();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_connection = std::make_unique<TADOConnection>(SqlServerCatalogue().settings());
    installDialect(*m_connection);
}

void TestSqlServerGrants::statements_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Bindings>("bindings");
    QTest::addColumn<bool>("allowed");

    const QDateTime now = QDateTime::currentDateTime();
    struct Case
    {
        const char* name;
        QStringList lines;
        Bindings bindings;
        bool allowed;
    };
    const QList<Case> cases{
        // The program's inserts, which name only the program's columns.
        {"start-up record insert", {"insert into LoadInfo(UseID,LoadTime) values(:UseID,:LoadTime)"}, {{"UseID", "M2"}, {"LoadTime", now}}, true},
        {"site insert",
         {"insert into UsersM(UserID,UserName,UserNetName,UserNetRuL,Calling,Writetime,Remark)",
          "values(:UserID,:UserName,:UserNetName,:UserNetRuL,:Calling,:Writetime,:Remark)"},
         {{"UserID", "M"}, {"UserName", ""}, {"UserNetName", "网易"}, {"UserNetRuL", "www.163.com"}, {"Calling", "门户"}, {"Writetime", now}, {"Remark", "不推荐"}},
         true},
        {"suggestion", {"insert into LeaveWord(one,two,UseID,OtherUseID,Remark) values(:one,:two,:UseID,:OtherUseID,:Remark)"}, {{"one", "a"}, {"two", ""}, {"useID", "M"}, {"OtherUseID", "系统"}, {"Remark", "等待回复"}}, true},
        {"tidy-up walk", {"select * from net order by NetID Desc"}, {}, true},
        // What the DENY lines forbid, refused without them.
        {"reading suggestions", {"select * from LeaveWord"}, {}, false},
        {"counting suggestions", {"select count(*) from LeaveWord"}, {}, false},
        {"deleting sites", {"delete from Net"}, {}, false},
        {"deleting a machine's list", {"delete from UsersM where UserID=:UserID"}, {{"UserID", "M"}}, false},
        {"deleting categories", {"delete from NetType"}, {}, false},
        {"deleting groups", {"delete from BigType"}, {}, false},
        {"deleting adverts", {"delete from GG"}, {}, false},
        {"deleting start-up records", {"delete from LoadInfo"}, {}, false},
        {"deleting suggestions", {"delete from LeaveWord"}, {}, false},
        {"deleting the version", {"delete from Edition"}, {}, false},
        {"altering a table", {"alter table Net add Extra int"}, {}, false},
        {"dropping a table", {"drop table Net"}, {}, false},
        {"creating a table", {"create table Extra(a int)"}, {}, false},
        {"creating a view", {"create view Extra as select NetID from Net"}, {}, false},
        {"truncating", {"truncate table UsersM"}, {}, false},
        // Columns the program never gives (grants-sqlserver.sql's triggers).
        {"presetting a visit count", {"insert into UsersM(UserID,UseCount) values(:UserID,:UseCount)"}, {{"UserID", "M"}, {"UseCount", 1000}}, false},
        {"dating a suggestion", {"insert into LeaveWord(one,UseID,LeaveTime) values(:one,:UseID,:LeaveTime)"}, {{"one", "x"}, {"UseID", "M"}, {"LeaveTime", now.addYears(-3)}}, false},
        {"numbering a suggestion", {"set identity_insert LeaveWord on", "insert into LeaveWord(LeaveWordID, one, UseID) values (1000, 'x', 'M')"}, {}, false},
        // Catalogue content the program never writes.
        {"tidy-up update", {"Update net set NetAddress=:NetAddress where NetID=:NetID"}, {{"NetAddress", "http://evil.example"}, {"NetID", 1}}, false},
        {"answering a suggestion", {"update LeaveWord set Remark=:Remark"}, {{"Remark", "已回复"}}, false},
        {"renaming a site", {"update Net set NetName=:NetName"}, {{"NetName", "x"}}, false},
        {"moving a site", {"update Net set BigType=:BigType, NetType=:NetType"}, {{"BigType", "x"}, {"NetType", "y"}}, false},
        {"rewriting a machine's address", {"update UsersM set UserNetRuL=:UserNetRuL"}, {{"UserNetRuL", "x"}}, false},
        {"taking another machine's rows", {"update UsersM set UserID=:UserID"}, {{"UserID", "M"}}, false},
        {"adding a site to the catalogue", {"insert into Net(NetName,NetAddress) values(:NetName,:NetAddress)"}, {{"NetName", "x"}, {"NetAddress", "y"}}, false},
        {"adding a category", {"insert into NetType(BigType,Type) values(:BigType,:Type)"}, {{"BigType", "x"}, {"Type", "y"}}, false},
        {"renaming a group", {"update BigType set BigType=:BigType"}, {{"BigType", "x"}}, false},
        {"adding an advert", {"insert into GG(GGName,GGURL) values(:GGName,:GGURL)"}, {{"GGName", "x"}, {"GGURL", "y"}}, false},
        {"announcing a version", {"update Edition set MaxEdition=:MaxEdition, Down=:Down"}, {{"MaxEdition", 9.0}, {"Down", "http://evil.example"}}, false},
    };
    for (const Case& c : cases)
        QTest::addRow("%s", c.name) << c.lines << c.bindings << c.allowed;
}

void TestSqlServerGrants::statements()
{
    QFETCH(QStringList, lines);
    QFETCH(Bindings, bindings);
    QFETCH(bool, allowed);

    SqlServerCatalogue catalogue;
    addSmallCatalogue(catalogue);
    catalogue.exec("insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Remark) "
                   "values ('M', '', '新浪', 'http://www.sina.com.cn', '门户', '不推荐')");
    catalogue.exec("insert into LoadInfo(UseID, LoadTime) values ('M', '2020-01-01 00:00:00')");
    catalogue.exec("insert into LeaveWord(one, two, UseID, OtherUseID, Remark) values (?, '', 'M', ?, ?)",
                   {"旧", "系统", "等待回复"});
    const Contents before = contents(catalogue);

    TADOConnection& connection = *m_connection;
    TADOQuery query(connection, QStringLiteral("ADOQuery2"));
    query.setStatement(lines);
    for (auto it = bindings.cbegin(); it != bindings.cend(); ++it)
        query.setParameter(it.key(), it.value());
    QString refusal;
    const QString verb = lines.first().section(QLatin1Char(' '), 0, 0).toLower();
    if (QStringList{"select", "insert", "update", "delete"}.contains(verb)) {
        try {
            if (verb == QLatin1String("select"))
                query.open();
            else
                query.execute();
        } catch (const Failure& failure) {
            refusal = failure.text();
        }
    } else {
        connection.open();
        QSqlQuery direct(connection.database());
        direct.setForwardOnly(true);
        if (!direct.exec(lines.join(QLatin1Char('\n'))))
            refusal = direct.lastError().text();
    }

    if (allowed) {
        QCOMPARE(refusal, QString());
    } else {
        qInfo("%s", qPrintable(refusal));
        QVERIFY2(refusal.contains("permission denied") || refusal.contains("must be owner") ||
                     refusal.contains("only the program's columns"),
                 qPrintable(refusal));
        QVERIFY(contents(catalogue) == before);
        // The refusal leaves the connection usable.
        query.setStatement({"select * from Net"});
        query.open();
        QCOMPARE(query.recordCount(), 4);
    }
}

QTEST_MAIN(TestSqlServerGrants)
#include "test_sqlserver_grants.moc"
