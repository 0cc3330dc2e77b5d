// "upgrade" of a catalogue made by the previous schema, run twice, and
// "restore" of a machine's list from UsersMHistory, on SQLite and PostgreSQL,
// also with the writer's session and the maintainer's machine in time zones
// far from UTC and from each other.
#include "AdminTestSupport.h"

#include "CatalogueLocation.h"
#include "CatalogueSchema.h"
#include "CatalogueUpgrade.h"
#include "Dialect.h"
#include "SiteListStore.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

using namespace Admin;

namespace {

// Collects step names in the order CatalogueUpgrade::steps returns them. The tests compare dry-run
// line counts and "applied …" lines against this list.
QStringList stepNames(CatalogueUpgrade::Server server)
{
    QStringList names;
    for (const CatalogueUpgrade::Step& step : CatalogueUpgrade::steps(server))
        names << step.name;
    return names;
}

// Runs statements that PostgreSQL does not prepare on an owner's connection of their own.
void ownerRun(const QStringList& statements)
{
    {
        // The inner block destroys the QSqlDatabase and QSqlQuery handles before removeDatabase,
        // so the connection is no longer in use when it is removed.
        QSqlDatabase owner = QSqlDatabase::addDatabase("QPSQL", "history-owner");
        owner.setHostName(PostgresCatalogue::host());
        owner.setPort(PostgresCatalogue::port());
        owner.setDatabaseName("Net");
        owner.setUserName("velmora_admin");
        owner.setPassword(kPassword);
        QVERIFY(owner.open());
        QSqlQuery q(owner);
        // Statements run one by one as given, and the first failure stops the test and shows the
        // statement with the server's error text.
        for (const QString& statement : statements)
            QVERIFY2(q.exec(statement), qPrintable(statement + ": " + q.lastError().text()));
    }
    QSqlDatabase::removeDatabase("history-owner");
}

// kListRows leaves out UsersMID, so list rows can be compared across an upgrade that drops and
// adds that column again.
const QString kOldContent = QStringLiteral("select * from Net order by NetID");
const QString kListRows = QStringLiteral("select UserID, UserName, UserNetName, UserNetRuL, Calling, Remark, UseCount from UsersM order by UserID, UserNetRuL");

} // namespace

class TestAdminHistory : public QObject
{
    Q_OBJECT

private slots:
    void upgradeOnSqlite()
    {
        ADMIN_NOT_IN_SQLSERVER_RUN();
        QTemporaryDir folder;
        const QString path = folder.filePath("old.sqlite");
        {
            // The old catalogue is built on its own connection and fully closed and removed before
            // any runAdmin opens the same file.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "old-schema");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            CatalogueSchema::run(db, CatalogueSchema::statementsOf(":/schema/sqlite.sql"));
            CatalogueSchema::run(db, CatalogueSchema::statementsOf(":/schema/demo.sql"));
            db.close();
        }
        QSqlDatabase::removeDatabase("old-schema");
        const QString value = "sqlite:" + path;

        const Run dry = runAdmin({"--catalogue", value, "upgrade", "--dry-run"});
        // On the old schema every step is pending, so the dry run prints exactly one line per
        // step.
        QCOMPARE(dry.out.trimmed().split('\n').size(), stepNames(CatalogueUpgrade::Server::Sqlite).size());
        const Run first = runAdmin({"--catalogue", value, "upgrade"});
        QVERIFY2(first.ok(), qPrintable(first.err));
        QStringList applied;
        for (const QString& step : stepNames(CatalogueUpgrade::Server::Sqlite))
            applied << "applied " + step;
        // The applied lines must match the steps in order; mid(0, n) ignores any lines after them.
        QCOMPARE(first.out.trimmed().split('\n').mid(0, applied.size()), applied);
        const Run second = runAdmin({"--catalogue", value, "upgrade"});
        QVERIFY2(second.ok(), qPrintable(second.err));
        // A second run finds nothing pending and must say so in exactly this sentence.
        QCOMPARE(second.out.trimmed(), QString("the catalogue is current: nothing changed"));
        // The new parts work: an answer is kept, link checks are listed.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "upgraded");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // This insert names UseID, OtherUseID and Remark, so it checks that the upgraded LeaveWord
        // accepts such a row.
        QVERIFY(q.exec("insert into LeaveWord(one, two, UseID, OtherUseID, Remark) values ('a', '', 'M', '系统', '等待回复')"));
        QVERIFY(q.exec("select count(*) from Net") && q.next() && q.value(0).toInt() > 0);
        // Query, database handle and connection are released in this order so the connection can
        // be removed before the runs below open the file.
        q = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("upgraded");
        QVERIFY(runAdmin({"--catalogue", value, "suggestions", "answer", "1", "好"}).ok());
        QVERIFY(runAdmin({"--catalogue", value, "links", "dead"}).ok());
    }

