// The upgrade of a PostgreSQL catalogue made by the first version, on the
// test server, in a database of its own ("NetOld"): the maintainer's script
// run twice with psql and the program's upgrade module, in either order,
// keep every row, and the second run changes nothing. Afterwards, under the
// program's login, a correction and a removal land in UsersMHistory with the
// old values and the server's time in UTC whatever the session's zone, a
// visit leaves no history row, an over-long suggestion is refused, while the
// history, the machine key and the catalogue's addresses stay out of reach.
#include "IntegrationSupport.h"

#include "CatalogueSchema.h"
#include "CatalogueUpgrade.h"
#include "Failure.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using namespace Integration;

namespace {

// The database the upgrade tests build and rebuild. Each test that needs it drops and recreates
// it, and cleanupTestCase drops it once all tests end, so no test sees another's leftovers.
const QString kOldDatabase = QStringLiteral("NetOld");

// Reads the test server's socket folder from the file "socketdir" in the server folder; only
// superuser connections use it. A missing file stops the whole run with qFatal, because no test
// can set up its database without it.
QString serverSocket()
{
    QFile file(PostgresCatalogue::serverFolder() + QStringLiteral("/socketdir"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no socket folder of the test server");
    return QString::fromLocal8Bit(file.readAll()).trimmed();
}

// A connection of the test: the superuser over the server's socket, or a login over TCP.
QSqlDatabase openAs(const QString& name, const QString& login, const QString& database)
{
    // For the superuser the host is the socket folder path, which libpq treats as a Unix socket
    // directory because it begins with a slash. Every other login connects over TCP to the test
    // host with a password.
    ConnectionSettings s;
    s.server = ServerKind::Postgresql;
    s.driver = QStringLiteral("QPSQL");
    s.databaseName = database;
    s.port = PostgresCatalogue::port();
    s.userName = login;
    if (login == QLatin1String("postgres")) {
        s.hostName = serverSocket();
    } else {
        s.hostName = PostgresCatalogue::host();
        s.password = QStringLiteral("plumbax");
    }
    // A connection that cannot open ends the process rather than failing one test: nothing below
    // can be checked without it.
    QSqlDatabase db = addDatabase(name, s);
    if (!db.open())
        qFatal("%s to %s: %s", qPrintable(login), qPrintable(database), qPrintable(db.lastError().text()));
    return db;
}

// Runs a statement whose success the test depends on; any error aborts with the statement and the
// server's message.
void run(QSqlDatabase db, const QString& statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
}

// Reads each row as one string, its cells joined by " | " and NULL shown as "<null>", so whole
// results compare as string lists. For example, a count pair reads "4 | 4" and a boolean reads
// "true".
QStringList rows(QSqlDatabase db, const QString& statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
    QStringList result;
    while (query.next()) {
        QStringList cells;
        for (int c = 0; c < query.record().count(); ++c)
            cells << (query.isNull(c) ? QStringLiteral("<null>") : query.value(c).toString());
        result << cells.join(QStringLiteral(" | "));
    }
    return result;
}

// The superuser handle lives in its own block, so it is gone before removeDatabase releases the
// named connection. "with (force)" ends sessions still attached, so a test that left one open
// cannot block the drop.
void dropOldDatabase()
{
    {
        QSqlDatabase super = openAs(QStringLiteral("upgrade-super"), QStringLiteral("postgres"), QStringLiteral("postgres"));
        run(super, QStringLiteral("drop database if exists \"%1\" with (force)").arg(kOldDatabase));
        super.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("upgrade-super"));
}

// A catalogue as the first version made it: its schema, the rights it gave
// the program's role on the machines' lists, and rows of two machines.
void createOldCatalogue()
{
    // Dropping first gives each call a fresh database, even after a failed test.
    dropOldDatabase();
    {
        QSqlDatabase super = openAs(QStringLiteral("upgrade-super"), QStringLiteral("postgres"), QStringLiteral("postgres"));
        // Creating from template0 with UTF8 makes the new database independent of template1's
        // contents and of the server's default encoding, so the Chinese text below is stored as
        // written.
        run(super, QStringLiteral("create database \"%1\" owner velmora_admin encoding 'UTF8' template template0").arg(kOldDatabase));
        // Only the program's role may connect, and the owner's grants below give it column-level
        // write rights on the lists; state() records these rights, so an upgrade that changed them
        // again would show.
        run(super, QStringLiteral("revoke all on database \"%1\" from public").arg(kOldDatabase));
        run(super, QStringLiteral("grant connect on database \"%1\" to velmora_program").arg(kOldDatabase));
        super.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("upgrade-super"));
    {
        QSqlDatabase owner = openAs(QStringLiteral("upgrade-owner"), QStringLiteral("velmora_admin"), kOldDatabase);
        // The owner role runs the schema, so the tables belong to it. The four UsersM rows include
        // an all-NULL one, empty strings, a NULL Writetime and an address with a scheme, so the
        // upgrade meets NULLs and empty text alike.
        CatalogueSchema::run(owner, CatalogueSchema::statementsOf(QStringLiteral(":/schema/postgresql.sql")));
        for (const char* statement : {
                 "revoke all on schema public from public",
                 "grant usage on schema public to velmora_program",
                 "grant select on Net, UsersM, NetType, BigType, GG, LoadInfo, Edition to velmora_program",
                 "grant insert (UserID, UserName, UserNetName, UserNetRuL, Calling, Writetime, Remark) on UsersM to velmora_program",
                 "grant update (UserCount, SumCount, WriteTime) on Net to velmora_program",
                 "grant update (UseCount, Writetime) on UsersM to velmora_program",
                 "grant insert (one, two, UseID, OtherUseID, Remark) on LeaveWord to velmora_program",
                 "insert into Net(NetName, NetAddress) values ('百度', 'www.baidu.com')",
                 "insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Writetime, Remark, UseCount) values "
                 "('M', '', '百度', 'www.baidu.com', '搜索', '2020-01-02 03:04:05', '软件网址库', 7), "
                 "('M', '', '新浪', 'http://www.sina.com.cn', '门户', null, '不推荐', 0), "
                 "('O', '', '网易', 'www.163.com', '', '2021-05-06 07:08:09', '允许推荐', 3), "
                 "('M', null, null, 'www.null.cn', null, null, null, 0)"})
            run(owner, QString::fromUtf8(statement));
        owner.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("upgrade-owner"));
}

// The UsersM columns read before and after the upgrade. UsersMID is added to the select only where
// the upgrade has already run.
const QString kListColumns = QStringLiteral("UserID, UserName, UserNetName, UserNetRuL, Calling, Writetime, Remark, UseCount");

// What an upgrade could change: the rows, the columns, triggers, functions and rights.
QStringList state(QSqlDatabase db)
{
    // Gathers rows, history count, column definitions, user triggers, functions (security mode,
    // settings, owner, rights), table rights and explicit column rights into one list. Two calls
    // compare equal only if none of these changed, which is how a repeated run is shown to do
    // nothing.
    QStringList all;
    all << rows(db, QStringLiteral("select UsersMID, %1 from UsersM order by UsersMID").arg(kListColumns));
    all << rows(db, "select count(*) from UsersMHistory");
    all << rows(db, "select table_name, column_name, data_type, column_default, is_identity from information_schema.columns "
                    "where table_schema = 'public' order by table_name, ordinal_position");
    // tgisinternal drops the triggers the server makes for constraints, leaving only those the
    // schema and upgrade create.
    all << rows(db, "select tgname, tgenabled, tgtype, tgfoid::regproc from pg_trigger where not tgisinternal order by tgname");
    all << rows(db, "select proname, prosecdef, proconfig::text, pg_get_userbyid(proowner), proacl::text from pg_proc "
                    "where pronamespace = 'public'::regnamespace order by proname");
    all << rows(db, "select relname, relacl::text from pg_class where relnamespace = 'public'::regnamespace order by relname");
    // Only columns with an explicit grant have a non-null attacl, so this lists exactly the
    // column-level rights.
    all << rows(db, "select attrelid::regclass, attname, attacl::text from pg_attribute "
                    "where attacl is not null order by 1, 2");
    return all;
}

// The maintainer's way: the script file through psql, as the owner.
void runScriptWithPsql()
{
    // Channels are merged so the failure message carries psql's errors. -X ignores any psqlrc that
    // could change the session, -q keeps routine output quiet, and ON_ERROR_STOP=1 makes psql exit
    // non-zero at the first failing statement instead of running on.
    QProcess psql;
    psql.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password is given through PGPASSWORD so psql never waits on a prompt until the 60-second
    // limit.
    env.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("plumbax"));
    psql.setProcessEnvironment(env);
    psql.start(QStringLiteral("/usr/lib/postgresql/15/bin/psql"),
               {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", PostgresCatalogue::host(), "-p",
                QString::number(PostgresCatalogue::port()), "-U", "velmora_admin", "-d", kOldDatabase, "-f",
                QStringLiteral(VELMORA_UPGRADE_PG_SCRIPT)});
    QVERIFY(psql.waitForFinished(60000));
    QVERIFY2(psql.exitStatus() == QProcess::NormalExit && psql.exitCode() == 0, psql.readAll().constData());
}

// Names of the steps that reported a change, in the module's order; an empty list means the run
// changed nothing.
QStringList changedSteps(const QList<CatalogueUpgrade::Outcome>& outcomes)
{
    QStringList names;
    for (const auto& outcome : outcomes)
        if (outcome.changed)
            names << outcome.step;
    return names;
}

// Every PostgreSQL step name in module order. This is what a fresh old catalogue must have pending
// and what a first module run must change.
QStringList allSteps()
{
    QStringList names;
    for (const auto& step : CatalogueUpgrade::steps(CatalogueUpgrade::Server::Postgresql))
        names << step.name;
    return names;
}

} // namespace

// Each slot builds its own old catalogue; cleanupTestCase removes the last one.
class TestPgUpgrade : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase() { dropOldDatabase(); }
    void upgradeTwice_data();
    void upgradeTwice();
    void programLoginAfterUpgrade_data();
    void programLoginAfterUpgrade();
    void historyPastThe32BitEnd();
    void localHistoryTimesBecomeUtc();
};

