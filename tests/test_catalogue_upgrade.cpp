// The catalogue upgrade on SQLite: an embedded catalogue of the first
// version is brought up to date in place without losing a row, a second run
// changes nothing, the history trigger keeps the old row of every correction
// and delete (never of a visit) with its time in UTC, suggestions longer than
// the cap are refused, and the upgrade scripts are read and run step by step.
#include "CatalogueSchema.h"
#include "CatalogueUpgrade.h"
#include "Failure.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

namespace {

// A catalogue file made by the first version: its schema alone, no step.
class OldCatalogue
{
public:
    // Opens a connection named "old-catalogue" on a file in a fresh temporary folder and runs only
    // the first-version schema script, so no upgrade step is in place. The name is fixed, so each
    // test makes one at a time.
    OldCatalogue()
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old-catalogue"));
        m_db.setDatabaseName(path());
        // qFatal stops the whole test program, not only the current test.
        if (!m_db.open())
            qFatal("cannot open %s", qPrintable(path()));
        CatalogueSchema::run(m_db, CatalogueSchema::statementsOf(QStringLiteral(":/schema/sqlite.sql")));
    }
    // The handle in m_db is dropped before removeDatabase, because Qt warns and leaves the
    // connection in use while a QSqlDatabase still refers to it. m_folder is destroyed after this
    // body runs, which removes the file with its folder.
    ~OldCatalogue()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("old-catalogue"));
    }

    QString path() const { return m_folder.filePath(QStringLiteral("catalogue.sqlite")); }
    QSqlDatabase db() const { return m_db; }

    // Binds the values in list order to the "?" placeholders. A failure marks the test failed but
    // only returns from this helper, so the calling test goes on.
    void exec(const QString& statement, const QVariantList& values = {})
    {
        QSqlQuery query(m_db);
        QVERIFY2(query.prepare(statement), qPrintable(query.lastError().text()));
        for (const QVariant& v : values)
            query.addBindValue(v);
        QVERIFY2(query.exec(), qPrintable(query.lastError().text() + "\n" + statement));
    }

    // Returns every row as text, with null written as "<null>" so that a null and an empty string
    // compare unequal. A failing statement ends the program.
    QList<QStringList> rows(const QString& statement)
    {
        QSqlQuery query(m_db);
        if (!query.exec(statement))
            qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
        QList<QStringList> result;
        while (query.next()) {
            QStringList row;
            for (int c = 0; c < query.record().count(); ++c)
                row << (query.isNull(c) ? QStringLiteral("<null>") : query.value(c).toString());
            result << row;
        }
        return result;
    }

private:
    QTemporaryDir m_folder;
    QSqlDatabase m_db;
};

// The list table's columns in the first version. UsersMID is not among them because only the
// upgrade adds it.
const QString kListColumns = QStringLiteral("UserID, UserName, UserNetName, UserNetRuL, Calling, Writetime, Remark, UseCount");

// Inserts four rows and deletes the second, so rowids 1, 3 and 4 remain. The delete runs before
// any history trigger exists, so it leaves no history. Row 3 has another UserID and a null
// Writetime, and row 4 is null in most columns.
void addOldRows(OldCatalogue& old)
{
    const QString insert = QStringLiteral("insert into UsersM(%1) values (?, ?, ?, ?, ?, ?, ?, ?)").arg(kListColumns);
    old.exec(insert, {"M", "", "百度", "www.baidu.com", "搜索", "2020-01-02T03:04:05.000", "不推荐", 7});
    old.exec(insert, {"M", "", "已删", "www.gone.cn", "", "2020-01-02T03:04:05.000", "不推荐", 0});
    old.exec(insert, {"O", "", "新浪", "http://www.sina.com.cn", "门户", QVariant(), "软件网址库", 2});
    old.exec(insert, {"M", QVariant(), QVariant(), "www.null.cn", QVariant(), QVariant(), QVariant(), 0});
    old.exec("delete from UsersM where UserNetRuL = 'www.gone.cn'");
}

// qFatal does not return, so control never falls off the end without a value.
QList<CatalogueUpgrade::Outcome> upgradeOnce(QSqlDatabase db)
{
    try {
        return CatalogueUpgrade::upgrade(db, CatalogueUpgrade::Server::Sqlite);
    } catch (const Failure& failure) {
        qFatal("upgrade failed: %s", qPrintable(failure.text()));
    }
}