    // The summary's "no row was removed" is checked, not assumed: rows that
    // go while the steps run (here a trigger of someone else's that empties
    // GG when the history's times are converted) fail the command, naming
    // the table and both counts.
    void upgradeReportsRowsThatWent()
    {
        ADMIN_NOT_IN_SQLSERVER_RUN();
        Catalogue catalogue("sqlite");
        catalogue.db().exec("insert into GG(GGName, GGURL) values ('广告一', 'http://ad.example.cn'), ('广告二', 'http://ad2.example.cn')");
        catalogue.db().exec("insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Remark) values ('M', '', '新浪', 'www.sina.com.cn', '门户', '不推荐')");
        // The update, made while the archive triggers are in place, leaves a row in UsersMHistory
        // for the upgrade's time conversion to update.
        catalogue.db().exec("update UsersM set Calling = '新闻' where UserID = 'M'");
        catalogue.db().exec("drop trigger UsersM_ArchiveUpdate");
        // A trigger of this test's own empties GG whenever a UsersMHistory row is updated, so the
        // upgrade itself loses the two adverts.
        catalogue.db().exec("create trigger EmptiesAdverts after update on UsersMHistory begin delete from GG; end");

        const Run run = catalogue.run({"upgrade"});
        QCOMPARE(run.exitCode, 1);
        // The counts 2 and 0 are the two adverts inserted above and none after the trigger fired.
        QVERIFY2(run.err.contains("rows are missing from GG (2 rows before, 0 after)"), qPrintable(run.err));
        QVERIFY2(!run.out.contains("no row was removed"), qPrintable(run.out));
    }