void TestPgUpgrade::upgradeTwice_data()
{
    // Both orders check that the script and the module recognise each other's work: whichever runs
    // first, the other later finds nothing to do and leaves state() as it was.
    QTest::addColumn<bool>("scriptFirst");
    QTest::newRow("script, then script, then module") << true;
    QTest::newRow("module, then module, then script") << false;
}

void TestPgUpgrade::upgradeTwice()
{
    QFETCH(bool, scriptFirst);
    createOldCatalogue();
    QSqlDatabase owner = openAs(QStringLiteral("upgrade-check"), QStringLiteral("velmora_admin"), kOldDatabase);
    // ctid order is the physical order of the old rows, used because they have no key yet. After
    // the upgrade the same list must come back sorted by UsersMID, so the numbers follow that
    // order.
    const QStringList before = rows(owner, QStringLiteral("select %1 from UsersM order by ctid").arg(kListColumns));
    QCOMPARE(before.size(), 4);
    // A fresh old catalogue must list every step as pending, in order.
    QCOMPARE(CatalogueUpgrade::pendingSteps(owner, CatalogueUpgrade::Server::Postgresql), allSteps());

    if (scriptFirst) {
        runScriptWithPsql();
    } else {
        QCOMPARE(changedSteps(CatalogueUpgrade::upgrade(owner, CatalogueUpgrade::Server::Postgresql)), allSteps());
    }
    const QStringList once = state(owner);
    // No row lost or changed; each has its own number now.
    QCOMPARE(rows(owner, QStringLiteral("select %1 from UsersM order by UsersMID").arg(kListColumns)), before);
    // "4 | 4" means four non-null numbers, all distinct.
    QCOMPARE(rows(owner, "select count(distinct UsersMID), count(UsersMID) from UsersM"), QStringList{"4 | 4"});
    // Either way of upgrading must leave nothing pending, so the module reads the script's result
    // as complete.
    QCOMPARE(CatalogueUpgrade::pendingSteps(owner, CatalogueUpgrade::Server::Postgresql), QStringList());

    // Script order: the second script run keeps state, then the module changes nothing. Module
    // order: the second module run changes nothing, then the script keeps state.
    if (scriptFirst) {
        runScriptWithPsql();
        QCOMPARE(state(owner), once);
        QCOMPARE(changedSteps(CatalogueUpgrade::upgrade(owner, CatalogueUpgrade::Server::Postgresql)), QStringList());
    } else {
        QCOMPARE(changedSteps(CatalogueUpgrade::upgrade(owner, CatalogueUpgrade::Server::Postgresql)), QStringList());
        QCOMPARE(state(owner), once);
        runScriptWithPsql();
    }
    QCOMPARE(state(owner), once);
    // A row added afterwards gets the next number.
    run(owner, "insert into UsersM(UserID, UserName, UserNetName, UserNetRuL) values ('M', '', '新', 'www.new.cn')");
    // "true" means the new row's number exceeds 4, so numbering continues past the old rows
    // instead of restarting at 1.
    QCOMPARE(rows(owner, "select UsersMID > 4 from UsersM where UserNetRuL = 'www.new.cn'"), QStringList{"true"});
    owner.close();
    // The last handle is dropped before removeDatabase, so Qt does not find the connection still
    // in use.
    owner = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("upgrade-check"));
}

