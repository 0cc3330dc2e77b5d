// The windows' handlers on the SQL Server test catalogue, through the
// program's real path (QODBC, FreeTDS, the program's connection string), on
// a Latin-1 server and on a code-page-936 server: a whole run of the main
// and library windows with a site named "百度 𠮷 😀", a table of texts
// stored and read back exactly, the address tidy-up under the program's
// login and under a maintainer's, and the refusal of a catalogue whose text
// columns cannot hold Chinese.
#include "IntegrationSupport.h"
#include "SqlServerCatalogue.h"

#include "Failure.h"
#include "SqlServerText.h"
#include "TADOQuery.h"
#include "UAboud.h"

#include <QLabel>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

using namespace Integration;

class TestProgramOnSqlServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wholeRun();
    void textsReadBackExactly_data();
    void textsReadBackExactly();
    void tidyUp_data();
    void tidyUp();
    void narrowColumnRefused();
    void narrowBindingExplained();
};

namespace {

const QString kSiteName = QStringLiteral("百度 𠮷 😀");
const QString kSiteAddress = QStringLiteral("http://www.baidu.com");
const QString kTrade = QStringLiteral("搜索引擎");

QStringList statusTexts(const Window& w)
{
    QStringList status;
    for (const QLabel* panel : w.child<QStatusBar>("StatusBar1")->findChildren<QLabel*>())
        status << panel->text();
    return status;
}

} // namespace

void TestProgramOnSqlServer::initTestCase()
{
    const QString missing = SqlServerCatalogue::missingServerReason();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    qInfo("server collation %s", qPrintable(SqlServerCatalogue::collation()));
}

