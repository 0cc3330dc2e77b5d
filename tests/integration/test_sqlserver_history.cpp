// The history of the machines' lists and the suggestion cap on the SQL
// Server catalogue, through the program's own path as its login: a visit
// leaves no history row, a correction and a removal do, with the server's
// clock in UTC and 64-bit numbers; an over-long suggestion is refused with a
// Chinese message and nothing written; and velmora-admin, on a machine far
// from UTC, restores what was removed after a given time and nothing before.
#include "IntegrationSupport.h"
#include "SqlServerCatalogue.h"

#include "Dialect.h"
#include "Failure.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QDateTime>
#include <QProcess>
#include <QThread>
#include <QTimeZone>
#include <QtTest>

using namespace Integration;

namespace {

// Runs one of the program's statements as the program's login; the refusal's text, or empty.
QString runAsProgram(SqlServerCatalogue& catalogue, const QString& statement, const QVariantMap& values)
{
    // Each call opens its own connection from the catalogue's settings, so every statement runs in
    // a fresh session as the program's login. installDialect is applied before the query is built,
    // so the statement goes through the same dialect the program uses.
    TADOConnection connection(catalogue.settings());
    installDialect(connection);
    TADOQuery query(connection, QStringLiteral("ADOQuery2"));
    query.setStatement({statement});
    // Parameters are set by name to match the :Name markers. QVariantMap walks its keys in sorted
    // order, not in the order the markers appear in the statement.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        query.setParameter(it.key(), it.value());
    // Only a Failure is turned into text. An empty return means the statement ran, and any other
    // exception leaves the test.
    try {
        query.execute();
    } catch (const Failure& failure) {
        return failure.text();
    }
    return QString();
}

// These four are the program's own statement texts, run unchanged. kVisit touches only UseCount
// and Writetime, which onlyChangesAreArchived expects to leave no history row.
const QString kVisit = QStringLiteral("update UsersM set UseCount=UseCount+1,Writetime=:Writetime where UserID=:UserID and UserNetRuL=:UserNetRuL");
const QString kCorrection = QStringLiteral("update UsersM set UserNetName=:UserNetName where UserID=:UserID and UserNetRuL=:UserNetRuL");
const QString kRemoval = QStringLiteral("delete from UsersM where UserID=:UserID and UserNetRuL=:UserNetRuL");
const QString kSuggestion = QStringLiteral("insert into LeaveWord(one,two,UseID,OtherUseID,Remark) values(:one,:two,:UseID,:OtherUseID,:Remark)");

} // namespace

class TestSqlServerHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void onlyChangesAreArchived_data();
    void onlyChangesAreArchived();
    void historyNumbersAre64Bit();
    void suggestionCap_data();
    void suggestionCap();
    void restoreFromAnotherZone();
};

void TestSqlServerHistory::initTestCase()
{
    const QString missing = SqlServerCatalogue::missingServerReason();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
}

void TestSqlServerHistory::onlyChangesAreArchived_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QVariantMap>("values");
    // Compared with the first two columns of the single history row, joined as "Action |
    // UserNetName". An empty value means no history row may exist at all.
    QTest::addColumn<QString>("archived"); // Action | UserNetName of the history row, or empty

    const QVariantMap site{{"UserID", "M"}, {"UserNetRuL", "www.baidu.com"}};
    QVariantMap visit = site;
    visit.insert("Writetime", QDateTime::currentDateTime());
    QVariantMap sameName = site;
    sameName.insert("UserNetName", "Baidu");
    QVariantMap otherCase = site;
    otherCase.insert("UserNetName", "BAIDU");
    QVariantMap chinese = site;
    chinese.insert("UserNetName", "百度 𠮷");
    QTest::newRow("a visit") << kVisit << visit << "";
    QTest::newRow("a name set to itself") << kCorrection << sameName << "";
    // Setting "Baidu" to itself must leave no history, but "BAIDU" must, so the archiving tells
    // names apart by letter case. The history row keeps the old name, Baidu, in both the update
    // and delete cases.
    QTest::newRow("a name in other letter case") << kCorrection << otherCase << "update | Baidu";
    QTest::newRow("a name in Chinese") << kCorrection << chinese << "update | Baidu";
    QTest::newRow("a removal") << kRemoval << site << "delete | Baidu";
}