void TestPgUpgrade::programLoginAfterUpgrade_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("archivedAction"); // of the row www.baidu.com, when allowed

    QTest::newRow("correcting a site") << "update UsersM set UserNetName='百度一下',UserNetRuL='https://www.baidu.com',Calling='引擎' where UserID='M' and UserNetRuL='www.baidu.com'" << true << "update";
    // A visit only bumps UseCount and Writetime and must leave no history. Neither may a name set
    // to itself, where no value actually changes.
    QTest::newRow("a visit") << "update UsersM set UseCount=UseCount+1,Writetime=localtimestamp where UserID='M' and UserNetRuL='www.baidu.com'" << true << "";
    QTest::newRow("a name set to itself") << "update UsersM set UserNetName=UserNetName where UserID='M'" << true << "";
    // A change of letter case alone must still be archived.
    QTest::newRow("an address in other letter case") << "update UsersM set UserNetRuL='WWW.BAIDU.COM' where UserID='M' and UserNetRuL='www.baidu.com'" << true << "update";
    // 4000 characters is the longest accepted suggestion. 4001 characters, or 10 MB in the second
    // answer, must fail with the program's length message checked below.
    QTest::newRow("a suggestion of 4000 characters") << "insert into LeaveWord(one,two,UseID,OtherUseID,Remark) values (repeat('长',4000),'','M','系统','等待回复')" << true << "";
    QTest::newRow("a suggestion of 4001 characters") << "insert into LeaveWord(one,two,UseID,OtherUseID,Remark) values (repeat('长',4001),'','M','系统','等待回复')" << false << "";
    QTest::newRow("a suggestion of 10 MB") << "insert into LeaveWord(one,two,UseID,OtherUseID,Remark) values ('',repeat('x',10485760),'M','系统','等待回复')" << false << "";
    QTest::newRow("removing a site") << "delete from UsersM where UserID='M' and UserNetRuL='www.baidu.com'" << true << "delete";
    // From here, every statement must be refused: moving or renumbering rows, touching the
    // history, truncating, rewriting catalogue addresses or replacing the trigger function.
    QTest::newRow("moving a site to another machine") << "update UsersM set UserID='X' where UserNetRuL='www.baidu.com'" << false << "";
    QTest::newRow("renumbering a site") << "update UsersM set UsersMID=100 where UserNetRuL='www.baidu.com'" << false << "";
    QTest::newRow("reading the history") << "select * from UsersMHistory" << false << "";
    QTest::newRow("forging the history") << "insert into UsersMHistory(Action) values ('delete')" << false << "";
    QTest::newRow("emptying the history") << "delete from UsersMHistory" << false << "";
    QTest::newRow("truncating the history") << "truncate UsersMHistory" << false << "";
    QTest::newRow("truncating the lists") << "truncate UsersM" << false << "";
    QTest::newRow("rewriting a catalogue address") << "update Net set NetAddress='http://evil.example'" << false << "";
    QTest::newRow("replacing the trigger function") << "create or replace function UsersM_Archive() returns trigger language plpgsql as $$ begin return null; end $$" << false << "";
}