// Names of the steps that changed the catalogue, in outcome order. The list is empty when every
// step was already in place.
QStringList changedSteps(const QList<CatalogueUpgrade::Outcome>& outcomes)
{
    QStringList names;
    for (const auto& outcome : outcomes)
        if (outcome.changed)
            names << outcome.step;
    return names;
}

// Names of all steps for a server, in script order.
QStringList stepNames(CatalogueUpgrade::Server server)
{
    QStringList names;
    for (const auto& step : CatalogueUpgrade::steps(server))
        names << step.name;
    return names;
}

} // namespace

// Each slot builds its own catalogue, so no test sees another's rows.
class TestCatalogueUpgrade : public QObject
{
    Q_OBJECT

private slots:
    void oldEmbeddedCatalogueIsUpgradedInPlace();
    void secondRunChangesNothing();
    void newCatalogueEqualsUpgradedOne();
    void historyKeepsOldRows_data();
    void historyKeepsOldRows();
    void historyTimesBecomeUtc();
    void suggestionLengthCapped_data();
    void suggestionLengthCapped();
    void failingStepIsUndone();
    void scriptsOfEveryServerHaveTheSameSteps();
    void malformedScriptsAreRefused_data();
    void malformedScriptsAreRefused();
    void statementsAreSplitAtTheirEnds();
};

void TestCatalogueUpgrade::oldEmbeddedCatalogueIsUpgradedInPlace()
{
    OldCatalogue old;
    addOldRows(old);
    // Taken with rowid so that, after the upgrade, the same list can be compared against UsersMID.
    const auto before = old.rows(QStringLiteral("select rowid, %1 from UsersM order by rowid").arg(kListColumns));
    QCOMPARE(before.size(), 3);
    // A first-version catalogue lacks every step.
    QCOMPARE(CatalogueUpgrade::pendingSteps(old.db(), CatalogueUpgrade::Server::Sqlite), stepNames(CatalogueUpgrade::Server::Sqlite));

    // What the program does on start with an existing catalogue file.
    CatalogueSchema::ensureEmbeddedCatalogue(old.path());

    // The upgrade ran through another connection inside ensureEmbeddedCatalogue, and this
    // connection sees the result on the same file.
    QCOMPARE(CatalogueUpgrade::pendingSteps(old.db(), CatalogueUpgrade::Server::Sqlite), QStringList());
    // Every row is kept with all its values; its rowid became its UsersMID.
    QCOMPARE(old.rows(QStringLiteral("select UsersMID, %1 from UsersM order by UsersMID").arg(kListColumns)), before);
    // The number of a removed row is never given again, nor one in use.
    old.exec("insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Remark) values ('M', '', '新', 'www.new.cn', '', '不推荐')");
    // With rowids 1, 3 and 4 left and 2 removed, the next number is 5. It is not 2, which was
    // removed, and not anything up to 4.
    QCOMPARE(old.rows("select UsersMID from UsersM where UserNetRuL = 'www.new.cn'"), (QList<QStringList>{{"5"}}));
    // The history is empty because the only delete happened before the upgrade, and an insert is
    // not archived.
    QCOMPARE(old.rows("select count(*) from UsersMHistory"), (QList<QStringList>{{"0"}}));
}

void TestCatalogueUpgrade::secondRunChangesNothing()
{
    OldCatalogue old;
    addOldRows(old);
    // The first run reports every step as changed, in script order.
    QCOMPARE(changedSteps(upgradeOnce(old.db())), stepNames(CatalogueUpgrade::Server::Sqlite));
    // The sql text of every object is kept, so an object recreated with different text would show
    // as a difference.
    const auto schema = old.rows("select type, name, sql from sqlite_master order by name");
    const auto list = old.rows("select * from UsersM order by UsersMID");

    const auto again = upgradeOnce(old.db());
    // The second run still reports one outcome per step, only unchanged.
    QCOMPARE(again.size(), stepNames(CatalogueUpgrade::Server::Sqlite).size());
    QCOMPARE(changedSteps(again), QStringList());
    QCOMPARE(old.rows("select type, name, sql from sqlite_master order by name"), schema);
    QCOMPARE(old.rows("select * from UsersM order by UsersMID"), list);
}