    // A catalogue of the previous version on the server: the newer parts
    // taken away by its owner, with rows in it. The owner upgrades it twice;
    // every row stays, and the maintainer's and the program's rights are back.
    void upgradeOnPostgres()
    {
        ADMIN_NOT_IN_SQLSERVER_RUN();
        if (!postgresAvailable())
            QSKIP("no PostgreSQL test server");
        Catalogue catalogue("postgresql");
        catalogue.db().addSite("新浪", "http://www.sina.com.cn", "综合", "门户", 3, 4);
        catalogue.db().exec("insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Remark) values ('M', '', '新浪', 'www.sina.com.cn', '门户', '不推荐')");
        catalogue.db().exec("insert into LeaveWord(one, two, UseID, OtherUseID, Remark) values ('a', '', 'M', '系统', '等待回复')");
        // As the owner, the test removes the newer tables, trigger, function and columns and takes
        // away the rights of the maintainer's and the program's roles, which brings back the
        // previous version's shape.
        ownerRun({"drop table LinkCheck", "drop trigger UsersM_Archive on UsersM", "drop function UsersM_Archive()", "drop table UsersMHistory",
                  "alter table UsersM drop column UsersMID", "alter table LeaveWord drop column Answer",
                  "revoke update (UserNetName, UserNetRuL, Calling), delete on UsersM from velmora_program",
                  "revoke all on Net, NetType, BigType, GG, Edition from velmora_upkeep",
                  "grant update (NetAddress) on Net to velmora_upkeep",
                  "revoke insert, update on UsersM from velmora_upkeep", "revoke select on LeaveWord from velmora_upkeep"});
        // Snapshots taken before the upgrade, compared with the rows afterwards.
        const QStringList net = catalogue.table(kOldContent);
        const QStringList list = catalogue.table(kListRows);
        // With its rights revoked, the maintainer's login cannot add an advert, so the run exits
        // 1.
        QVERIFY(runAdmin({"--catalogue", catalogue.value(), "adverts", "add", "a", "www.a.cn"}).exitCode == 1);

        // The upgrade runs under velmora_admin, the owner who changed the schema above.
        const QString ownerValue = PostgresCatalogue::deploymentValue(PostgresCatalogue::Kind::Native, "velmora_admin");
        const Run first = runAdmin({"--catalogue", ownerValue, "upgrade"});
        QVERIFY2(first.ok(), qPrintable(first.err));
        // Each of these four steps restores one of the parts taken away above: the column, the
        // table and the two sets of rights.
        QVERIFY2(first.out.contains("applied UsersMID") && first.out.contains("applied LinkCheck") &&
                     first.out.contains("applied MaintainerRights") && first.out.contains("applied SiteListRights"),
                 qPrintable(first.out));
        const Run second = runAdmin({"--catalogue", ownerValue, "upgrade"});
        QCOMPARE(second.out.trimmed(), QString("the catalogue is current: nothing changed"));
        QCOMPARE(catalogue.table(kOldContent), net);
        QCOMPARE(catalogue.table(kListRows), list);

        // The maintainer's login can write adverts and answers again after the upgrade's rights
        // steps.
        QVERIFY(catalogue.run({"adverts", "add", "a", "www.a.cn"}).ok());
        QVERIFY(catalogue.run({"suggestions", "answer", "1", "好"}).ok());
        QCOMPARE(catalogue.table("select Answer from LeaveWord"), QStringList{"好"});
    }

    // A catalogue of the first SQL Server schema with rows in it, upgraded
    // by the owner of the database twice: every row stays, the second run
    // changes nothing. A maintainer's login may not upgrade (it could
    // neither see nor make the triggers) and is told so.
    void upgradeFromFirstSchemaOnSqlServer()
    {
        if (!sqlServerRun())
            QSKIP("runs in the suite's SQL Server runs");
        ADMIN_REQUIRE_SERVER(QString("sqlserver"));
        Catalogue catalogue("sqlserver"); // emptied while every table is there
        // The catalogue is dropped and rebuilt from the first SQL Server schema by the owner, one
        // statement at a time.
        dropSqlServerCatalogue();
        {
            QSqlDatabase owner = addDatabase("first-schema", CatalogueLocation::parse(SqlServerCatalogue::deploymentValue("velmora_admin")).settings);
            QVERIFY2(owner.open(), qPrintable(owner.lastError().text()));
            for (const QString& statement : CatalogueSchema::statementsOf(":/schema/sqlserver.sql")) {
                QSqlQuery q(owner);
                // Each statement runs on a forward-only query.
                q.setForwardOnly(true);
                QVERIFY2(q.exec(statement), qPrintable(statement + ": " + q.lastError().text()));
            }
            owner.close();
        }
        QSqlDatabase::removeDatabase("first-schema");
        catalogue.db().addSite("新浪", "http://www.sina.com.cn", "综合", "门户", 3, 4);
        catalogue.db().exec("insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Remark) values ('M', '', '𠮷野家😀', 'www.sina.com.cn', '门户', '不推荐')");
        catalogue.db().exec("insert into LeaveWord(one, two, UseID, OtherUseID, Remark) values ('a', '', 'M', '系统', '等待回复')");
        const QStringList net = catalogue.table(kOldContent);
        // This list has no ORDER BY.
        const QStringList list = catalogue.table("select UserID, UserName, UserNetName, UserNetRuL, Calling, Remark, UseCount from UsersM");

        // catalogue.run uses the maintainer's login, which is refused even for a dry run, with a
        // message naming velmora_keeper.
        const Run refused = catalogue.run({"upgrade", "--dry-run"});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains("upgrade needs the owner") && refused.err.contains("velmora_keeper"), qPrintable(refused.err));

