// The start page the main window fills when it is first shown: the three
// link panels, the start-up record and the status bar; and the hidden
// address tidy-up command.
#include "MainWindowFixture.h"
#include "MakerDetails.h"
#include "TADOQuery.h"
#include "TsuiURLLabel.h"

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QtTest>

namespace {

// A link label as the tests see it: its shown caption and the address it opens. operator== lets
// QCOMPARE compare whole lists of them.
struct Link
{
    QString caption;
    QString address;
    bool operator==(const Link& o) const { return caption == o.caption && address == o.address; }
};

// Reads the labels suiURLLabel<first> through suiURLLabel<last>, both ends included, in number
// order. Every label in the range is expected to exist.
QList<Link> linksOf(const MainWindowFixture& f, int first, int last)
{
    QList<Link> result;
    for (int n = first; n <= last; ++n) {
        const auto* link = f.child<TsuiURLLabel>(QStringLiteral("suiURLLabel%1").arg(n));
        result << Link{link->text(), link->URL()};
    }
    return result;
}

QStringList statusTexts(const MainWindowFixture& f)
{
    return WindowDriving::statusPanels(f.main.get());
}

// What a site link and an advert link show while no row has filled them.
const Link kSite{MakerDetails::kSitePlaceholderCaption, MakerDetails::kSitePlaceholderAddress};
const Link kAdvert{MakerDetails::kAdvertPlaceholderCaption, MakerDetails::kAdvertPlaceholderAddress};

using WindowDriving::child;
using WindowDriving::showFirstTime;

} // namespace

// Registers Link with Qt's meta-type system, which QTest::addColumn<QList<Link>> and QFETCH need
// to carry lists of links through the test data.
Q_DECLARE_METATYPE(Link)

class TestStartPage : public QObject
{
    Q_OBJECT

private slots:
    void panels_data();
    void panels();
    void linksOpenTheirAddress();
    void startUpRecord_data();
    void startUpRecord();
    void failingStepStopsTheStartPage();
    void unreachableCatalogue();
    void tidyUp_data();
    void tidyUp();
    void tidyUpOfAnEmptyCatalogue();
};

// Each Net row: name, address, UserCount, SumCount. Each GG row: name, address.
using Rows = QList<QVariantList>;

// Labels 1 to 7 are the recommended panel, 13 to 21 the ranking panel and 8 to 12 the advert
// panel. In the first row 乙 has the larger UserCount (2 against 1), so it comes first among the
// recommended. 甲 has the larger SumCount (9 against 3), so it leads the ranking. Adverts keep
// their insertion order, and an address without a scheme stays as stored.
void TestStartPage::panels_data()
{
    QTest::addColumn<Rows>("sites");
    QTest::addColumn<Rows>("adverts");
    QTest::addColumn<QList<Link>>("recommended");
    QTest::addColumn<QList<Link>>("ranking");
    QTest::addColumn<QList<Link>>("advertLinks");

    QTest::newRow("fewer rows than links keep the placeholders")
        << Rows{{"甲", "www.a.cn", 1, 9}, {"乙", "http://b.cn", 2, 3}}
        << Rows{{"广告一", "http://ad1.cn"}}
        << (QList<Link>{{"乙", "http://b.cn"}, {"甲", "www.a.cn"}} + QList<Link>(5, kSite))
        << (QList<Link>{{"甲", "www.a.cn"}, {"乙", "http://b.cn"}} + QList<Link>(7, kSite))
        << (QList<Link>{{"广告一", "http://ad1.cn"}} + QList<Link>(4, kAdvert));

    // A NULL name shows as an empty caption, names and addresses are trimmed, and an empty address
    // stays empty. The recommended order follows UserCount 3, 2, 1 (noname, 无址, c), and the
    // ranking follows SumCount 3, 2, 1 (c, 无址, noname).
    QTest::newRow("NULL and empty names and addresses, blanks trimmed")
        << Rows{{QVariant(), "www.noname.cn", 3, 1}, {"  无址  ", QVariant(), 2, 2}, {"", " \twww.c.cn ", 1, 3}}
        << Rows{{" 广告 ", ""}}
        << (QList<Link>{{"", "www.noname.cn"}, {"无址", ""}, {"", "www.c.cn"}} + QList<Link>(4, kSite))
        << (QList<Link>{{"", "www.c.cn"}, {"无址", ""}, {"", "www.noname.cn"}} + QList<Link>(6, kSite))
        << (QList<Link>{{"广告", ""}} + QList<Link>(4, kAdvert));

    // Site i has UserCount i and SumCount 100 - i. So the seven most used are 站12 down to 站6, and
    // the nine most visited are 站1 to 站9. Of the seven adverts, only the first five fit.
    Rows many;
    QList<Link> byUsers, byVisits;
    for (int i = 1; i <= 12; ++i)
        many << QVariantList{QStringLiteral("站%1").arg(i), QStringLiteral("www.s%1.cn").arg(i), i, 100 - i};
    for (int i = 12; i >= 6; --i)
        byUsers << Link{QStringLiteral("站%1").arg(i), QStringLiteral("www.s%1.cn").arg(i)};
    for (int i = 1; i <= 9; ++i)
        byVisits << Link{QStringLiteral("站%1").arg(i), QStringLiteral("www.s%1.cn").arg(i)};
    Rows ads;
    QList<Link> adLinks;
    for (int i = 1; i <= 7; ++i) {
        ads << QVariantList{QStringLiteral("广告%1").arg(i), QStringLiteral("http://ad%1.cn").arg(i)};
        if (i <= 5)
            adLinks << Link{QStringLiteral("广告%1").arg(i), QStringLiteral("http://ad%1.cn").arg(i)};
    }
    QTest::newRow("more rows than links") << many << ads << byUsers << byVisits << adLinks;

    // With nothing to show, every label keeps its placeholder.
    QTest::newRow("empty catalogue and no adverts")
        << Rows{} << Rows{} << QList<Link>(7, kSite) << QList<Link>(9, kSite) << QList<Link>(5, kAdvert);
}