// The schema made fresh must match the upgraded one object for object. sqlite_sequence is left out
// because SQLite makes it itself.
void TestCatalogueUpgrade::newCatalogueEqualsUpgradedOne()
{
    OldCatalogue old;
    upgradeOnce(old.db());
    QTemporaryDir folder;
    const QString fresh = folder.filePath("new.sqlite");
    CatalogueSchema::createSqliteCatalogue(fresh, false);
    {
        // Scoped so that db and query are gone before removeDatabase below.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "new-catalogue");
        db.setDatabaseName(fresh);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // Ordering by name makes the comparison independent of the order in which objects were
        // created.
        QVERIFY(query.exec("select type, name, sql from sqlite_master where name <> 'sqlite_sequence' order by name"));
        QList<QStringList> schema;
        while (query.next())
            schema << QStringList{query.value(0).toString(), query.value(1).toString(), query.value(2).toString()};
        QCOMPARE(schema, old.rows("select type, name, sql from sqlite_master where name <> 'sqlite_sequence' order by name"));
        QCOMPARE(CatalogueUpgrade::pendingSteps(db, CatalogueUpgrade::Server::Sqlite), QStringList());
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("new-catalogue");
}

void TestCatalogueUpgrade::historyKeepsOldRows_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("action");
    // action is the expected Action text of each history row, and is empty where none is expected.
    QTest::addColumn<int>("archived"); // rows of the history

    QTest::newRow("correcting a name") << "update UsersM set UserNetName = '百度一下' where UserNetRuL = 'www.baidu.com'" << "update" << 1;
    // Changing only UseCount is a visit and leaves no history.
    QTest::newRow("a visit") << "update UsersM set UseCount = UseCount + 1 where UserNetRuL = 'www.baidu.com'" << "" << 0;
    // Writetime changed together with UseCount still counts as a visit. Both 'M' rows change here
    // and neither is archived.
    QTest::newRow("a visit and its time")
        << "update UsersM set UseCount = UseCount + 1, Writetime = '2026-01-01T00:00:00.000' where UserID = 'M'" << "" << 0;
    // A value set to itself is no correction, so the trigger compares old and new values.
    QTest::newRow("a name set to itself") << "update UsersM set UserNetName = UserNetName where UserID = 'M'" << "" << 0;
    // A change of letter case alone is archived, so the comparison is case-sensitive.
    QTest::newRow("an address in other letter case") << "update UsersM set UserNetRuL = 'WWW.BAIDU.COM' where UserNetRuL = 'www.baidu.com'"
                                                     << "update" << 1;
    QTest::newRow("a remark, with a visit") << "update UsersM set Remark = '允许推荐', UseCount = UseCount + 1 where UserNetRuL = 'www.baidu.com'"
                                            << "update" << 1;
    // Going from a value to null counts as a correction.
    QTest::newRow("a trade set to null") << "update UsersM set Calling = null where UserNetRuL = 'www.baidu.com'" << "update" << 1;
    QTest::newRow("removing a site") << "delete from UsersM where UserNetRuL = 'www.baidu.com'" << "delete" << 1;
    QTest::newRow("removing a machine's list") << "delete from UsersM where UserID = 'M'" << "delete" << 2;
    QTest::newRow("an update that matches nothing") << "update UsersM set Calling = 'x' where UserID = 'nobody'" << "" << 0;
}

void TestCatalogueUpgrade::historyKeepsOldRows()
{
    QFETCH(QString, statement);
    QFETCH(QString, action);
    QFETCH(int, archived);

    OldCatalogue old;
    addOldRows(old);
    upgradeOnce(old.db());
    // The list just before the statement. Each archived row must equal one of these.
    const auto before = old.rows(QStringLiteral("select UsersMID, %1 from UsersM order by UsersMID").arg(kListColumns));
    old.exec(statement);

    // Its time is UTC: within a minute of the moment, whatever this machine's zone.
    const auto history = old.rows(QStringLiteral("select Action, abs(julianday(ChangedAt) - julianday('now')) * 86400 < 60, "
                                                 "UsersMID, %1 from UsersMHistory order by UsersMHistoryID").arg(kListColumns));
    // The history was empty after the upgrade, so every row here comes from the statement.
    QCOMPARE(history.size(), archived);
    for (const QStringList& row : history) {
        QCOMPARE(row[0], action);
        // SQLite gives the within-a-minute comparison as 1 or 0.
        QCOMPARE(row[1], QString("1"));
        // The archived values are those the row had before the statement.
        bool found = false;
        // Inside this loop, old is a row of before, not the catalogue. row.mid(2) drops Action and
        // the time flag, leaving UsersMID and the list columns in before's shape.
        for (const QStringList& old : before)
            found = found || old == row.mid(2);
        QVERIFY2(found, qPrintable(row.join(" | ")));
    }
}