        const Run dry = runAdmin({"--catalogue", catalogue.ownerValue(), "upgrade", "--dry-run"});
        QVERIFY2(dry.ok(), qPrintable(dry.err));
        const QStringList wouldApply = dry.out.trimmed().split('\n');
        // All ten steps must be pending on the first schema.
        for (const QString& step : {"UsersMID", "UsersMHistory", "LeaveWordAnswer", "LinkCheck", "CounterGuards", "ProgramInsertColumns",
                                    "LoadInfoTime", "HistoryUtcEdits", "SuggestionLength", "SiteListRestoreRights"})
            QVERIFY2(wouldApply.contains(QString("would apply ") + step), qPrintable(dry.out));
        // Both upgrades run before the rights are granted, and their results are checked further
        // down.
        const Run first = runAdmin({"--catalogue", catalogue.ownerValue(), "upgrade"});
        const Run second = runAdmin({"--catalogue", catalogue.ownerValue(), "upgrade"});
        // The rights, as the README's recipe gives them after the upgrade.
        for (const char* file : {":/schema/grants-sqlserver.sql", ":/schema/grants-maintainer-sqlserver.sql"})
            for (const QString& statement : CatalogueSchema::statementsOf(file))
                if (!statement.startsWith("deny ", Qt::CaseInsensitive) && !statement.startsWith("create role", Qt::CaseInsensitive) &&
                    !statement.startsWith("create user", Qt::CaseInsensitive) &&
                    !statement.contains(QRegularExpression("add member velmora\\s*;?$")))
                    catalogue.db().exec(statement);
        // The SQL Server helper script is run with "owner-rights", and the test fails if it fails.
        QVERIFY(SqlServerCatalogue::serverCommand(VELMORA_SQLSERVER_SCRIPT, "owner-rights"));

        QVERIFY2(first.ok(), qPrintable(first.err));
        QStringList applied = first.out.trimmed().split('\n');
        // The last line is the summary, and its count must equal the applied lines before it, e.g.
        // ten lines give "10 step(s) applied; no row was removed".
        const QString summary = applied.takeLast();
        QCOMPARE(summary, QString("%1 step(s) applied; no row was removed").arg(applied.size()));
        for (const QString& step : {"UsersMID", "UsersMHistory", "LeaveWordAnswer", "LinkCheck", "CounterGuards", "ProgramInsertColumns",
                                    "LoadInfoTime", "HistoryUtcEdits", "SuggestionLength", "SiteListRestoreRights"})
            QVERIFY2(applied.contains(QString("applied ") + step), qPrintable(first.out));
        // A step may be found in place once an earlier one ran (a right on a procedure that did not exist yet).
        for (const QString& line : applied)
            QVERIFY2(wouldApply.contains(QString(line).replace("applied ", "would apply ")), qPrintable(line));
        QVERIFY2(second.ok(), qPrintable(second.err));
        QCOMPARE(second.out.trimmed(), QString("the catalogue is current: nothing changed"));
        QCOMPARE(catalogue.table(kOldContent), net);
        QCOMPARE(catalogue.table("select UserID, UserName, UserNetName, UserNetRuL, Calling, Remark, UseCount from UsersM"), list);
        // Exactly the one UsersM row inserted above has been given a UsersMID.
        QCOMPARE(catalogue.db().scalar("select count(*) from UsersM where UsersMID is not null").toInt(), 1);