void TestStartPage::panels()
{
    QFETCH(Rows, sites);
    QFETCH(Rows, adverts);
    QFETCH(QList<Link>, recommended);
    QFETCH(QList<Link>, ranking);
    QFETCH(QList<Link>, advertLinks);

    // Rows go in before open(), so the start page reads them when the window is first shown.
    MainWindowFixture f;
    for (const QVariantList& s : sites)
        f.catalogue.exec("insert into Net(NetName, NetAddress, UserCount, SumCount) values (?, ?, ?, ?)", s);
    for (const QVariantList& a : adverts)
        f.catalogue.exec("insert into GG(GGName, GGURL) values (?, ?)", a);
    QVERIFY(f.open());

    // A start page that fills without failing shows no message box.
    QVERIFY(f.messages.messages.isEmpty());
    QCOMPARE(linksOf(f, 1, 7), recommended);
    QCOMPARE(linksOf(f, 13, 21), ranking);
    QCOMPARE(linksOf(f, 8, 12), advertLinks);
}

// 裸 (UserCount 3) fills label 1 and 空 (UserCount 2) fills label 2. Clicking both launches only the
// non-empty address, trimmed, with the verb "open"; the label with an empty address launches
// nothing. A link is underlined and shows a pointing hand; it is blue at rest and red while the
// pointer is over it.
void TestStartPage::linksOpenTheirAddress()
{
    MainWindowFixture f;
    f.catalogue.exec("insert into Net(NetName, NetAddress, UserCount) values ('裸', '  sina.com.cn ', 3)");
    f.catalogue.exec("insert into Net(NetName, NetAddress, UserCount) values ('空', '', 2)");
    QVERIFY(f.open());
    auto* bare = f.child<TsuiURLLabel>("suiURLLabel1");
    auto* empty = f.child<TsuiURLLabel>("suiURLLabel2");
    QTest::mouseClick(bare, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseClick(empty, Qt::LeftButton, {}, QPoint(3, 3));
    QCOMPARE(f.launches.files(), QStringList{"sina.com.cn"}); // as stored, no launch form
    QCOMPARE(f.launches.requests[0].verb, QString("open"));

    QVERIFY(bare->font().underline());
    QCOMPARE(bare->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(bare->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(bare, &enter);
    QCOMPARE(bare->palette().color(QPalette::WindowText), QColor(Qt::red));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bare, &leave);
    QCOMPARE(bare->palette().color(QPalette::WindowText), QColor(Qt::blue));
}

// ownRecords LoadInfo rows belong to this machine and otherMachines rows to others, all with an
// old time. The status text counts every LoadInfo row after start-up. With 0 + 0, the first record
// is written and the count is 1. With 1 + 56, the count is 57. With 2 + 3, the count is 5, because
// with two own records nothing is written or updated.
void TestStartPage::startUpRecord_data()
{
    QTest::addColumn<int>("ownRecords");
    QTest::addColumn<int>("otherMachines");
    QTest::addColumn<int>("ownRecordsAfter");
    QTest::addColumn<bool>("timeUpdated");
    QTest::addColumn<QString>("userCountText");

    QTest::newRow("first start counts itself") << 0 << 0 << 1 << true << "   您是使用本软件的第1人";
    QTest::newRow("later start updates the time") << 1 << 56 << 1 << true << "   您是使用本软件的第57人";
    QTest::newRow("two records: nothing written") << 2 << 3 << 2 << false << "   您是使用本软件的第5人";
}

void TestStartPage::startUpRecord()
{
    QFETCH(int, ownRecords);
    QFETCH(int, otherMachines);
    QFETCH(int, ownRecordsAfter);
    QFETCH(bool, timeUpdated);
    QFETCH(QString, userCountText);

    MainWindowFixture f;
    // Kept as text so that the untouched case can compare the stored value character for
    // character.
    const QString old = "2001-01-01T00:00:00.000";
    for (int i = 0; i < ownRecords; ++i)
        f.catalogue.exec("insert into LoadInfo(UseID, LoadTime) values (?, ?)", {MainWindowFixture::machine(), old});
    for (int i = 0; i < otherMachines; ++i)
        f.catalogue.exec("insert into LoadInfo(UseID, LoadTime) values (?, ?)", {QStringLiteral("M%1").arg(i), old});
    // A second earlier than now, giving the written time a second of slack.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QVERIFY(f.open());

    QVERIFY(f.messages.messages.isEmpty());
    const auto rows = f.catalogue.rows("select LoadTime from LoadInfo where UseID = ?", {MainWindowFixture::machine()});
    QCOMPARE(rows.size(), ownRecordsAfter);
    for (const auto& row : rows) {
        if (timeUpdated)
            QVERIFY(row[0].toDateTime() >= before);
        else
            QCOMPARE(row[0].toString(), old);
    }
    // Records of other machines keep their old time.
    QCOMPARE(f.catalogue.scalar("select count(*) from LoadInfo where UseID <> ? and LoadTime = ?",
                                {MainWindowFixture::machine(), old}).toInt(), otherMachines);
    // The three status bar panels: the welcome, the user count and the support contact.
    QCOMPARE(statusTexts(f), (QStringList{"   欢迎您使用本软件！", userCountText, "   客户QQ：" + MakerDetails::kSupportQQ}));
}

// Dropping GG makes the advert step fail, and its one message names GG. The site panels, filled
// before it, keep their row, and the adverts keep their placeholders. The steps after it never
// run: no LoadInfo record, empty status panels and an empty grid, even though an own site exists.
// The window is still shown.
void TestStartPage::failingStepStopsTheStartPage()
{
    MainWindowFixture f;
    f.catalogue.addSite("甲", "www.a.cn", QString(), QString(), 5, 5);
    f.addOwnSite("我的", "www.mine.cn");
    f.catalogue.exec("drop table GG");
    QVERIFY(f.open());

    QCOMPARE(f.messages.messages.size(), 1);
    QVERIFY2(f.messages.messages[0].text.contains("GG"), qPrintable(f.messages.messages[0].text));
    QCOMPARE(linksOf(f, 1, 1), QList<Link>{(Link{"甲", "www.a.cn"})});
    QCOMPARE(linksOf(f, 13, 13), QList<Link>{(Link{"甲", "www.a.cn"})});
    QCOMPARE(linksOf(f, 8, 12), QList<Link>(5, kAdvert));
    QCOMPARE(f.catalogue.scalar("select count(*) from LoadInfo").toInt(), 0);
    QCOMPARE(statusTexts(f), (QStringList{"", "", ""}));
    QCOMPARE(f.child<QTableView>("DBGrid1")->model()->rowCount(), 0);
    QVERIFY(f.main->isVisible());
}

void TestStartPage::unreachableCatalogue()
{
    // The captures are made before the window, so they also see the boxes and launches of its
    // construction.
    MessageCapture messages;
    LaunchCapture launches;
    // A PostgreSQL catalogue on a port where nothing listens, with connect_timeout bounding each
    // attempt.
    ConnectionSettings nowhere;
    nowhere.server = ServerKind::Postgresql;
    nowhere.driver = "QPSQL";
    nowhere.hostName = "127.0.0.1";
    nowhere.port = 1; // nothing listens there
    nowhere.databaseName = "Net";
    nowhere.userName = "velmora";
    nowhere.password = "plumbax";
    nowhere.connectOptions = "connect_timeout=5";

    TFMain window(nowhere);
    QCOMPARE(messages.messages.size(), 1); // while the window is made
    QVERIFY(showFirstTime(&window));
    QCOMPARE(messages.messages.size(), 2); // while it is first shown
    // The driver's own words, naming the server, not a text standing in for
    // them; the start page's first statement fails the same way.
    const QString refused = messages.messages[0].text;
    QVERIFY2(refused.contains("127.0.0.1") && refused.contains("connect", Qt::CaseInsensitive), qPrintable(refused));
    // Both boxes say the same: the statement's failure names its query
    // object in its text, but not on screen.
    QCOMPARE(messages.messages[1].text, refused);
    QVERIFY2(!refused.contains("ADOQuery") && !refused.contains("QPSQL"), qPrintable(refused));
    // Nothing is loaded: the grid is empty and the first site label keeps its placeholder.
    QCOMPARE(child<QTableView>(&window, "DBGrid1")->model()->rowCount(), 0);
    QCOMPARE(child<TsuiURLLabel>(&window, "suiURLLabel1")->text(), MakerDetails::kSitePlaceholderCaption);

    // Every later statement tries the connection again.
    child<QPushButton>(&window, "Button1")->click();
    // The tidy-up click fails at its statement, shows a third box and opens nothing.
    QCOMPARE(messages.messages.size(), 3);
    QVERIFY(launches.requests.isEmpty());
}

void TestStartPage::tidyUp_data()
{
    QTest::addColumn<QVariant>("address");
    QTest::addColumn<QVariant>("afterOneRun");
    QTest::addColumn<QVariant>("afterTwoRuns");

    QTest::newRow("slash alone") << QVariant("/") << QVariant("") << QVariant("");
    QTest::newRow("double slash") << QVariant("http://www.a.cn//") << QVariant("http://www.a.cn/") << QVariant("http://www.a.cn");
    QTest::newRow("blanks after the slash") << QVariant(" www.b.cn/ \t") << QVariant("www.b.cn") << QVariant("www.b.cn");
    QTest::newRow("no slash: left byte for byte") << QVariant("  www.c.cn  ") << QVariant("  www.c.cn  ") << QVariant("  www.c.cn  ");
    QTest::newRow("slash inside only") << QVariant("www.d.cn/x") << QVariant("www.d.cn/x") << QVariant("www.d.cn/x");
    QTest::newRow("empty") << QVariant("") << QVariant("") << QVariant("");
    QTest::newRow("NULL") << QVariant() << QVariant() << QVariant();
}

void TestStartPage::tidyUp()
{
    QFETCH(QVariant, address);
    QFETCH(QVariant, afterOneRun);
    QFETCH(QVariant, afterTwoRuns);

    MainWindowFixture f;
    const qlonglong neighbour = f.catalogue.addSite("邻", "www.n.cn/");
    f.catalogue.exec("insert into Net(NetName, NetAddress) values ('测', ?)", {address});
    // The row just inserted has the largest NetID.
    const qlonglong id = f.catalogue.scalar("select max(NetID) from Net").toLongLong();
    QVERIFY(f.open());
    auto* button = f.child<QPushButton>("Button1");
    QVERIFY(!button->isVisible());

    // NULL and empty both read as an empty string, so nullness is compared on its own.
    const auto checkStored = [&](const QVariant& expected) {
        const QVariant stored = f.catalogue.scalar("select NetAddress from Net where NetID = ?", {id});
        QCOMPARE(stored.isNull(), expected.isNull());
        QCOMPARE(stored.toString(), expected.toString());
    };
    button->click();
    checkStored(afterOneRun);
    button->click();
    checkStored(afterTwoRuns);
    QCOMPARE(f.catalogue.scalar("select NetAddress from Net where NetID = ?", {neighbour}).toString(), QString("www.n.cn"));
    // Each run shows its success box, without an icon.
    QCOMPARE(f.messages.texts(), (QStringList{"修改成功!", "修改成功!"}));
    QCOMPARE(f.messages.messages[0].icon, MessageBoxes::Icon::None);
}

// A tidy-up over no rows still reports success; Button1Click is called directly rather than
// through the hidden button.
void TestStartPage::tidyUpOfAnEmptyCatalogue()
{
    MainWindowFixture f;
    QVERIFY(f.open());
    f.main->Button1Click();
    QCOMPARE(f.messages.texts(), QStringList{"修改成功!"});
}

QTEST_MAIN(TestStartPage)
#include "test_start_page.moc"