// A catalogue whose history was written in local time by the earlier
// trigger, on a machine far from UTC: the step that moves the history to UTC
// turns those times into UTC too, so that one "before" finds old and new rows.
void TestCatalogueUpgrade::historyTimesBecomeUtc()
{
    // A null value means TZ was unset, so the restore below unsets it rather than setting it
    // empty.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Asia/Shanghai");
    // Makes the C library reread TZ, so later local-time conversions in this process use Shanghai.
    tzset();
    OldCatalogue old;
    addOldRows(old);
    // Splits the steps just before HistoryUtcEdits. For steps A, B, HistoryUtcEdits, C, the loop
    // leaves earlier as A, B, HistoryUtcEdits and later as C. The prepend below then moves
    // HistoryUtcEdits to the front of later.
    QList<CatalogueUpgrade::Step> earlier = CatalogueUpgrade::steps(CatalogueUpgrade::Server::Sqlite);
    QList<CatalogueUpgrade::Step> later;
    while (!earlier.isEmpty() && earlier.last().name != QLatin1String("HistoryUtcEdits"))
        later.prepend(earlier.takeLast());
    // Fails if the script has no HistoryUtcEdits step.
    QVERIFY(!earlier.isEmpty());
    later.prepend(earlier.takeLast());
    CatalogueUpgrade::upgrade(old.db(), CatalogueUpgrade::Server::Sqlite, earlier);
    old.exec("delete from UsersM where UserNetRuL = 'www.baidu.com'");
    // julianday('now') is UTC, so a time stored in Shanghai local time gives a difference of 8
    // hours.
    const auto local = old.rows("select round((julianday(ChangedAt) - julianday('now')) * 24) from UsersMHistory");
    // Runs HistoryUtcEdits and the steps after it on the catalogue with its local-time row.
    CatalogueUpgrade::upgrade(old.db(), CatalogueUpgrade::Server::Sqlite, later);
    old.exec("delete from UsersM where UserNetRuL = 'www.null.cn'");
    // The converted old row and the row written by the new trigger are both within the hour of UTC
    // now, in ID order.
    const auto utc = old.rows("select round((julianday(ChangedAt) - julianday('now')) * 24) from UsersMHistory order by UsersMHistoryID");
    // TZ is restored before any comparison, because a failing QCOMPARE returns from the test and
    // would leave the zone set.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
    // Shanghai is 8 hours ahead of UTC, all year.
    QCOMPARE(local, (QList<QStringList>{{"8"}}));
    QCOMPARE(utc, (QList<QStringList>{{"0"}, {"0"}}));
}

void TestCatalogueUpgrade::suggestionLengthCapped_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("one");
    QTest::addColumn<QString>("two");
    // allowed is whether the statement must succeed.
    QTest::addColumn<bool>("allowed");

    const QString insert = QStringLiteral("insert into LeaveWord(one, two, UseID, OtherUseID, Remark) values (?, ?, 'M', '系统', '等待回复')");
    const QString update = QStringLiteral("update LeaveWord set one = ?, two = ?");
    // Each of these characters takes more than one byte in UTF-8, so accepting 4000 of them shows
    // the cap counts characters.
    QTest::newRow("4000 characters") << insert << QString(4000, QChar(0x5B57)) << QString() << true;
    QTest::newRow("4001 characters") << insert << QString(4001, QChar(0x5B57)) << QString() << false;
    QTest::newRow("4001 in the second answer") << insert << QString("好") << QString(4001, QLatin1Char('x')) << false;
    QTest::newRow("10 MB") << insert << QString(10 * 1024 * 1024, QLatin1Char('x')) << QString() << false;
    // Trailing blanks count: 1 plus 4000 is 4001, so the length is not taken after trimming.
    QTest::newRow("blanks past the cap") << insert << QString("a") + QString(4000, QLatin1Char(' ')) << QString() << false;
    // The update has no where clause, so it applies to the single row inserted by the test.
    QTest::newRow("lengthened afterwards") << update << QString(4001, QLatin1Char('x')) << QString() << false;
    QTest::newRow("changed within the cap") << update << QString(4000, QLatin1Char('y')) << QString("z") << true;
}