void TestSqlServerHistory::onlyChangesAreArchived()
{
    QFETCH(QString, statement);
    QFETCH(QVariantMap, values);
    QFETCH(QString, archived);

    SqlServerCatalogue catalogue;
    // The row is inserted through the catalogue's own session, not through runAsProgram, so only
    // the statement under test can add history rows.
    catalogue.exec("insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Remark) values ('M', '', 'Baidu', 'www.baidu.com', ?, ?)",
                   {"搜索", "不推荐"});
    QCOMPARE(runAsProgram(catalogue, statement, values), QString());

    // The third column is 1 when ChangedAt lies within 60 seconds of the server's UTC clock. A
    // ChangedAt written in a local time far from UTC would fall outside that window and give 0.
    const auto history = catalogue.rows("select Action, UserNetName, "
                                        "case when abs(datediff(second, ChangedAt, sysutcdatetime())) < 60 then 1 else 0 end "
                                        "from UsersMHistory");
    if (archived.isEmpty()) {
        QCOMPARE(history.size(), 0);
        return;
    }
    QCOMPARE(history.size(), 1);
    QCOMPARE(history[0][0].toString() + " | " + history[0][1].toString(), archived);
    QCOMPARE(history[0][2].toInt(), 1);
}

// Numbers past 2^31 - 1: the removals that a visit per row used to walk to
// the end of a 32-bit number are kept with the next numbers.
void TestSqlServerHistory::historyNumbersAre64Bit()
{
    // The test first checks that UsersMHistoryID is declared bigint. It then seeds the identity at
    // 2147483647, so the next archived row must be numbered 2147483648, one past the 32-bit
    // maximum.
    SqlServerCatalogue catalogue;
    QCOMPARE(catalogue.scalar("select y.name from sys.columns c join sys.types y on y.user_type_id = c.user_type_id "
                              "where c.object_id = object_id('dbo.UsersMHistory') and c.name = 'UsersMHistoryID'").toString(),
             QString("bigint"));
    // An explicit value for an identity column is only accepted while identity_insert is on. It is
    // switched off again before the ordinary inserts.
    catalogue.exec("set identity_insert dbo.UsersMHistory on");
    catalogue.exec("insert into UsersMHistory(UsersMHistoryID, Action) values (2147483647, 'delete')");
    catalogue.exec("set identity_insert dbo.UsersMHistory off");
    catalogue.exec("insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Remark) values ('M', '', 'a', 'www.a.cn', '', '')");
    // The removal goes through the program's login, so the history row comes from the server's own
    // archiving. Its number must follow the seeded 2147483647.
    QCOMPARE(runAsProgram(catalogue, kRemoval, {{"UserID", "M"}, {"UserNetRuL", "www.a.cn"}}), QString());
    QCOMPARE(catalogue.scalar("select max(UsersMHistoryID) from UsersMHistory where UserNetRuL = 'www.a.cn'").toLongLong(),
             2147483648LL);
}

void TestSqlServerHistory::suggestionCap_data()
{
    QTest::addColumn<QString>("one");
    QTest::addColumn<QString>("two");
    QTest::addColumn<bool>("allowed");
    // The rows probe the cap of 4000 characters per answer. Exactly 4000 passes. 4001 is refused
    // in either answer. Trailing blanks count, since 1 + 4000 = 4001. A 10 MB text is refused as
    // well.
    QTest::newRow("4000 characters") << QString(4000, QChar(0x5B57)) << QString() << true;
    QTest::newRow("4001 characters") << QString(4001, QChar(0x5B57)) << QString() << false;
    QTest::newRow("4001 in the second answer") << QString("好") << QString(4001, QLatin1Char('x')) << false;
    QTest::newRow("blanks past the cap") << QString("a") + QString(4000, QLatin1Char(' ')) << QString() << false;
    QTest::newRow("10 MB") << QString(10 * 1024 * 1024, QLatin1Char('x')) << QString() << false;
}

