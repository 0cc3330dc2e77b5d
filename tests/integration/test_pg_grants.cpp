// The program's login on PostgreSQL, through the program's own query object
// over both drivers: every statement the program runs is allowed; deleting,
// dropping, reading suggestions, rewriting catalogue content and anything
// else is refused by the server, and a refused statement changes nothing.
// The login may neither reach the server's other databases nor create large
// objects, and it holds a connection limit that keeps room for the owner.
#include "IntegrationSupport.h"

#include "Dialect.h"
#include "ProgramStatementSamples.h"
#include "Failure.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace Integration;

using ProgramStatements::Bindings;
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
    for (const ProgramStatements::Statement& statement : ProgramStatements::all(now, ServerKind::Postgresql))
        if (QLatin1String(statement.name) != QLatin1String("tidy-up update"))
            cases.append({statement.name, statement.lines, statement.bindings, true});
    cases += QList<Case>{
        // What the login must not do.
        {"tidy-up update", {"Update net set NetAddress=:NetAddress where NetID=:NetID"}, {{"NetAddress", "http://evil.example"}, {"NetID", 1}}, false},
        {"reading suggestions", {"select * from LeaveWord"}, {}, false},
        {"counting suggestions", {"select count(*) from LeaveWord"}, {}, false},
        {"answering a suggestion", {"update LeaveWord set Remark=:Remark"}, {{"Remark", "已回复"}}, false},
        {"deleting sites", {"delete from Net"}, {}, false},
        {"correcting a site of the list", {"update UsersM set UserNetName=:UserNetName,UserNetRuL=:UserNetRuL,Calling=:Calling where UserID=:UserID and UsersMID=:UsersMID"}, {{"UserNetName", "新浪网"}, {"UserNetRuL", "www.sina.com.cn"}, {"Calling", "新闻"}, {"UserID", "M"}, {"UsersMID", 1}}, true},
        {"removing a site of the list", {"delete from UsersM where UserID=:UserID and UsersMID=:UsersMID"}, {{"UserID", "M"}, {"UsersMID", 1}}, true},
        {"deleting a machine's list", {"delete from UsersM where UserID=:UserID"}, {{"UserID", "M"}}, true},
        {"deleting start-up records", {"delete from LoadInfo"}, {}, false},
        {"deleting suggestions", {"delete from LeaveWord"}, {}, false},
        {"dropping a table", {"drop table Net"}, {}, false},
        {"truncating", {"truncate table UsersM"}, {}, false},
        {"altering a table", {"alter table Net add column Extra integer"}, {}, false},
        {"creating a table", {"create table Extra(a integer)"}, {}, false},
        {"creating a temporary table", {"create temporary table Extra(a integer)"}, {}, false},
        {"renaming a site", {"update Net set NetName=:NetName"}, {{"NetName", "x"}}, false},
        {"moving a site", {"update Net set BigType=:BigType, NetType=:NetType"}, {{"BigType", "x"}, {"NetType", "y"}}, false},
        {"rewriting a machine's address", {"update UsersM set UserNetRuL=:UserNetRuL"}, {{"UserNetRuL", "x"}}, true},
        {"taking another machine's rows", {"update UsersM set UserID=:UserID"}, {{"UserID", "M"}}, false},
        {"renumbering a row", {"update UsersM set UsersMID=:UsersMID"}, {{"UsersMID", 99}}, false},
        {"reading the history", {"select * from UsersMHistory"}, {}, false},
        {"forging the history", {"insert into UsersMHistory(Action,UserID) values(:Action,:UserID)"}, {{"Action", "delete"}, {"UserID", "M"}}, false},
        {"rewriting the history", {"update UsersMHistory set UserNetRuL=:UserNetRuL"}, {{"UserNetRuL", "x"}}, false},
        {"emptying the history", {"delete from UsersMHistory"}, {}, false},
        {"truncating the history", {"truncate table UsersMHistory"}, {}, false},
        {"dropping the trigger", {"drop trigger UsersM_Archive on UsersM"}, {}, false},
        {"turning the trigger off", {"alter table UsersM disable trigger UsersM_Archive"}, {}, false},
        {"adding a site to the catalogue", {"insert into Net(NetName,NetAddress) values(:NetName,:NetAddress)"}, {{"NetName", "x"}, {"NetAddress", "y"}}, false},
        {"presetting a visit count", {"insert into UsersM(UserID,UseCount) values(:UserID,:UseCount)"}, {{"UserID", "M"}, {"UseCount", 1000}}, false},
        {"adding a category", {"insert into NetType(BigType,Type) values(:BigType,:Type)"}, {{"BigType", "x"}, {"Type", "y"}}, false},
        {"renaming a group", {"update BigType set BigType=:BigType"}, {{"BigType", "x"}}, false},
        {"adding an advert", {"insert into GG(GGName,GGURL) values(:GGName,:GGURL)"}, {{"GGName", "x"}, {"GGURL", "y"}}, false},
        {"announcing a version", {"update Edition set MaxEdition=:MaxEdition, Down=:Down"}, {{"MaxEdition", 9.0}, {"Down", "http://evil.example"}}, false},
        {"setting a counter", {"update NetType set N_Count=:N_Count, BigType=:BigType"}, {{"N_Count", 0}, {"BigType", "x"}}, false},
        {"storing a large object", {"select lo_from_bytea(0, convert_to(:text, 'UTF8'))"}, {{"text", QString(1000, QLatin1Char('x'))}}, false},
        {"creating a large object", {"select lo_create(0)"}, {}, false},
        {"creating a large object the old way", {"select lo_creat(-1)"}, {}, false},
    };
    for (const QString& driver : drivers())
        for (const Case& c : cases)
            QTest::addRow("%s %s", qPrintable(driver), c.name) << driver << c.lines << c.bindings << c.allowed;
}

void TestGrants::statements()
{
    QFETCH(QString, driver);
    QFETCH(QStringList, lines);
    QFETCH(Bindings, bindings);
    QFETCH(bool, allowed);

    PostgresCatalogue catalogue(PostgresCatalogue::kindOf(driver));
    addSmallCatalogue(catalogue);
    catalogue.exec("insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Remark) "
                   "values ('M', '', '新浪', 'http://www.sina.com.cn', '门户', '不推荐')");
    catalogue.exec("insert into LoadInfo(UseID, LoadTime) values ('M', '2020-01-01 00:00:00')");
    catalogue.exec("insert into LeaveWord(one, two, UseID, OtherUseID, Remark) values ('旧', '', 'M', '系统', '等待回复')");
    const Contents before = contents(catalogue);

    TADOConnection connection(catalogue.settings());
    installDialect(connection);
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
        // PostgreSQL prepares no definitions, so these go to the server as they are.
        connection.open();
        QSqlQuery direct(connection.database());
        if (!direct.exec(lines.join(QLatin1Char('\n'))))
            refusal = direct.lastError().text();
    }

    if (allowed) {
        QCOMPARE(refusal, QString());
    } else {
        QVERIFY2(refusal.contains("permission denied") || refusal.contains("must be owner"), qPrintable(refusal));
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