void TestPgUpgrade::programLoginAfterUpgrade()
{
    QFETCH(QString, statement);
    QFETCH(bool, allowed);
    QFETCH(QString, archivedAction);

    // Each row starts from a fresh catalogue upgraded by the script, so one row's changes never
    // reach the next.
    createOldCatalogue();
    runScriptWithPsql();
    QSqlDatabase owner = openAs(QStringLiteral("upgrade-owner-check"), QStringLiteral("velmora_admin"), kOldDatabase);
    // The row's old values as one string, starting with its UsersMID. An archived row must repeat
    // them exactly.
    const QStringList oldRow = rows(owner, QStringLiteral("select UsersMID, %1 from UsersM where UserNetRuL = 'www.baidu.com'").arg(kListColumns));
    // Snapshot used to show that a refused statement changed nothing.
    const QStringList before = state(owner);

    QString refusal;
    {
        // Everything is finished and closed inside this block, so the program's connection is free
        // before removeDatabase.
        QSqlDatabase program = openAs(QStringLiteral("upgrade-program"), QStringLiteral("velmora"), kOldDatabase);
        QSqlQuery query(program);
        // A session twelve hours behind UTC dates nothing differently.
        QVERIFY(query.exec("set time zone 'Etc/GMT+12'"));
        // A failure is kept as the server's text rather than failing at once; the checks below
        // decide whether it was expected.
        if (!query.exec(statement))
            refusal = query.lastError().text();
        query.finish();
        program.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("upgrade-program"));

    if (allowed) {
        QCOMPARE(refusal, QString());
        // Reads Action, ChangedBy, whether ChangedAt lies in the last minute of UTC, then the old
        // values. The session is twelve hours behind UTC, so a time written in session-local time
        // would fall 12 hours outside the window and read "false".
        const QStringList history = rows(owner, QStringLiteral("select Action, ChangedBy, "
                                                               "ChangedAt between (clock_timestamp() at time zone 'UTC') - interval '1 minute' "
                                                               "and clock_timestamp() at time zone 'UTC', "
                                                               "UsersMID, %1 from UsersMHistory").arg(kListColumns));
        QCOMPARE(history, archivedAction.isEmpty() ? QStringList()
                                                   : QStringList{QStringLiteral("%1 | velmora | true | %2").arg(archivedAction, oldRow.value(0))});
    } else {
        // Suggestions must fail with the program's own length message. Other refusals come from
        // the server's rights checks: "permission denied", or "must be owner" for the function.
        if (statement.contains("LeaveWord"))
            QVERIFY2(refusal.contains("留言太长：每个回答最多 4000 个字"), qPrintable(refusal));
        else
            QVERIFY2(refusal.contains("permission denied") || refusal.contains("must be owner"), qPrintable(refusal));
        // A refusal must leave rows, history count, schema and rights exactly as before.
        QCOMPARE(state(owner), before);
    }
    owner.close();
    owner = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("upgrade-owner-check"));
}