void TestProgramOnSqlServer::wholeRun()
{
    SqlServerCatalogue catalogue;
    addSmallCatalogue(catalogue);
    catalogue.addSite("人民网 𠮷", "http://www.people.com.cn/𠮷", "综合", "新闻", 1, 20);
    catalogue.addSite(kSiteName, kSiteAddress, "综合", "门户", 0, 0);
    // Another machine with two start-up records: the user count is every row.
    catalogue.exec("insert into LoadInfo(UseID, LoadTime) values ('OTHER-MACHINE', '2020-01-01 00:00:00')");
    catalogue.exec("insert into LoadInfo(UseID, LoadTime) values ('OTHER-MACHINE', '2020-02-01 00:00:00')");

    Window w(catalogue.settings());
    QCOMPARE(w.main->connection().driverName(), QString("QODBC"));
    QVERIFY(w.main->connection().bindsWideText());
    QCOMPARE(w.messages.texts(), QStringList());

    // Start page and start-up record.
    QCOMPARE(w.child<QLabel>("suiURLLabel1")->text(), QString("新浪"));
    QCOMPARE(w.child<QLabel>("suiURLLabel13")->text(), QString("新浪"));
    QCOMPARE(w.child<QLabel>("suiURLLabel8")->text(), QString("广告一"));
    QCOMPARE(catalogue.scalar("select count(*) from LoadInfo where UseID = ?", {"TEST-DRIVE-0001"}).toInt(), 1);
    QCOMPARE(catalogue.scalar("select count(*) from LoadInfo").toInt(), 3);
    QVERIFY2(statusTexts(w).contains(QStringLiteral("   您是使用本软件的第3人")), qPrintable(statusTexts(w).join('|')));

    // Adding the site by typing it: the catalogue's row is found by its address.
    w.addSite(kSiteName, kSiteAddress, kTrade);
    QCOMPARE(w.messages.texts(), QStringList());
    QCOMPARE(w.listRows(), 1);
    QCOMPARE(w.child<QTableView>("DBGrid1")->model()->index(0, 0).data().toString(), kSiteName);
    const auto added = catalogue.rows("select UserID, UserName, UserNetName, UserNetRuL, Calling, Remark, UseCount from UsersM");
    QCOMPARE(added.size(), 1);
    QCOMPARE(rowText(added[0]), QString("TEST-DRIVE-0001 |  | %1 | %2 | %3 | 软件网址库 | 0").arg(kSiteName, kSiteAddress, kTrade));
    QCOMPARE(catalogue.scalar("select UserCount from Net where NetName = ?", {kSiteName}).toInt(), 1);

    // Opening it from the list.
    w.main->DBGrid1DblClick();
    QCOMPARE(w.launches.files(), QStringList({kSiteAddress}));
    QCOMPARE(catalogue.scalar("select UseCount from UsersM where UserNetName = ?", {kSiteName}).toInt(), 1);
    QCOMPARE(catalogue.scalar("select SumCount from Net where NetName = ?", {kSiteName}).toInt(), 1);

    // The library: category click, visit, copy into the list, suggestion.
    const QString suggestion = QStringLiteral("建议 𠮷 😀 -- 'quoted' \"x\"");
    bool driven = false;
    QTimer::singleShot(0, [&] {
        TFKorvath* library = FKorvath;
        QVERIFY(library);
        // A failed check leaves the lambda early: the window closes all the same.
        const auto closeLibrary = qScopeGuard([library] { library->close(); });
        auto* tree = library->findChild<QTreeWidget*>("TreeView1");
        QCOMPARE(tree->topLevelItemCount(), 2);
        QTreeWidgetItem* group = tree->topLevelItem(1);
        QCOMPARE(group->text(0), QString("综合"));
        QTreeWidgetItem* news = nullptr;
        for (int c = 0; c < group->childCount(); ++c)
            news = group->child(c)->text(0) == QStringLiteral("新闻") ? group->child(c) : news;
        QVERIFY(news);
        tree->setCurrentItem(news);
        library->TreeView1Click();
        auto* grid = library->findChild<QTableView*>("DBGrid1");
        QCOMPARE(grid->model()->rowCount(), 2);
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            if (grid->model()->index(r, 0).data().toString() == QStringLiteral("人民网 𠮷"))
                grid->setCurrentIndex(grid->model()->index(r, 0));
        }
        QCOMPARE(grid->currentIndex().data().toString(), QString("人民网 𠮷"));
        library->DBGrid1DblClick();
        library->N4Click();
        library->findChild<QPlainTextEdit*>("Memo1")->setPlainText(suggestion);
        library->findChild<QPushButton*>("Button1")->click();
        driven = true;
    });
    w.main->N7Click();
    QVERIFY(driven);
    QCOMPARE(w.messages.texts(), QStringList({"留言成功！"}));
    QCOMPARE(catalogue.scalar("select N_Count from NetType where Type = ?", {"新闻"}).toInt(), 4);
    QCOMPARE(rowText(catalogue.rows("select UserCount, SumCount from Net where NetAddress = ?",
                                    {"http://www.people.com.cn/𠮷"})[0]),
             QString("2 | 21"));
    QCOMPARE(rowText(catalogue.rows("select UserNetName, UserNetRuL, Calling, Remark from UsersM where UserNetName = ?",
                                    {"人民网 𠮷"})[0]),
             QString("人民网 𠮷 | http://www.people.com.cn/𠮷 | 新闻 | 网址库"));
    QCOMPARE(rowText(catalogue.rows("select one, two, UseID, OtherUseID, Remark from LeaveWord")[0]),
             QString("%1 |  | TEST-DRIVE-0001 | 系统 | 等待回复").arg(suggestion));

    // The About window reads the version; the version row's download link is Chinese.
    catalogue.exec("update Edition set Down = ?", {"http://下载.example.cn/𠮷.zip"});
    TFAboud about(w.main->connection());
    about.show();
    QCOMPARE(w.messages.texts(), QStringList({"留言成功！"}));
    QCOMPARE(about.findChild<QLabel*>("suiURLLabel2")->text(), QString("http://下载.example.cn/𠮷.zip"));

    // A second start of the same machine updates its start-up record with
    // this machine's local time.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    catalogue.exec("update LoadInfo set LoadTime = '2021-01-01 00:00:00' where UseID = ?", {"TEST-DRIVE-0001"});
    Window again(catalogue.settings());
    QCOMPARE(again.messages.texts(), QStringList());
    const auto starts = catalogue.rows("select LoadTime from LoadInfo where UseID = ?", {"TEST-DRIVE-0001"});
    QCOMPARE(starts.size(), 1);
    const QDateTime loadTime = starts[0][0].toDateTime();
    QVERIFY2(loadTime >= before && loadTime <= QDateTime::currentDateTime().addSecs(2), qPrintable(loadTime.toString(Qt::ISODate)));
    QCOMPARE(again.listRows(), 2);
    QCOMPARE(again.child<QTableView>("DBGrid1")->model()->index(0, 0).data().toString(), kSiteName);
}

