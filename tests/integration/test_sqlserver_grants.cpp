// The rights of the program's login on the SQL Server catalogue, loaded as a
// deployment loads catalogue/schema/grants-sqlserver.sql (on the test
// server without its DENY lines, which it does not support): every
// statement of the program is allowed, and everything the login must not do
// is refused by the server and changes nothing: what the DENY lines forbid
// (reading suggestions and the history, deleting, altering the schema) as
// well as giving a column the program never gives, rewriting catalogue
// content and creating objects.
#include "IntegrationSupport.h"
#include "ProgramStatementSamples.h"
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

using ProgramStatements::Bindings;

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
    QList<Case> cases;
    // Every statement of the program but the maintainer's tidy-up, refused below.
    for (const ProgramStatements::Statement& statement : ProgramStatements::all(now, ServerKind::SqlServer))
        if (QLatin1String(statement.name) != QLatin1String("tidy-up update"))
            cases.append({statement.name, statement.lines, statement.bindings, true});
    cases += QList<Case>{
        {"correcting a site of the list", {"update UsersM set UserNetName=:UserNetName,UserNetRuL=:UserNetRuL,Calling=:Calling where UserID=:UserID and UsersMID=:UsersMID"}, {{"UserNetName", "新浪网"}, {"UserNetRuL", "www.sina.com.cn"}, {"Calling", "新闻"}, {"UserID", "M"}, {"UsersMID", 1}}, true},
        {"removing a site of the list", {"delete from UsersM where UserID=:UserID and UsersMID=:UsersMID"}, {{"UserID", "M"}, {"UsersMID", 1}}, true},
        // What the DENY lines forbid, refused without them.
        {"reading suggestions", {"select * from LeaveWord"}, {}, false},
        {"counting suggestions", {"select count(*) from LeaveWord"}, {}, false},
        {"deleting sites", {"delete from Net"}, {}, false},
        {"deleting categories", {"delete from NetType"}, {}, false},
        {"deleting groups", {"delete from BigType"}, {}, false},
        {"deleting adverts", {"delete from GG"}, {}, false},
        {"deleting start-up records", {"delete from LoadInfo"}, {}, false},
        {"deleting suggestions", {"delete from LeaveWord"}, {}, false},
        {"deleting the version", {"delete from Edition"}, {}, false},
        {"reading the history", {"select * from UsersMHistory"}, {}, false},
        {"forging the history", {"insert into UsersMHistory(Action,UserID) values(:Action,:UserID)"}, {{"Action", "delete"}, {"UserID", "M"}}, false},
        {"rewriting the history", {"update UsersMHistory set UserNetRuL=:UserNetRuL"}, {{"UserNetRuL", "x"}}, false},
        {"emptying the history", {"delete from UsersMHistory"}, {}, false},
        {"taking another machine's rows", {"update UsersM set UserID=:UserID"}, {{"UserID", "M2"}}, false},
        {"altering a table", {"alter table Net add Extra int"}, {}, false},
        {"dropping a table", {"drop table Net"}, {}, false},
        {"creating a table", {"create table Extra(a int)"}, {}, false},
        {"creating a view", {"create view Extra as select NetID from Net"}, {}, false},
        {"truncating", {"truncate table UsersM"}, {}, false},
        {"truncating the history", {"truncate table UsersMHistory"}, {}, false},
        {"dropping the history trigger", {"drop trigger UsersM_Archive"}, {}, false},
        {"turning the history trigger off", {"alter table UsersM disable trigger UsersM_Archive"}, {}, false},
        {"dropping the insert trigger", {"drop trigger UsersM_ProgramColumns"}, {}, false},
        // Columns the program never gives (upgrade step ProgramInsertColumns).
        {"presetting a visit count", {"insert into UsersM(UserID,UseCount) values(:UserID,:UseCount)"}, {{"UserID", "M"}, {"UseCount", 1000}}, false},
        {"dating a suggestion", {"insert into LeaveWord(one,UseID,LeaveTime) values(:one,:UseID,:LeaveTime)"}, {{"one", "x"}, {"UseID", "M"}, {"LeaveTime", now.addYears(-3)}}, false},
        {"answering its own suggestion", {"insert into LeaveWord(one,UseID,Answer) values(:one,:UseID,:Answer)"}, {{"one", "x"}, {"UseID", "M"}, {"Answer", "已回复"}}, false},
        {"numbering a suggestion", {"set identity_insert LeaveWord on", "insert into LeaveWord(LeaveWordID, one, UseID) values (1000, 'x', 'M')"}, {}, false},
        {"renumbering a row", {"update UsersM set UsersMID=:UsersMID"}, {{"UsersMID", 99}}, false},
        // Catalogue content the program never writes.
        {"tidy-up update", {"Update net set NetAddress=:NetAddress where NetID=:NetID"}, {{"NetAddress", "http://evil.example"}, {"NetID", 1}}, false},
        {"answering a suggestion", {"update LeaveWord set Remark=:Remark"}, {{"Remark", "已回复"}}, false},
        {"renaming a site", {"update Net set NetName=:NetName"}, {{"NetName", "x"}}, false},
        {"moving a site", {"update Net set BigType=:BigType, NetType=:NetType"}, {{"BigType", "x"}, {"NetType", "y"}}, false},
        {"adding a site to the catalogue", {"insert into Net(NetName,NetAddress) values(:NetName,:NetAddress)"}, {{"NetName", "x"}, {"NetAddress", "y"}}, false},
        {"adding a category", {"insert into NetType(BigType,Type) values(:BigType,:Type)"}, {{"BigType", "x"}, {"Type", "y"}}, false},
        {"renaming a group", {"update BigType set BigType=:BigType"}, {{"BigType", "x"}}, false},
        {"adding an advert", {"insert into GG(GGName,GGURL) values(:GGName,:GGURL)"}, {{"GGName", "x"}, {"GGURL", "y"}}, false},
        {"announcing a version", {"update Edition set MaxEdition=:MaxEdition, Down=:Down"}, {{"MaxEdition", 9.0}, {"Down", "http://evil.example"}}, false},
        {"setting a counter", {"update NetType set N_Count=:N_Count, BigType=:BigType"}, {{"N_Count", 0}, {"BigType", "x"}}, false},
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
    if (QStringList{"select", "insert", "update", "delete", "exec"}.contains(verb)) {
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
                     refusal.contains("only the program columns") || refusal.contains("can only be updated to DEFAULT"),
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