// History numbers are 64-bit: a removal past the last 32-bit number is kept
// like any other, and its number is the next one.
void TestPgUpgrade::historyPastThe32BitEnd()
{
    createOldCatalogue();
    runScriptWithPsql();
    QSqlDatabase owner = openAs(QStringLiteral("upgrade-wide"), QStringLiteral("velmora_admin"), kOldDatabase);
    // information_schema holds unquoted names in lower case, hence "usersmhistory" and
    // "usersmhistoryid".
    QCOMPARE(rows(owner, "select data_type from information_schema.columns where table_name = 'usersmhistory' "
                         "and column_name = 'usersmhistoryid'"),
             QStringList{"bigint"});
    // 2147483647 is the largest signed 32-bit integer. Restarting there gives the first delete
    // that number and the second 2147483648, which only a 64-bit column can hold.
    run(owner, "alter table UsersMHistory alter column UsersMHistoryID restart with 2147483647");
    {
        QSqlDatabase program = openAs(QStringLiteral("upgrade-wide-program"), QStringLiteral("velmora"), kOldDatabase);
        run(program, "delete from UsersM where UserID='M' and UserNetRuL='www.baidu.com'");
        run(program, "delete from UsersM where UserID='O'");
        program.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("upgrade-wide-program"));
    QCOMPARE(rows(owner, "select UsersMHistoryID, Action, UserNetRuL from UsersMHistory order by UsersMHistoryID"),
             (QStringList{"2147483647 | delete | www.baidu.com", "2147483648 | delete | www.163.com"}));
    owner.close();
    owner = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("upgrade-wide"));
}