void TestSqlServerHistory::suggestionCap()
{
    QFETCH(QString, one);
    QFETCH(QString, two);
    QFETCH(bool, allowed);
    SqlServerCatalogue catalogue;
    const QString refusal = runAsProgram(catalogue, kSuggestion,
                                         {{"one", one}, {"two", two}, {"UseID", "M"}, {"OtherUseID", "系统"}, {"Remark", "等待回复"}});
    if (allowed) {
        QCOMPARE(refusal, QString());
        // Each character here is one UTF-16 unit, so 4000 sent must give len() 4000 on the server.
        QCOMPARE(catalogue.scalar("select len(one) from LeaveWord").toInt(), one.size());
    } else {
        // The refusal is cut to 300 characters in the failure output, because the refused text can
        // be 10 MB long.
        QVERIFY2(refusal.contains("留言太长：每个回答最多 4000 个字。"), qPrintable(refusal.left(300)));
        QCOMPARE(catalogue.scalar("select count(*) from LeaveWord").toInt(), 0);
    }
}

// The maintainer's machine is 8 hours ahead of UTC and names the time in its
// local time: the removal just after it comes back, the one before it does not.
void TestSqlServerHistory::restoreFromAnotherZone()
{
    SqlServerCatalogue catalogue;
    const QString insert = "insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Remark) values ('M', '', ?, ?, '', ?)";
    catalogue.exec(insert, {"早删", "www.early.cn", "不推荐"});
    catalogue.exec(insert, {"晚删", "www.late.cn", "不推荐"});
    // The sequence is: the early removal, a 50 ms pause, the cut-off taken in UTC, another pause,
    // then the late removal. The pauses keep both removals clear of the cut-off.
    QCOMPARE(runAsProgram(catalogue, kRemoval, {{"UserID", "M"}, {"UserNetRuL", "www.early.cn"}}), QString());
    QThread::msleep(50);
    const QDateTime time = QDateTime::currentDateTimeUtc();
    QThread::msleep(50);
    QCOMPARE(runAsProgram(catalogue, kRemoval, {{"UserID", "M"}, {"UserNetRuL", "www.late.cn"}}), QString());

    QProcess admin;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The admin tool runs with TZ set to Asia/Shanghai, eight hours ahead of UTC, and is given the
    // cut-off in that zone's local time with milliseconds. For example, 02:00:00.000 UTC is passed
    // as 10:00:00.000, and the tool must read it as that instant.
    environment.insert("TZ", "Asia/Shanghai");
    environment.insert("VELMORA_ADMIN_PASSWORD", "plumbax");
    admin.setProcessEnvironment(environment);
    admin.start(QStringLiteral(VELMORA_ADMIN_BINARY),
                {"--catalogue", SqlServerCatalogue::deploymentValue("velmora_admin"), "restore", "--machine", "M", "--before",
                 time.toTimeZone(QTimeZone("Asia/Shanghai")).toString("yyyy-MM-ddTHH:mm:ss.zzz")});
    // With its input closed, a tool that reads standard input sees end of file instead of waiting
    // until the 120-second limit.
    admin.closeWriteChannel();
    QVERIFY(admin.waitForFinished(120000));
    const QString out = QString::fromUtf8(admin.readAllStandardOutput());
    QVERIFY2(admin.exitCode() == 0, qPrintable(out + admin.readAllStandardError()));
    // Only the removal after the cut-off comes back, so UsersM ends with 晚删 alone.
    QVERIFY2(out.contains("restored 1 row(s) and undid 0 change(s) of M"), qPrintable(out));
    const auto list = catalogue.rows("select UserNetName from UsersM where UserID = 'M'");
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0][0].toString(), QString("晚删"));
}

QTEST_MAIN(TestSqlServerHistory)
#include "test_sqlserver_history.moc"