        // The maintainer keeps the content again.
        QVERIFY(catalogue.run({"adverts", "add", "a", "www.a.cn"}).ok());
        const Run answer = catalogue.run({"suggestions", "answer", "1", "好"});
        QVERIFY2(answer.ok(), qPrintable(answer.err));
        QCOMPARE(catalogue.table("select Answer from LeaveWord"), QStringList{"好"});
    }

    // upgrade-sqlserver.sql run by hand with tsql, twice, on a current
    // catalogue: no error, and nothing changes (no step pending, rows kept).
    void upgradeScriptRunsAgainOnSqlServer()
    {
        if (!sqlServerRun())
            QSKIP("runs in the suite's SQL Server runs");
        ADMIN_REQUIRE_SERVER(QString("sqlserver"));
        Catalogue catalogue("sqlserver");
        catalogue.db().addSite("新浪", "http://www.sina.com.cn", "综合", "门户", 3, 4);
        catalogue.db().exec("insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Remark) values ('M', '', '新浪', 'www.sina.com.cn', '门户', '不推荐')");
        const QStringList net = catalogue.table(kOldContent);
        const QStringList list = catalogue.table(kListRows);
        QFile file(":/schema/upgrade-sqlserver.sql");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString script = QString::fromUtf8(file.readAll());
        // The same script runs twice by hand, and each run must report no errors.
        for (int run = 1; run <= 2; ++run) {
            const QString errors = tsqlErrors(script);
            QVERIFY2(errors.isEmpty(), qPrintable(QString("run %1: %2").arg(run).arg(errors)));
        }
        // After the script, the program finds no step pending.
        const Run pending = runAdmin({"--catalogue", catalogue.ownerValue(), "upgrade", "--dry-run"});
        QVERIFY2(pending.ok(), qPrintable(pending.err));
        QCOMPARE(pending.out.trimmed(), QString("the catalogue is current: nothing changed"));
        QCOMPARE(catalogue.table(kOldContent), net);
        QCOMPARE(catalogue.table(kListRows), list);
        // The history trigger still archives a correction, once.
        catalogue.db().exec("update UsersM set UserNetName='新浪网' where UserID='M'");
        // One update must leave exactly one history row, so the trigger fires once per change even
        // after the script ran twice.
        QCOMPARE(catalogue.db().scalar("select count(*) from UsersMHistory").toInt(), 1);
    }

    // addServers fills the "server" column with one row per catalogue server.
    void restore_data() { addServers(); }

    // A machine's list before a time, a delete and a correction after it,
    // and a visit: restore brings back the deleted row and the old name
    // exactly, keeps the visit's count, and leaves other machines alone.
    void restore()
    {
        QFETCH(QString, server);
        ADMIN_REQUIRE_SERVER(server);
        Catalogue catalogue(server);
        const QString insert = "insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Writetime, Remark, UseCount) "
                               "values (?, '', ?, ?, ?, ?, ?, ?)";
        // A fixed write time, so that restore can be checked to bring back Writetime exactly.
        const QDateTime written(QDate(2026, 5, 1), QTime(10, 0));
        catalogue.db().exec(insert, {"M", "新浪", "www.sina.com.cn", "门户", written, "软件网址库", 5});
        catalogue.db().exec(insert, {"M", "网易", "www.163.com", "门户", written, "允许推荐", 2});
        catalogue.db().exec(insert, {"M", "百度", "www.baidu.com", "搜索", written, "不推荐", 0});
        // A row of machine N with the same address, which restore of M must not touch.
        catalogue.db().exec(insert, {"N", "新浪", "www.sina.com.cn", "门户", written, "不推荐", 1});
        // mid(7) drops "select " from kListRows, so the snapshot adds UsersMID in front of the
        // list columns and the restored row's id is checked too.
        const QStringList before = catalogue.table("select UsersMID, " + kListRows.mid(7));
        // The 20 ms pauses keep the millisecond time apart from the inserts before it and the
        // changes after it. The time has no zone suffix.
        QThread::msleep(20);
        const QString time = QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss.zzz");
        QThread::msleep(20);
        // After the time: one deletion, one correction of name and trade, one visit that raises
        // UseCount, and the deletion of N's row.
        catalogue.db().exec("delete from UsersM where UserID='M' and UserNetRuL='www.163.com'");
        catalogue.db().exec("update UsersM set UserNetName='坏名字', Calling='?' where UserID='M' and UserNetRuL='www.sina.com.cn'");
        catalogue.db().exec("update UsersM set UseCount=UseCount+1 where UserID='M' and UserNetRuL='www.baidu.com'");
        catalogue.db().exec("delete from UsersM where UserID='N'");

        const QStringList changed = catalogue.table("select UsersMID, " + kListRows.mid(7));
        const Run dry = catalogue.run({"restore", "--machine", "M", "--before", time, "--dry-run"});
        QVERIFY2(dry.ok(), qPrintable(dry.err));
        QVERIFY2(dry.out.contains("bring back 网易 www.163.com") && dry.out.contains("坏名字 www.sina.com.cn -> 新浪 www.sina.com.cn"),
                 qPrintable(dry.out));
        // A dry run changes no row.
        QCOMPARE(catalogue.table("select UsersMID, " + kListRows.mid(7)), changed);

        const Run run = catalogue.run({"restore", "--machine", "M", "--before", time});
        QVERIFY2(run.ok(), qPrintable(run.err));
        QVERIFY2(run.out.contains("restored 1 row(s) and undid 1 change(s) of M"), qPrintable(run.out));
        QStringList expected = before;
        // The expected list is the first snapshot with Baidu's visit kept (count 0 to 1) and
        // without N's row, since N's deletion stays.
        expected.replaceInStrings("百度 | www.baidu.com | 搜索 | 不推荐 | 0", "百度 | www.baidu.com | 搜索 | 不推荐 | 1");
        expected.removeIf([](const QString& row) { return row.contains(" | N | "); });
        QCOMPARE(catalogue.table("select UsersMID, " + kListRows.mid(7)), expected);
        const QVariant writetime = catalogue.db().scalar("select Writetime from UsersM where UserNetRuL='www.163.com'");
        QCOMPARE(writetime.toDateTime(), written);

        const Run again = catalogue.run({"restore", "--machine", "M", "--before", time});
        // A second restore of the same time finds nothing left to do.
        QCOMPARE(again.out.trimmed(), QString("nothing to restore for M"));
        // restore without --machine is a usage error, so it exits 2.
        QCOMPARE(catalogue.run({"restore", "--before", time}).exitCode, 2);
    }

    void restoreShowsWhatChanged_data() { restore_data(); }

    // A correction of a row's trade or remark alone is shown as what it
    // undoes, not as the row's unchanged name and address twice.
    void restoreShowsWhatChanged()
    {
        QFETCH(QString, server);
        ADMIN_REQUIRE_SERVER(server);
        Catalogue catalogue(server);
        const QString insert = "insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Remark) values ('M', '', ?, ?, ?, ?)";
        catalogue.db().exec(insert, {"百度", "www.baidu.com", "搜索", "不推荐"});
        catalogue.db().exec(insert, {"新浪", "www.sina.com.cn", "门户", "不推荐"});
        // The ids appear in the expected lines, which name the row that each undo touches.
        const QString id = catalogue.db().scalar("select UsersMID from UsersM where UserNetRuL='www.baidu.com'").toString();
        const QString other = catalogue.db().scalar("select UsersMID from UsersM where UserNetRuL='www.sina.com.cn'").toString();
        // Of another length: the Latin-1 test server compares the history
        // trigger's varbinary casts in its code page, where any two Chinese
        // texts of one length are alike (a real SQL Server casts UTF-16).
        catalogue.db().exec("update UsersM set Calling=? where UserNetRuL='www.baidu.com'", {"工具类"});
        catalogue.db().exec("update UsersM set Remark=? where UserNetRuL='www.sina.com.cn'", {"允许推荐"});
        // The dry run here is given no --before.
        const Run dry = catalogue.run({"restore", "--machine", "M", "--dry-run"});
        QVERIFY2(dry.ok(), qPrintable(dry.err));
        // A change to Calling alone is shown as "trade" with its old and new values and the row's
        // name and address once.
        QVERIFY2(dry.out.contains(QString("undo the change of row %1: 百度 www.baidu.com: trade \"工具类\" -> \"搜索\"\n").arg(id)),
                 qPrintable(dry.out));
        QVERIFY2(dry.out.contains(QString("undo the change of row %1: 新浪 www.sina.com.cn: remark \"允许推荐\" -> \"不推荐\"\n").arg(other)),
                 qPrintable(dry.out));
        QVERIFY2(!dry.out.contains("www.baidu.com -> 百度"), qPrintable(dry.out));
    }

    // Each server gets three rows that place the writer, the maintainer and the given time in
    // different zones.
    void restoreAcrossZones_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("writerZone"); // the session's zone on PostgreSQL
        QTest::addColumn<QString>("adminZone");  // the maintainer's machine
        QTest::addColumn<QString>("suffix");     // how --before names its zone
        for (const QString& server : servers()) {
            // Etc/GMT+12 is twelve hours behind UTC, since the Etc names invert the sign. An empty
            // suffix sends the time as local time in adminZone.
            QTest::addRow("%s, writer 12 h behind, local time of a machine 8 h ahead", qPrintable(server))
                << server << "Etc/GMT+12" << "Asia/Shanghai" << "";
            QTest::addRow("%s, writer 14 h ahead, time given in UTC", qPrintable(server))
                << server << "Pacific/Kiritimati" << "America/New_York" << "Z";
            QTest::addRow("%s, writer 8 h ahead, time given with its offset", qPrintable(server))
                << server << "Asia/Shanghai" << "Etc/GMT+12" << "+08:00";
        }
    }

    // One deletion before the time and one after it, the writer's session in
    // one zone and the maintainer's machine in another: restore brings back
    // exactly the one after.
    void restoreAcrossZones()
    {
        QFETCH(QString, server);
        QFETCH(QString, writerZone);
        QFETCH(QString, adminZone);
        QFETCH(QString, suffix);
        ADMIN_REQUIRE_SERVER(server);
        Catalogue catalogue(server);
        if (server == QLatin1String("postgresql"))
            catalogue.db().exec("select set_config('TimeZone', ?, false)", {writerZone});
        const QString insert = "insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Remark) values ('M', '', ?, ?, '', '不推荐')";
        catalogue.db().exec(insert, {"早删", "www.early.cn"});
        catalogue.db().exec(insert, {"晚删", "www.late.cn"});
        // The early deletion comes before the time, and the 30 ms pauses keep both deletions clear
        // of it.
        catalogue.db().exec("delete from UsersM where UserNetRuL='www.early.cn'");
        QThread::msleep(30);
        const QDateTime time = QDateTime::currentDateTimeUtc();
        QThread::msleep(30);
        catalogue.db().exec("delete from UsersM where UserNetRuL='www.late.cn'");

        QString text;
        // Suppose the UTC time is 02:00:00.000. With no suffix and Asia/Shanghai the text is
        // 10:00:00.000, with "Z" it is 02:00:00.000Z, and with "+08:00" it is 10:00:00.000+08:00.
        if (suffix.isEmpty())
            text = time.toTimeZone(QTimeZone(adminZone.toLatin1())).toString("yyyy-MM-ddTHH:mm:ss.zzz");
        else if (suffix == "Z")
            text = time.toString("yyyy-MM-ddTHH:mm:ss.zzz") + "Z";
        else
            text = time.toOffsetFromUtc(8 * 3600).toString("yyyy-MM-ddTHH:mm:ss.zzz") + suffix;
        // The maintainer's zone is handed to the run, so a time given without a suffix is read in
        // that zone.
        const Run run = runAdmin({"--catalogue", catalogue.value(), "restore", "--machine", "M", "--before", text}, kPassword, 120000,
                                 adminZone);
        QVERIFY2(run.ok(), qPrintable(run.err));
        // Only the deletion after the time is undone; the early one stays.
        QVERIFY2(run.out.contains("restored 1 row(s) and undid 0 change(s) of M"), qPrintable(run.out));
        QCOMPARE(catalogue.table("select UserNetName, UserNetRuL from UsersM where UserID='M'"), QStringList{"晚删 | www.late.cn"});
    }

    void restoreAfterUndo_data() { restore_data(); }

    // The program took a removal back itself (Ctrl+Z: the very row), and
    // the user removed another site and added it again: a maintainer's
    // restore of the same time then has nothing to bring back, and never
    // puts an address into the list a second time.
    void restoreAfterUndo()
    {
        QFETCH(QString, server);
        ADMIN_REQUIRE_SERVER(server);
        Catalogue catalogue(server);
        const QString insert = "insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Writetime, Remark, UseCount) "
                               "values (?, '', ?, ?, ?, ?, ?, ?)";
        const QDateTime written(QDate(2026, 5, 1), QTime(10, 0));
        catalogue.db().exec(insert, {"M", "新浪", "www.sina.com.cn", "门户", written, "软件网址库", 5});
        catalogue.db().exec(insert, {"M", "网易", "www.163.com", "门户", written, "允许推荐", 2});
        const QStringList before = catalogue.table("select UsersMID, " + kListRows.mid(7));
        // Builds a Site holding just the row's UsersMID and address.
        auto site = [&](const QString& address) {
            Site s;
            s.id = catalogue.db().scalar("select UsersMID from UsersM where UserID='M' and UserNetRuL=?", {address}).toLongLong();
            s.address = address;
            return s;
        };
        QThread::msleep(20);
        const QString time = QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss.zzz");
        QThread::msleep(20);

        // The program's own list store, on a connection of its own with the dialect installed.
        TADOConnection connection(catalogue.db().settings());
        installDialect(connection);
        TADOQuery query(connection, QStringLiteral("SiteListQuery"));
        SiteListStore store(query, connection.settings().server);
        const Site sina = site("www.sina.com.cn");
        // The store removes the row and takes the removal back, and the table must match the
        // snapshot exactly, UsersMID included.
        store.remove("M", {sina});
        QCOMPARE(store.restore("M", {sina}).size(), 1);
        QCOMPARE(catalogue.table("select UsersMID, " + kListRows.mid(7)), before);

        // The removal and its undo after the time leave nothing for the maintainer's restore.
        const Run nothing = catalogue.run({"restore", "--machine", "M", "--before", time});
        QVERIFY2(nothing.ok(), qPrintable(nothing.err));
        QCOMPARE(nothing.out.trimmed(), QString("nothing to restore for M"));

        store.remove("M", {site("www.163.com")});
        catalogue.db().exec(insert, {"M", "网易新", "www.163.com", "门户", written, "允许推荐", 0});
        const QStringList readded = catalogue.table("select UsersMID, " + kListRows.mid(7));
        const Run run = catalogue.run({"restore", "--machine", "M", "--before", time});
        QVERIFY2(run.ok(), qPrintable(run.err));
        // Restore reports that the address is held again and restores nothing, leaving the table
        // as it was.
        QVERIFY2(run.out.contains("the list holds its address again") && run.out.contains("nothing to restore for M"),
                 qPrintable(run.out));
        QCOMPARE(catalogue.table("select UsersMID, " + kListRows.mid(7)), readded);
        QCOMPARE(catalogue.db().scalar("select count(*) from UsersM where UserID='M' and UserNetRuL='www.163.com'").toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestAdminHistory)
#include "test_admin_history.moc"