// A catalogue whose history the earlier trigger wrote in the writer's zone
// (Asia/Shanghai, 8 hours ahead): upgraded by an owner's session in that
// zone, the old times become UTC like the new ones.
void TestPgUpgrade::localHistoryTimesBecomeUtc()
{
    createOldCatalogue();
    QSqlDatabase owner = openAs(QStringLiteral("upgrade-zone"), QStringLiteral("velmora_admin"), kOldDatabase);
    // Splits the steps at HistoryUtcEdits. The loop moves steps from the end into later until
    // earlier ends with that step, which is then moved too. For steps A, B, HistoryUtcEdits, C:
    // earlier is A, B and later is HistoryUtcEdits, C.
    QList<CatalogueUpgrade::Step> earlier = CatalogueUpgrade::steps(CatalogueUpgrade::Server::Postgresql);
    QList<CatalogueUpgrade::Step> later;
    while (!earlier.isEmpty() && earlier.last().name != QLatin1String("HistoryUtcEdits"))
        later.prepend(earlier.takeLast());
    // Stops the test when no step has that name, before takeLast runs on an empty list.
    QVERIFY(!earlier.isEmpty());
    later.prepend(earlier.takeLast());
    // With the owner's session in Asia/Shanghai, the trigger of the earlier steps writes local
    // times 8 hours ahead of UTC.
    run(owner, "set time zone 'Asia/Shanghai'");
    CatalogueUpgrade::upgrade(owner, CatalogueUpgrade::Server::Postgresql, earlier);
    run(owner, "delete from UsersM where UserNetRuL = 'www.163.com'");
    // Each history row's distance from current UTC in whole hours: 8 for a Shanghai local time, 0
    // for UTC. The deletes run seconds apart, and rounding absorbs that.
    const QString hoursFromUtc = QStringLiteral("select round(extract(epoch from ChangedAt - (clock_timestamp() at time zone 'UTC')) / 3600) "
                                                "from UsersMHistory order by UsersMHistoryID");
    QCOMPARE(rows(owner, hoursFromUtc), QStringList{"8"});
    // The later run's first change must be HistoryUtcEdits, which turns the stored 8 into 0 while
    // the session is still in Shanghai.
    QCOMPARE(changedSteps(CatalogueUpgrade::upgrade(owner, CatalogueUpgrade::Server::Postgresql, later)).value(0), QString("HistoryUtcEdits"));
    // A delete after the step also reads 0, so new rows are written in UTC despite the session's
    // zone.
    run(owner, "delete from UsersM where UserNetRuL = 'www.baidu.com'");
    QCOMPARE(rows(owner, hoursFromUtc), (QStringList{"0", "0"}));
    // Run again, nothing moves.
    runScriptWithPsql();
    // The script run afterwards leaves both at 0, so the conversion is not applied a second time.
    QCOMPARE(rows(owner, hoursFromUtc), (QStringList{"0", "0"}));
    owner.close();
    owner = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("upgrade-zone"));
}

QTEST_MAIN(TestPgUpgrade)
#include "test_pg_upgrade.moc"