void TestCatalogueUpgrade::suggestionLengthCapped()
{
    QFETCH(QString, statement);
    QFETCH(QString, one);
    QFETCH(QString, two);
    QFETCH(bool, allowed);

    OldCatalogue old;
    upgradeOnce(old.db());
    // One short row gives the updates a target and lets a refusal be checked to leave it
    // unchanged.
    old.exec("insert into LeaveWord(one, two, UseID, OtherUseID, Remark) values ('短', '', 'M', '系统', '等待回复')");
    const auto before = old.rows("select LeaveWordID, one, two from LeaveWord order by LeaveWordID");

    QSqlQuery query(old.db());
    QVERIFY(query.prepare(statement));
    query.addBindValue(one);
    query.addBindValue(two);
    const bool ran = query.exec();
    QCOMPARE(ran, allowed);
    if (allowed) {
        // The row must hold exactly the value given.
        QCOMPARE(old.rows("select count(*) from LeaveWord where one = '" + one + "'"), (QList<QStringList>{{"1"}}));
    } else {
        // The refusal text must be the catalogue's own message, not just any error.
        QVERIFY2(query.lastError().text().contains("留言太长：每个回答最多 4000 个字。"), qPrintable(query.lastError().text()));
        // A refused insert or update leaves the rows as they were.
        QCOMPARE(old.rows("select LeaveWordID, one, two from LeaveWord order by LeaveWordID"), before);
    }
}

// Each step in the script is a "-- step Name: purpose" line, then a "-- in place when:" probe
// query, then its statements. Second fails at its insert, so its table is undone, First stays, and
// Third never runs.
void TestCatalogueUpgrade::failingStepIsUndone()
{
    OldCatalogue old;
    const auto steps = CatalogueUpgrade::parseScript(QStringLiteral(
        "-- step First: a table\n"
        "-- in place when: select count(*) from sqlite_master where name = 'First'\n"
        "create table First(a integer);\n"
        "-- step Second: a table, then a mistake\n"
        "-- in place when: select count(*) from sqlite_master where name = 'Second'\n"
        "create table Second(a integer);\n"
        "insert into NoSuchTable values (1);\n"
        "-- step Third: never reached\n"
        "-- in place when: select count(*) from sqlite_master where name = 'Third'\n"
        "create table Third(a integer);\n"), CatalogueUpgrade::Server::Sqlite);
    QString failure;
    try {
        CatalogueUpgrade::upgrade(old.db(), CatalogueUpgrade::Server::Sqlite, steps);
    } catch (const Failure& f) {
        failure = f.text();
    }
    // The failure names both the step and the cause.
    QVERIFY2(failure.contains("Second") && failure.contains("NoSuchTable"), qPrintable(failure));
    QCOMPARE(old.rows("select name from sqlite_master where name in ('First', 'Second', 'Third')"),
             (QList<QStringList>{{"First"}}));

    // A step whose statements run but leave it not in place is undone too.
    const auto wrongProbe = CatalogueUpgrade::parseScript(QStringLiteral(
        "-- step Fourth: probes for the wrong table\n"
        "-- in place when: select count(*) from sqlite_master where name = 'Elsewhere'\n"
        "create table Fourth(a integer);\n"), CatalogueUpgrade::Server::Sqlite);
    // The step is refused, and the table it made is rolled back.
    QVERIFY_THROWS_EXCEPTION(Failure, CatalogueUpgrade::upgrade(old.db(), CatalogueUpgrade::Server::Sqlite, wrongProbe));
    QCOMPARE(old.rows("select count(*) from sqlite_master where name = 'Fourth'"), (QList<QStringList>{{"0"}}));
}