// Each text typed into the name, address and trade fields of the main
// window and into the suggestion: stored and read back exactly, and found
// again by the statements' comparisons (the catalogue holds a site at that
// address, whose addition counter the program raises).
void TestProgramOnSqlServer::textsReadBackExactly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fitsFields"); // fits the name and trade columns (nvarchar(100))
    QTest::newRow("Chinese") << QStringLiteral("中华人民共和国网站") << true;
    QTest::newRow("outside GBK") << QStringLiteral("𠮷野家 𩸽 鿿 ㊙") << true;
    QTest::newRow("emoji") << QStringLiteral("😀🎉👨‍👩‍👧🀄") << true;
    QTest::newRow("mixed scripts") << QStringLiteral("Ελληνικά Русский العربية 日本語 한국어 Tiếng Việt") << true;
    QTest::newRow("Latin-1 and beyond") << QStringLiteral("café Ærø ß € ‰ œ Ÿ") << true;
    QTest::newRow("quotes and comments") << QStringLiteral("O'Reilly's ''站'' \"q\" -- rest /* c */ ;") << true;
    QTest::newRow("markers") << QStringLiteral(":UserID ? @p1 {fn now()} 中") << true;
    QTest::newRow("a full column outside the BMP") << QStringLiteral("𠮷").repeated(46) << true; // 92 of 100 UTF-16 units
    QTest::newRow("100000 characters") << QString(100000, QChar(0x5B57)) + QStringLiteral("𠮷") << false;
}

void TestProgramOnSqlServer::textsReadBackExactly()
{
    QFETCH(QString, text);
    QFETCH(bool, fitsFields);

    SqlServerCatalogue catalogue;
    Window w(catalogue.settings());
    QCOMPARE(w.messages.texts(), QStringList());
    if (fitsFields) {
        const QString address = QStringLiteral("http://") + text;
        catalogue.addSite(text, address, "综合", "门户");
        w.addSite(text, address, text);
        QCOMPARE(w.messages.texts(), QStringList());
        const auto stored = catalogue.rows("select UserNetName, UserNetRuL, Calling, Remark from UsersM");
        QCOMPARE(stored.size(), 1);
        QVERIFY(stored[0][0].toString() == text);
        QVERIFY(stored[0][1].toString() == address);
        QVERIFY(stored[0][2].toString() == text);
        QCOMPARE(stored[0][3].toString(), QString("软件网址库"));
        QCOMPARE(catalogue.scalar("select UserCount from Net").toInt(), 1);
        QVERIFY(w.child<QTableView>("DBGrid1")->model()->index(0, 0).data().toString() == text);
        // The list's row is found again by its address when it is opened.
        w.main->DBGrid1DblClick();
        QCOMPARE(catalogue.scalar("select UseCount from UsersM").toInt(), 1);
        QCOMPARE(catalogue.scalar("select SumCount from Net where NetAddress = ?", {address}).toInt(), 1);
        // An address that is no URL a browser could be given (blanks in its
        // host) is not opened, and the user is told so; any other is opened.
        QCOMPARE(w.messages.texts().isEmpty(), !w.launches.requests.isEmpty());
        w.messages.messages.clear();
    }
    Library library(*w.main);
    library.child<QPlainTextEdit>("Memo1")->setPlainText(text);
    library.child<QPushButton>("Button1")->click();
    // An answer holds at most 4000 characters (step SuggestionLength); a
    // longer one is refused whole and stays in its box.
    if (text.size() > 4000) {
        QCOMPARE(w.messages.messages.size(), 1);
        QVERIFY2(w.messages.texts()[0].contains("留言太长：每个回答最多 4000 个字。"), qPrintable(w.messages.texts()[0].left(300)));
        QCOMPARE(catalogue.scalar("select count(*) from LeaveWord").toInt(), 0);
        QVERIFY(library.child<QPlainTextEdit>("Memo1")->toPlainText() == text);
        return;
    }
    QCOMPARE(w.messages.texts(), QStringList({"留言成功！"}));
    const QString suggestion = catalogue.scalar("select one from LeaveWord").toString();
    QCOMPARE(suggestion.size(), text.size());
    QVERIFY(suggestion == text);
}