void TestCatalogueUpgrade::scriptsOfEveryServerHaveTheSameSteps()
{
    const QStringList sqlite = stepNames(CatalogueUpgrade::Server::Sqlite);
    QVERIFY(sqlite.contains("UsersMID") && sqlite.contains("UsersMHistory"));
    // The UsersMID step runs first.
    QCOMPARE(sqlite.indexOf("UsersMID"), 0);
    // The servers take the same steps in the same order. Only they have
    // logins, so only they have the steps that grant rights; SQL Server
    // grants insert per table only, so triggers keep the program's inserts
    // to the program's columns there.
    for (auto server : {CatalogueUpgrade::Server::Postgresql, CatalogueUpgrade::Server::SqlServer}) {
        const QStringList steps = stepNames(server);
        QStringList common;
        for (const QString& name : steps)
            if (!name.endsWith("Rights") && name != "ProgramInsertColumns")
                common << name;
        QCOMPARE(common, sqlite);
        // Rights are granted only after the history step exists.
        QVERIFY(steps.indexOf("SiteListRights") > steps.indexOf("UsersMHistory"));
    }
    QVERIFY(stepNames(CatalogueUpgrade::Server::SqlServer).contains("ProgramInsertColumns"));
    for (auto server : {CatalogueUpgrade::Server::Sqlite, CatalogueUpgrade::Server::Postgresql, CatalogueUpgrade::Server::SqlServer})
        for (const auto& step : CatalogueUpgrade::steps(server)) {
            // Every probe must be a select, and every step must state its purpose.
            QVERIFY2(step.probe.startsWith("select "), qPrintable(step.name));
            QVERIFY2(!step.purpose.isEmpty(), qPrintable(step.name));
        }
}

void TestCatalogueUpgrade::malformedScriptsAreRefused_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("message");

    // Each script is paired with a fragment its error text must contain.
    QTest::newRow("no probe") << "-- step A: x\ncreate table A(a integer);\n" << "in place when";
    QTest::newRow("a name twice") << "-- step A: x\n-- in place when: select 1\ncreate table A(a integer);\n"
                                     "-- step A: y\n-- in place when: select 1\ncreate table B(a integer);\n" << "twice";
    QTest::newRow("no statement") << "-- step A: x\n-- in place when: select 1\n-- nothing\n" << "no statement";
    // A trigger body opened with begin and never ended must be refused, not split at its inner
    // ";".
    QTest::newRow("unended trigger") << "-- step A: x\n-- in place when: select 1\ncreate trigger T after delete on UsersM\nbegin\n"
                                        "  delete from GG;\n" << "begin";
}

void TestCatalogueUpgrade::malformedScriptsAreRefused()
{
    QFETCH(QString, script);
    QFETCH(QString, message);
    QString failure;
    try {
        CatalogueUpgrade::parseScript(script, CatalogueUpgrade::Server::Sqlite);
    } catch (const Failure& f) {
        failure = f.text();
    }
    // If parseScript does not throw, failure stays empty and this check fails.
    QVERIFY2(failure.contains(message), qPrintable(failure));
}

void TestCatalogueUpgrade::statementsAreSplitAtTheirEnds()
{
    // The second Postgresql step must hold the trigger function.
    const auto pg = CatalogueUpgrade::steps(CatalogueUpgrade::Server::Postgresql);
    // The trigger function's body, with its own ";", stays one statement.
    const QStringList history = pg.at(1).statements;
    const auto function = std::find_if(history.begin(), history.end(),
                                       [](const QString& s) { return s.startsWith("create or replace function"); });
    QVERIFY(function != history.end());
    // The dollar-quoted body keeps its inner ";" and ends the statement at "$$".
    QVERIFY(function->contains("return null;") && function->endsWith("$$"));

    const auto server = CatalogueUpgrade::steps(CatalogueUpgrade::Server::SqlServer);
    for (const auto& step : server)
        for (const QString& batch : step.statements)
            QVERIFY2(!batch.contains(QRegularExpression("^\\s*go\\s*$", QRegularExpression::MultilineOption)), qPrintable(batch));

    const auto sqlite = CatalogueUpgrade::steps(CatalogueUpgrade::Server::Sqlite);
    // The second SQLite step has exactly two triggers, each split at its own "end" rather than at
    // an inner ";".
    const QStringList triggers = sqlite.at(1).statements.filter("create trigger");
    QCOMPARE(triggers.size(), 2);
    for (const QString& trigger : triggers)
        QVERIFY(trigger.trimmed().endsWith("end"));
}

// Generates main for the test class. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(TestCatalogueUpgrade)
#include "test_catalogue_upgrade.moc"