// The tidy-up needs update on Net.NetAddress, which only the maintainer's
// role holds (catalogue/schema/grants-sqlserver.sql).
void TestProgramOnSqlServer::tidyUp_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("program login") << "velmora" << false;
    QTest::newRow("maintainer login") << "velmora_keeper" << true;
}

void TestProgramOnSqlServer::tidyUp()
{
    QFETCH(QString, login);
    QFETCH(bool, allowed);

    SqlServerCatalogue catalogue(login);
    catalogue.addSite("a", "http://a.example/𠮷/");
    catalogue.addSite("b", "http://b.example");
    catalogue.addSite("c", "http://c.example// ");
    Window w(catalogue.settings());
    if (allowed) {
        // grants-maintainer-sqlserver.sql takes velmora_upkeep out of the
        // program's role without the start-up record's insert on LoadInfo.
        qInfo("maintainer's start: %s", qPrintable(w.messages.texts().join(" | ")));
        w.messages.messages.clear();
    }
    QCOMPARE(w.messages.texts(), QStringList());
    const Contents before = contents(catalogue);

    w.child<QPushButton>("Button1")->click();

    QStringList stored;
    for (const auto& row : catalogue.rows("select NetAddress from Net order by NetID"))
        stored << row[0].toString();
    if (allowed) {
        QCOMPARE(w.messages.texts(), QStringList({"修改成功!"}));
        QCOMPARE(stored, QStringList({"http://a.example/𠮷", "http://b.example", "http://c.example/"}));
    } else {
        QCOMPARE(w.messages.messages.size(), 1);
        QVERIFY2(w.messages.texts()[0].contains("permission denied for table net"), qPrintable(w.messages.texts()[0]));
        QVERIFY(contents(catalogue) == before);
    }
}

// A catalogue left with a narrow text column by an older schema: the first
// write of Chinese is refused with a message that says what to change, and
// nothing is written.
void TestProgramOnSqlServer::narrowColumnRefused()
{
    SqlServerCatalogue catalogue;
    catalogue.exec("alter table UsersM alter column Remark varchar(20)");
    struct Restore
    {
        SqlServerCatalogue& c;
        ~Restore() { c.exec("alter table UsersM alter column Remark nvarchar(20)"); }
    } restore{catalogue};

    Window w(catalogue.settings());
    QCOMPARE(w.messages.texts(), QStringList());
    w.addSite("百度", "http://www.baidu.com", "搜索");
    QCOMPARE(w.messages.messages.size(), 1);
    const QString text = w.messages.texts()[0];
    QVERIFY2(text.startsWith(QStringLiteral("这个 SQL Server 网站数据库存不下中文")) && text.contains("Remark") && text.contains("nvarchar"), qPrintable(text));
    QCOMPARE(catalogue.scalar("select count(*) from UsersM").toInt(), 0);
}

// What the program's query objects no longer do: Qt's ODBC driver binds
// text narrow on FreeTDS, which converts it into the server's code page and
// fails for "𠮷" on either collation. Should such a failure reach the user,
// its message says what it means before the driver's text.
void TestProgramOnSqlServer::narrowBindingExplained()
{
    SqlServerCatalogue catalogue;
    QSqlDatabase db = addDatabase(QStringLiteral("narrow-binding"), catalogue.settings());
    QString driverText;
    {
        QVERIFY(db.open());
        QSqlQuery query(db);
        query.setForwardOnly(true);
        QVERIFY(query.prepare(QStringLiteral("insert into LoadInfo(UseID) values (?)")));
        query.addBindValue(QStringLiteral("百度 𠮷"));
        QVERIFY(!query.exec());
        driverText = query.lastError().text();
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("narrow-binding"));
    qInfo("%s", qPrintable(driverText));
    QCOMPARE(catalogue.scalar("select count(*) from LoadInfo").toInt(), 0);

    const QString explained = SqlServerText::explainFailure(driverText);
    QVERIFY2(explained.startsWith("The SQL Server catalogue cannot hold this text") && explained.endsWith(driverText),
             qPrintable(explained));
    QCOMPARE(SqlServerText::explainFailure("permission denied for table net"), QString("permission denied for table net"));
}

QTEST_MAIN(TestProgramOnSqlServer)
#include "test_sqlserver_program.moc"
