// The site library window over a real SQLite catalogue, driven through its
// widgets: the category tree, browsing a category, opening and copying its
// sites, the suggestion box, the menus, and a fresh window for every opening.
#include "Captures.h"
#include "CatalogueFixture.h"
#include "TADOConnection.h"
#include "UAboud.h"
#include "Unit1.h"
#include "Unit2.h"
#include "WindowDriving.h"

#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace WindowDriving;

namespace {

// Set as MachineID by init; the rows the window writes for this machine carry it, as copySite and
// suggestion check through UserID and UseID.
const QString kMachine = QStringLiteral("DRIVE-LIB-0042");

// Rows of BigType (name, BCount) or NetType (group, name, N_Count).
using Rows = QList<QVariantList>;

} // namespace

// Each test function gets a new SqliteCatalogue and TADOConnection from init; a window opened
// through openWindow lives in m_window until cleanup resets it first, while tests that open the
// window through the main menu check FKorvath instead.
class TestLibraryWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layoutAndMenus();

    void tree_data();
    void tree();
    void treeFollowsServerOrderOnTies();
    void treeKeepsNodesBeforeAFailure();

    void categoryClick();
    void emptyCategory();
    void groupClickAndKeyboardWriteNothing();
    void doubleClickCountsAndLaunches_data();
    void doubleClickCountsAndLaunches();

    void copySite_data();
    void copySite();
    void copyBeforeAnyCategory();

    void suggestion_data();
    void suggestion();
    void failingSuggestionKeepsText();
    void overLongSuggestionRefused_data();
    void overLongSuggestionRefused();

    void exitClosesOnlyThisWindow();
    void eachOpeningIsAFreshWindow();

private:
    // A shown library window over the catalogue.
    TFKorvath* openWindow();
    // Look up the widgets by object name on each call, so they always find the controls of the
    // window now in m_window.
    QTreeWidget* treeView() const { return child<QTreeWidget>(m_window.get(), "TreeView1"); }
    QTableView* grid() const { return child<QTableView>(m_window.get(), "DBGrid1"); }
    // memo(1) is Memo1, the first answer of the suggestion box, and memo(2) is Memo2, the second.
    QPlainTextEdit* memo(int n) const { return child<QPlainTextEdit>(m_window.get(), QStringLiteral("Memo%1").arg(n)); }
    QStringList gridNames() const;
    // A small catalogue: two groups, a category name used in both, sites.
    void addBrowsingFixture();
    // N_Count of one group's category, read straight from the catalogue; both names are needed
    // because one category name can sit under two groups.
    int nCount(const QString& group, const QString& category);
    // SumCount of every Net row in NetID order, the order addSite stored them in, so results
    // compare row by row with the visits given when the sites were added.
    QList<int> sumCounts();

    std::unique_ptr<SqliteCatalogue> m_catalogue;
    std::unique_ptr<TADOConnection> m_connection;
    std::unique_ptr<TFKorvath> m_window;
};

void TestLibraryWindow::init()
{
    // Set before any window is built, so every window of the test runs as kMachine.
    MachineID = kMachine;
    m_catalogue = std::make_unique<SqliteCatalogue>();
    m_connection = std::make_unique<TADOConnection>(m_catalogue->settings());
}

void TestLibraryWindow::cleanup()
{
    // The window goes first, then the connection it uses, then the catalogue; MachineID is cleared
    // so no later test inherits it.
    m_window.reset();
    m_connection.reset();
    m_catalogue.reset();
    MachineID.clear();
}

TFKorvath* TestLibraryWindow::openWindow()
{
    // Replaces any earlier window of the same test.
    m_window = std::make_unique<TFKorvath>(*m_connection);
    // A case on a window that never reached the screen proves nothing.
    if (!showFirstTime(m_window.get())) {
        // qFail records the failure; the throw then ends the calling test as well, since a plain
        // return would let it go on with a window that was never shown.
        QTest::qFail("the library window was not shown", __FILE__, __LINE__);
        throw std::runtime_error("the library window was not shown");
    }
    return m_window.get();
}

QStringList TestLibraryWindow::gridNames() const
{
    return gridColumnTexts(grid());
}

// BCount 1 and 2 put the second group first in the tree. The last two arguments of addSite are
// UserCount and SumCount, so with 10, 30 and 20 visits the grid lists the 30-visit site first,
// then the 20 and the 10.
void TestLibraryWindow::addBrowsingFixture()
{
    m_catalogue->exec("insert into BigType(BigType, BCount) values ('门户资讯', 1), ('生活服务', 2)");
    m_catalogue->exec("insert into NetType(BigType, Type, N_Count) values "
                      "('门户资讯', '综合门户', 5), ('门户资讯', '空分类', 1), ('生活服务', '综合门户', 3)");
    m_catalogue->addSite("新浪", "www.sina.com.cn", "门户资讯", "综合门户", 0, 10);
    m_catalogue->addSite("腾讯", "http://www.qq.com", "门户资讯", "综合门户", 0, 30);
    m_catalogue->addSite("网易", "www.163.com", "门户资讯", "综合门户", 0, 20);
    // The same category name under the other group: never listed with the first.
    m_catalogue->addSite("美团", "www.meituan.com", "生活服务", "综合门户", 0, 99);
}

int TestLibraryWindow::nCount(const QString& group, const QString& category)
{
    // toInt gives 0 when the pair has no row.
    return m_catalogue->scalar("select N_Count from NetType where BigType = ? and Type = ?", {group, category}).toInt();
}

QList<int> TestLibraryWindow::sumCounts()
{
    QList<int> counts;
    for (const QVariantList& row : m_catalogue->rows("select SumCount from Net order by NetID"))
        counts << row.first().toInt();
    return counts;
}

// ---- layout and menus ------------------------------------------------------------------------

void TestLibraryWindow::layoutAndMenus()
{
    // Checks the fixed window size, the pinned geometry and captions of the tree, grid and
    // suggestion box, the menu bar, the menus under it, the grid's popup menu and a Help item that
    // does nothing.
    openWindow();
    QCOMPARE(m_window->windowTitle(), QStringLiteral("网站库"));
    QVERIFY(!(m_window->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(m_window->windowFlags() & Qt::WindowMaximizeButtonHint));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(m_window->minimumSize(), m_window->maximumSize());
    QCOMPARE(m_window->centralWidget()->size(), QSize(708, 444));
    QCOMPARE(m_window->statusBar()->height(), 19);

    // The tree starts one pixel left of the central widget, at x = -1.
    QCOMPARE(treeView()->geometry(), QRect(-1, 18, 164, 429));
    QCOMPARE(treeView()->indentation(), 19);
    QCOMPARE(grid()->geometry(), QRect(170, 14, 215, 433));
    QCOMPARE(grid()->model()->columnCount(), 1);
    QCOMPARE(grid()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("网站名称"));
    QCOMPARE(grid()->columnWidth(0), 180);
    // The grid stays empty until a category is clicked.
    QCOMPARE(grid()->model()->rowCount(), 0);
    auto* box = child<QGroupBox>(m_window.get(), "GroupBox1");
    QCOMPARE(box->title(), QStringLiteral("友情建议"));
    QCOMPARE(box->geometry(), QRect(424, 11, 273, 435));
    QCOMPARE(child<QLabel>(m_window.get(), "Label2")->text(), QStringLiteral("1、本软件主要目的是让大家共享资源,您认"));
    QCOMPARE(child<QLabel>(m_window.get(), "Label3")->text(), QStringLiteral("希望本软件增加那些功能或资源？"));
    QCOMPARE(child<QLabel>(m_window.get(), "Label4")->text(), QStringLiteral("2、您最需要那方面的管理软件及软件的功"));
    QCOMPARE(child<QLabel>(m_window.get(), "Label6")->text(), QStringLiteral("能？"));
    QCOMPARE(memo(1)->geometry(), QRect(8, 59, 257, 59));
    QCOMPARE(memo(2)->geometry(), QRect(8, 166, 257, 216));
    QCOMPARE(child<QPushButton>(m_window.get(), "Button1")->text(), QStringLiteral("留言"));

    // Lists each menu-bar entry as its menu's object name and caption, so order, names and texts
    // are checked in one comparison.
    QStringList bar;
    for (QAction* item : m_window->menuBar()->actions())
        bar << item->menu()->objectName() + "=" + item->text();
    QCOMPARE(bar, (QStringList{"N1=文件", "N7=帮助", "N5=关于我们"}));
    const QList<QAction*> file = child<QMenu>(m_window.get(), "N1")->actions();
    QCOMPARE(file.size(), 2);
    // The File menu holds a separator before its only item, N3.
    QVERIFY(file.at(0)->isSeparator());
    QCOMPARE(file.at(1)->objectName() + "=" + file.at(1)->text(), QStringLiteral("N3=退出"));
    QCOMPARE(child<QMenu>(m_window.get(), "N7")->actions().first()->text(), QStringLiteral("帮助"));
    QCOMPARE(child<QMenu>(m_window.get(), "N5")->actions().first()->objectName(), QStringLiteral("N6"));
    auto* popupMenu = child<QMenu>(m_window.get(), "PopupMenu1");
    const QList<QAction*> popup = popupMenu->actions();
    QCOMPARE(popup.size(), 1);
    QCOMPARE(popup.first()->objectName() + "=" + popup.first()->text(), QStringLiteral("N4=设置为常用网站"));
    // It is the grid's context menu.
    const QPoint at(20, 20);
    // A mouse context-menu event sent to the grid's viewport at (20, 20) must pop up PopupMenu1;
    // QTRY_VERIFY waits until it is visible, and the menu is closed so it does not stay up over
    // the later steps.
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, grid()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid()->viewport(), &request);
    QTRY_VERIFY(popupMenu->isVisible());
    popupMenu->close();

    // "帮助" under "帮助" does nothing.
    MessageCapture messages;
    // triggerAction fires N8 by object name; no message box and no modal window may follow, and
    // the window stays open.
    QVERIFY(triggerAction(m_window.get(), "N8"));
    QCOMPARE(messages.texts(), QStringList());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(m_window->isVisible());
}

// ---- the tree --------------------------------------------------------------------------------

void TestLibraryWindow::tree_data()
{
    // Rows go straight into BigType and NetType; expected is the tree as treeText prints it: each
    // group, a colon and its categories joined by ", ", with groups joined by " | ".
    QTest::addColumn<Rows>("groups");
    QTest::addColumn<Rows>("categories");
    QTest::addColumn<QString>("expected");

    // A category whose group is not in BigType is never shown, so the tree is empty.
    QTest::newRow("no groups") << Rows{} << Rows{{"A", "x", 1}} << "";
    // BCount 1, 3 and 2 give B, C, A; within A, N_Count 7, 4 and 1 give a2, a3, a1.
    QTest::newRow("groups by descending BCount, categories by descending N_Count")
        << Rows{{"A", 1}, {"B", 3}, {"C", 2}}
        << Rows{{"A", "a1", 1}, {"A", "a2", 7}, {"A", "a3", 4}, {"B", "b1", 2}, {"C", "c1", 0}, {"C", "c2", 9}}
        << "B: b1 | C: c2, c1 | A: a2, a3, a1";
    QTest::newRow("group without categories") << Rows{{"A", 2}, {"B", 1}} << Rows{{"B", "b1", 1}} << "A: | B: b1";
    // Groups are read distinct on both name and BCount, so (A, 1) and (A, 5) are two rows: ordered
    // by count they give A, B, A, and each A node lists all of A's categories.
    QTest::newRow("group named twice with different counters gets its categories twice")
        << Rows{{"A", 1}, {"A", 5}, {"B", 3}} << Rows{{"A", "a1", 2}, {"A", "a2", 1}}
        << "A: a1, a2 | B: | A: a1, a2";
    // Equal rows collapse under distinct, so the group appears once.
    QTest::newRow("group named twice with equal counters is one node")
        << Rows{{"A", 4}, {"A", 4}} << Rows{{"A", "a1", 2}} << "A: a1";
    // Categories are likewise distinct on name and N_Count: a1 with 3 and 1 and a2 with 2 twice
    // give a1, a2, a1 by descending count.
    QTest::newRow("category named twice with different counters shows twice")
        << Rows{{"A", 1}} << Rows{{"A", "a1", 1}, {"A", "a2", 2}, {"A", "a1", 3}, {"A", "a2", 2}}
        << "A: a1, a2, a1";
    // The group name is shown trimmed and its categories are looked up under the trimmed name, so
    // the category stored under the name with blanks does not match and is left out.
    QTest::newRow("names are trimmed, the group is looked up trimmed")
        << Rows{{" \t门户资讯 ", 1}} << Rows{{"门户资讯", "  综合门户\r\n", 2}, {" 门户资讯 ", "不属于", 1}}
        << "门户资讯: 综合门户";
}

// Opens the window over the stored rows and checks that no message appears, nothing is selected,
// every group is collapsed and the grid is empty.
void TestLibraryWindow::tree()
{
    QFETCH(Rows, groups);
    QFETCH(Rows, categories);
    QFETCH(QString, expected);

    for (const QVariantList& row : groups)
        m_catalogue->exec("insert into BigType(BigType, BCount) values (?, ?)", row);
    for (const QVariantList& row : categories)
        m_catalogue->exec("insert into NetType(BigType, Type, N_Count) values (?, ?, ?)", row);

    MessageCapture messages;
    openWindow();
    QCOMPARE(messages.texts(), QStringList());
    QCOMPARE(treeText(treeView()), expected);
    QCOMPARE(treeView()->selectedItems().size(), 0);
    for (int g = 0; g < treeView()->topLevelItemCount(); ++g)
        QVERIFY2(!treeView()->topLevelItem(g)->isExpanded(), qPrintable(treeView()->topLevelItem(g)->text(0)));
    QCOMPARE(grid()->model()->rowCount(), 0);
}

void TestLibraryWindow::treeFollowsServerOrderOnTies()
{
    // Three groups tie at BCount 2, so their order is whatever the server returns for the tie; the
    // test reads it with the window's own queries instead of fixing it.
    m_catalogue->exec("insert into BigType(BigType, BCount) values ('甲', 2), ('乙', 2), ('丙', 2), ('丁', 1)");
    m_catalogue->exec("insert into NetType(BigType, Type, N_Count) values "
                      "('甲', 'x', 1), ('甲', 'y', 1), ('甲', 'z', 1), ('甲', 'w', 5)");

    // The window reverses the server's group order and keeps its category order.
    QStringList groups;
    // prepend reverses the ascending server order, giving the order the tree must show.
    for (const QVariantList& row : m_catalogue->rows("select distinct BigType,BCount from BigType order by BCount "))
        groups.prepend(row.first().toString());
    QStringList categories;
    for (const QVariantList& row :
         m_catalogue->rows("select distinct Type,N_Count from NetType where BigType=? order by N_Count Desc", {"甲"}))
        categories << row.first().toString();
    // 丁, with the only BCount of 1, comes first ascending and therefore last in the tree; w, with
    // N_Count 5, leads the categories.
    QCOMPARE(groups.last(), QStringLiteral("丁"));
    QCOMPARE(categories.first(), QStringLiteral("w"));

    openWindow();
    QStringList shownGroups;
    for (int g = 0; g < treeView()->topLevelItemCount(); ++g)
        shownGroups << treeView()->topLevelItem(g)->text(0);
    QCOMPARE(shownGroups, groups);
    QStringList shownCategories;
    QTreeWidgetItem* first = findNode(treeView(), "甲");
    QVERIFY(first);
    for (int c = 0; c < first->childCount(); ++c)
        shownCategories << first->child(c)->text(0);
    QCOMPARE(shownCategories, categories);
}

void TestLibraryWindow::treeKeepsNodesBeforeAFailure()
{
    // Reading the categories of group B fails on the server (integer overflow
    // while the row is computed): A, read before it, is complete, B stays
    // without categories, and C, which would come after, is missing.
    m_catalogue->exec("drop table NetType");
    // NetType becomes a view over NetTypeRows; for group B its Type column evaluates abs of the
    // smallest 64-bit integer, which SQLite refuses with an integer overflow error when the row is
    // read.
    m_catalogue->exec("create table NetTypeRows(BigType text, Type text, N_Count integer)");
    m_catalogue->exec("create view NetType as select BigType, "
                      "case when BigType = 'B' then abs(-9223372036854775807 - 1) else Type end as Type, N_Count "
                      "from NetTypeRows");
    // Ascending BCount reads A, then B, where the read fails, so C is never reached; the shown
    // order is reversed, giving "B: | A: a1".
    m_catalogue->exec("insert into BigType(BigType, BCount) values ('A', 1), ('B', 2), ('C', 3)");
    m_catalogue->exec("insert into NetTypeRows values ('A', 'a1', 1), ('B', 'b1', 1), ('C', 'c1', 1), ('C', 'c2', 2)");

    MessageCapture messages;
    openWindow();
    // One error box, whose text carries the server's overflow message, and a window that still
    // opens.
    QCOMPARE(messages.messages.size(), 1);
    QVERIFY2(messages.messages.first().text.contains("overflow"), qPrintable(messages.messages.first().text));
    QVERIFY(m_window->isVisible());
    QCOMPARE(treeText(treeView()), QStringLiteral("B: | A: a1"));
}

// ---- browsing --------------------------------------------------------------------------------

void TestLibraryWindow::categoryClick()
{
    addBrowsingFixture();
    openWindow();
    QTreeWidgetItem* node = findNode(treeView(), "门户资讯", "综合门户");
    QVERIFY(clickNode(treeView(), node));

    // The click raises N_Count of that group's category from 5 to 6 and leaves the same name under
    // 生活服务 at 3; the grid lists sites by descending SumCount, 30, 20, 10, with the first row
    // current.
    QCOMPARE(nCount("门户资讯", "综合门户"), 6);
    QCOMPARE(nCount("生活服务", "综合门户"), 3);
    QCOMPARE(gridNames(), (QStringList{"腾讯", "网易", "新浪"}));
    QCOMPARE(grid()->currentIndex().row(), 0);

    // The selected node again: counted once more and listed again, by the raised visits.
    // Counters only grow one visit at a time (the catalogue's counter guard).
    for (int visit = 0; visit < 40; ++visit)
        m_catalogue->exec("update Net set SumCount = SumCount + 1 where NetName = '新浪'");
    // The node is still selected, so the next click is on the current node, which must still count
    // and list again.
    QVERIFY(node->isSelected());
    QVERIFY(clickNode(treeView(), node));
    QCOMPARE(nCount("门户资讯", "综合门户"), 7);
    // After 40 visits the 10-visit site has 50, above 30, so it now leads the list; N_Count goes
    // from 6 to 7.
    QCOMPARE(gridNames(), (QStringList{"新浪", "腾讯", "网易"}));
    QCOMPARE(grid()->currentIndex().row(), 0);

    // The same category name in the other group is a category of its own.
    QVERIFY(clickNode(treeView(), findNode(treeView(), "生活服务", "综合门户")));
    QCOMPARE(nCount("生活服务", "综合门户"), 4);
    QCOMPARE(nCount("门户资讯", "综合门户"), 7);
    // Only the site filed under 生活服务 is listed, and only that group's counter rises, from 3 to 4.
    QCOMPARE(gridNames(), QStringList{"美团"});
    // The tree keeps the order it was built in.
    QCOMPARE(treeText(treeView()), QStringLiteral("生活服务: 综合门户 | 门户资讯: 综合门户, 空分类"));
}

void TestLibraryWindow::emptyCategory()
{
    // Clicking a category with no sites must clear the three rows of the previous one, and actions
    // on the empty grid must change no counter, write no UsersM row, launch nothing and show
    // nothing.
    addBrowsingFixture();
    LaunchCapture launches;
    MessageCapture messages;
    openWindow();
    QVERIFY(clickNode(treeView(), findNode(treeView(), "门户资讯", "综合门户")));
    QCOMPARE(grid()->model()->rowCount(), 3);

    QVERIFY(clickNode(treeView(), findNode(treeView(), "门户资讯", "空分类")));
    // The counter of the empty category still rises, from 1 to 2.
    QCOMPARE(nCount("门户资讯", "空分类"), 2);
    QCOMPARE(grid()->model()->rowCount(), 0);

    const QList<int> before = sumCounts();
    const int machineRows = m_catalogue->scalar("select count(*) from UsersM").toInt();
    // A double click on the grid's empty area and the copy action N4 both find no current site.
    doubleClickEmptyGrid(grid());
    QVERIFY(triggerAction(m_window.get(), "N4"));
    QCOMPARE(sumCounts(), before);
    QCOMPARE(m_catalogue->scalar("select count(*) from UsersM").toInt(), machineRows);
    QCOMPARE(launches.files(), QStringList());
    QCOMPARE(messages.texts(), QStringList());
}

void TestLibraryWindow::groupClickAndKeyboardWriteNothing()
{
    addBrowsingFixture();
    MessageCapture messages;
    openWindow();
    // Reads every NetType row with its counter in storage order, so a change to any counter shows.
    const auto counters = [this] { return m_catalogue->rows("select BigType, Type, N_Count from NetType order by rowid"); };
    const QList<QVariantList> before = counters();

    QTreeWidgetItem* group = findNode(treeView(), "门户资讯");
    // Clicking a group node counts nothing and leaves the grid empty.
    QVERIFY(clickNode(treeView(), group));
    QCOMPARE(counters(), before);
    QCOMPARE(grid()->model()->rowCount(), 0);

    // Moving onto a category with the keyboard selects it and runs nothing.
    treeView()->expandItem(group);
    treeView()->setFocus();
    // With the group expanded, Down moves to its first category, 综合门户 with N_Count 5 ahead of 1;
    // only the current item changes, not the counters or the grid.
    QTest::keyClick(treeView(), Qt::Key_Down);
    QCOMPARE(treeView()->currentItem(), findNode(treeView(), "门户资讯", "综合门户"));
    QCOMPARE(counters(), before);
    QCOMPARE(grid()->model()->rowCount(), 0);
    QCOMPARE(messages.texts(), QStringList());
}

void TestLibraryWindow::doubleClickCountsAndLaunches_data()
{
    QTest::addColumn<QString>("address"); // of the listed site, as stored
    QTest::addColumn<QString>("launch");  // handed to the desktop

    QTest::newRow("www address") << "www.sina.com.cn" << "www.sina.com.cn";
    QTest::newRow("bare address") << "sina.com.cn" << "http://sina.com.cn";
    QTest::newRow("http address") << "http://www.sina.com.cn" << "http://www.sina.com.cn";
}

void TestLibraryWindow::doubleClickCountsAndLaunches()
{
    QFETCH(QString, address);
    QFETCH(QString, launch);

    m_catalogue->exec("insert into BigType(BigType, BCount) values ('门户资讯', 1), ('其他', 0)");
    m_catalogue->exec("insert into NetType(BigType, Type, N_Count) values ('门户资讯', '综合门户', 1), ('其他', '收藏', 1)");
    m_catalogue->addSite("腾讯", "http://www.qq.com", "门户资讯", "综合门户", 0, 90);
    m_catalogue->addSite("新浪", address, "门户资讯", "综合门户", 0, 10);
    m_catalogue->addSite("新浪 (again)", address, "其他", "收藏", 0, 5);
    // The other ways of writing the address are not counted.
    m_catalogue->addSite("新浪 (other form)", "http://" + address, "其他", "收藏", 0, 7);
    m_catalogue->addSite("新浪 (launch form)", launch == address ? "x" : launch, "其他", "收藏", 0, 7);

    LaunchCapture launches;
    MessageCapture messages;
    openWindow();
    QVERIFY(clickNode(treeView(), findNode(treeView(), "门户资讯", "综合门户")));
    QCOMPARE(gridNames(), (QStringList{"腾讯", "新浪"}));
    // Taken one second back, in the ISO form WriteTime is compared in, so the two strings order
    // like their times.
    const QString before = QDateTime::currentDateTime().addSecs(-1).toString(Qt::ISODate);
    // Row 1 is the 10-visit site, listed second behind 90.
    QVERIFY(doubleClickRow(grid(), 1));

    QCOMPARE(messages.texts(), QStringList());
    // Every row holding the exact stored address gains one visit, 10 to 11 and 5 to 6; the other
    // spellings stay at 7 and the 90-visit site is untouched.
    QCOMPARE(sumCounts(), (QList<int>{90, 11, 6, 7, 7}));
    QCOMPARE(launches.files(), QStringList{launch});
    // The launch goes out with an empty verb.
    QCOMPARE(launches.requests.first().verb, QString());
    const QList<QVariantList> stamped = m_catalogue->rows("select NetName, WriteTime from Net where WriteTime is not null");
    // Both counted rows, and only they, get a WriteTime.
    QCOMPARE(stamped.size(), 2);
    for (const QVariantList& row : stamped)
        QVERIFY2(row.at(1).toDateTime().toString(Qt::ISODate) >= before, qPrintable(row.at(1).toString()));
    // The list keeps its order until the category is chosen again.
    QCOMPARE(gridNames(), (QStringList{"腾讯", "新浪"}));
}

// ---- copying a site into the machine's list ---------------------------------------------------

void TestLibraryWindow::copySite_data()
{
    QTest::addColumn<Rows>("machineRows");  // UsersM rows (UserID, UserNetRuL) before
    QTest::addColumn<int>("sameAddress");   // further Net rows holding the copied address
    QTest::addColumn<bool>("added");
    QTest::addColumn<int>("userCount");     // of the copied site afterwards, from 4

    const QString address = QStringLiteral("http://www.163.com");
    QTest::newRow("one catalogue row: added and counted") << Rows{} << 0 << true << 5;
    QTest::newRow("already in the machine's list") << Rows{{kMachine, address}} << 0 << false << 4;
    QTest::newRow("in another machine's list only") << Rows{{"OTHER-DRIVE", address}} << 0 << true << 5;
    QTest::newRow("held in another form only") << Rows{{kMachine, "www.163.com"}} << 0 << true << 5;
    // With a second Net row of the same address the copy is still added, but UserCount stays at 4.
    QTest::newRow("address in two catalogue rows: added, not counted") << Rows{} << 1 << true << 4;
}

void TestLibraryWindow::copySite()
{
    QFETCH(Rows, machineRows);
    QFETCH(int, sameAddress);
    QFETCH(bool, added);
    QFETCH(int, userCount);

    m_catalogue->exec("insert into BigType(BigType, BCount) values ('门户资讯', 1)");
    m_catalogue->exec("insert into NetType(BigType, Type, N_Count) values ('门户资讯', '综合门户', 1)");
    m_catalogue->addSite("新浪", "www.sina.com.cn", "门户资讯", "综合门户", 2, 30);
    // The name is stored with blanks around it; site is its NetID, used below to read its counter
    // alone.
    const qlonglong site = m_catalogue->addSite(" 网易\t", "http://www.163.com", "门户资讯", "综合门户", 4, 20);
    // The extra rows sit under another group with UserCount 1 each, which the sum over the other
    // rows below includes.
    for (int n = 0; n < sameAddress; ++n)
        m_catalogue->addSite("网易 (again)", "http://www.163.com", "其他", "收藏", 1, 0);
    for (const QVariantList& row : machineRows)
        m_catalogue->exec("insert into UsersM(UserID, UserNetRuL, UserNetName) values (?, ?, 'before')", row);

    MessageCapture messages;
    openWindow();
    QVERIFY(clickNode(treeView(), findNode(treeView(), "门户资讯", "综合门户")));
    // The grid shows the name as stored, blanks included, and SumCount 30 puts the other site
    // first.
    QCOMPARE(gridNames(), (QStringList{"新浪", " 网易\t"}));
    // Selects the copied site, row 1, before N4 copies it.
    QVERIFY(clickRow(grid(), 1));
    QVERIFY(triggerAction(m_window.get(), "N4"));

    QCOMPARE(messages.texts(), QStringList());
    const QList<QVariantList> copies = m_catalogue->rows(
        "select UserName, UserNetName, UserNetRuL, Calling, Remark, Writetime from UsersM "
        "where UserID = ? and UserNetName <> 'before'",
        {kMachine});
    QCOMPARE(copies.size(), added ? 1 : 0);
    QCOMPARE(m_catalogue->scalar("select count(*) from UsersM").toInt(), machineRows.size() + (added ? 1 : 0));
    QCOMPARE(m_catalogue->scalar("select UserCount from Net where NetID = ?", {site}).toInt(), userCount);
    // The other rows keep their UserCount: 2 from the first site plus 1 per extra row, so only the
    // copied site's counter may move.
    QCOMPARE(m_catalogue->scalar("select sum(UserCount) from Net where NetID <> ?", {site}).toInt(), 2 + sameAddress);
    if (added) {
        const QVariantList copy = copies.first();
        QVERIFY2(!copy.at(0).isNull(), "UserName is the empty text, not NULL");
        QCOMPARE(copy.at(0).toString(), QString());
        // The copied name is trimmed; Calling gets the category and Remark the fixed text 网址库.
        QCOMPARE(copy.at(1).toString(), QStringLiteral("网易"));
        QCOMPARE(copy.at(2).toString(), QStringLiteral("http://www.163.com"));
        QCOMPARE(copy.at(3).toString(), QStringLiteral("综合门户"));
        QCOMPARE(copy.at(4).toString(), QStringLiteral("网址库"));
        QVERIFY(copy.at(5).toDateTime().isValid());
    }

    // Copying again finds the row and changes nothing.
    const QList<QVariantList> machineList = m_catalogue->rows("select * from UsersM order by rowid");
    const QList<int> counts = sumCounts();
    // A second N4 on the same row must leave UsersM, the copied site's counter and every SumCount
    // as they were.
    QVERIFY(triggerAction(m_window.get(), "N4"));
    QCOMPARE(m_catalogue->rows("select * from UsersM order by rowid"), machineList);
    QCOMPARE(m_catalogue->scalar("select UserCount from Net where NetID = ?", {site}).toInt(), userCount);
    QCOMPARE(sumCounts(), counts);
}

void TestLibraryWindow::copyBeforeAnyCategory()
{
    // With no category clicked the grid has no current row, so N4 writes nothing and shows
    // nothing.
    addBrowsingFixture();
    MessageCapture messages;
    openWindow();
    QVERIFY(triggerAction(m_window.get(), "N4"));
    QCOMPARE(m_catalogue->scalar("select count(*) from UsersM").toInt(), 0);
    QCOMPARE(m_catalogue->scalar("select sum(UserCount) from Net").toInt(), 0);
    QCOMPARE(messages.texts(), QStringList());
}

// ---- the suggestion box ----------------------------------------------------------------------

void TestLibraryWindow::suggestion_data()
{
    // Each row gives the text for Memo1 and Memo2, whether a LeaveWord row should be written, and
    // the two answers it should hold.
    QTest::addColumn<QString>("typed1");
    QTest::addColumn<QString>("typed2");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("one");
    QTest::addColumn<QString>("two");

    // Answers that are empty after trimming count as nothing typed; with both empty there is no
    // row and no message.
    QTest::newRow("both blank") << " \n\t " << "\n\n" << false << "" << "";
    QTest::newRow("both empty") << "" << "" << false << "" << "";
    QTest::newRow("first only") << "多一些游戏网站" << "" << true << "多一些游戏网站" << "";
    QTest::newRow("second only") << "  \n" << "记账软件" << true << "" << "记账软件";
    // Trimmed at both ends, with inner line ends stored as CR LF: "\n  第一行\n\n第二行  \n\t" becomes
    // "第一行\r\n\r\n第二行".
    QTest::newRow("ends trimmed, inner line breaks kept")
        << "\n  第一行\n\n第二行  \n\t" << " 甲\n乙 " << true << "第一行\r\n\r\n第二行" << "甲\r\n乙";
    // Quotes and statement text reach the row unchanged, and the full-width space at the end of
    // the second answer is not trimmed away.
    QTest::newRow("quotes, statements and emoji stored as typed")
        << "it's \"fine\"'); delete from LeaveWord; --" << "😀 :UseID 　全角空格　" << true
        << "it's \"fine\"'); delete from LeaveWord; --" << "😀 :UseID 　全角空格　";
    // Control characters and a no-break space inside the text stay as typed.
    const QString controls = QStringLiteral("a") + QChar(0x01) + "b" + QChar(0x07) + "\tc" + QChar(0x7f) +
                             QChar(0xA0) + "不换行空格";
    QTest::newRow("control characters and no-break spaces") << controls << "" << true << controls << "";
    // The catalogue takes 4000 characters per answer (step SuggestionLength).
    QTest::newRow("long text") << QString(4000, QChar(0x4E2D)) << "x" << true << QString(4000, QChar(0x4E2D)) << "x";
}

// Types both answers, presses Button1 and reads back every LeaveWord row; a stored suggestion
// clears both memos, focuses Memo1 and shows one confirmation box without an icon.
void TestLibraryWindow::suggestion()
{
    QFETCH(QString, typed1);
    QFETCH(QString, typed2);
    QFETCH(bool, stored);
    QFETCH(QString, one);
    QFETCH(QString, two);

    MessageCapture messages;
    openWindow();
    memo(1)->setPlainText(typed1);
    memo(2)->setPlainText(typed2);
    auto* button = child<QPushButton>(m_window.get(), "Button1");
    QTest::mouseClick(button, Qt::LeftButton);

    const QList<QVariantList> rows =
        m_catalogue->rows("select one, two, UseID, OtherUseID, Remark from LeaveWord order by LeaveWordID");
    if (!stored) {
        QCOMPARE(rows.size(), 0);
        QCOMPARE(messages.texts(), QStringList());
        QCOMPARE(memo(1)->toPlainText(), typed1);
        QCOMPARE(memo(2)->toPlainText(), typed2);
        return;
    }
    QCOMPARE(rows.size(), 1);
    QVERIFY2(!rows.first().at(0).isNull() && !rows.first().at(1).isNull(), "an empty answer is the empty text");
    // UseID is the machine; OtherUseID and Remark get the fixed texts 系统 and 等待回复.
    QCOMPARE(rows.first(), (QVariantList{one, two, kMachine, "系统", "等待回复"}));
    QCOMPARE(memo(1)->toPlainText(), QString());
    QCOMPARE(memo(2)->toPlainText(), QString());
    QCOMPARE(m_window->focusWidget(), memo(1));
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(messages.messages.first().text, QStringLiteral("留言成功！"));
    QCOMPARE(messages.messages.first().caption, QStringLiteral("系统提示"));
    QCOMPARE(messages.messages.first().icon, MessageBoxes::Icon::None);

    // Pressed again with both memos now empty: nothing.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(m_catalogue->scalar("select count(*) from LeaveWord").toInt(), 1);
    QCOMPARE(messages.messages.size(), 1);
    // Every press with content is a new row.
    memo(2)->setPlainText(typed2.isEmpty() ? typed1 : typed2);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(m_catalogue->scalar("select count(*) from LeaveWord").toInt(), 2);
}

void TestLibraryWindow::failingSuggestionKeepsText()
{
    // The trigger makes every LeaveWord insert abort with its own message, which must reach the
    // error box.
    m_catalogue->exec("create trigger refuse before insert on LeaveWord begin select raise(abort, 'suggestions refused'); end");
    MessageCapture messages;
    openWindow();
    memo(1)->setPlainText("第一个问题");
    memo(2)->setPlainText("第二个问题");
    QTest::mouseClick(child<QPushButton>(m_window.get(), "Button1"), Qt::LeftButton);

    QCOMPARE(messages.messages.size(), 1);
    QVERIFY2(messages.messages.first().text.contains("suggestions refused"), qPrintable(messages.messages.first().text));
    QCOMPARE(messages.messages.first().icon, MessageBoxes::Icon::Error);
    QCOMPARE(memo(1)->toPlainText(), QStringLiteral("第一个问题"));
    QCOMPARE(memo(2)->toPlainText(), QStringLiteral("第二个问题"));
    QCOMPARE(m_catalogue->scalar("select count(*) from LeaveWord").toInt(), 0);
}

void TestLibraryWindow::overLongSuggestionRefused_data()
{
    QTest::addColumn<QString>("typed1");
    QTest::addColumn<QString>("typed2");
    // One character over the limit in the first answer; far over it in the second.
    QTest::newRow("first answer") << QString(4001, QChar(0x4E2D)) << "x";
    QTest::newRow("second answer") << "x" << QString(20000, QLatin1Char('y'));
}

// An answer over the catalogue's 4000 characters: the error box says so in
// Chinese, nothing is written, and both boxes keep their text.
void TestLibraryWindow::overLongSuggestionRefused()
{
    QFETCH(QString, typed1);
    QFETCH(QString, typed2);
    MessageCapture messages;
    openWindow();
    memo(1)->setPlainText(typed1);
    memo(2)->setPlainText(typed2);
    QTest::mouseClick(child<QPushButton>(m_window.get(), "Button1"), Qt::LeftButton);

    QCOMPARE(messages.messages.size(), 1);
    QVERIFY2(messages.messages.first().text.contains("留言太长：每个回答最多 4000 个字。"), qPrintable(messages.messages.first().text));
    QCOMPARE(messages.messages.first().icon, MessageBoxes::Icon::Error);
    QVERIFY(memo(1)->toPlainText() == typed1);
    QVERIFY(memo(2)->toPlainText() == typed2);
    QCOMPARE(m_catalogue->scalar("select count(*) from LeaveWord").toInt(), 0);
}

// ---- opening and closing ---------------------------------------------------------------------

void TestLibraryWindow::exitClosesOnlyThisWindow()
{
    // The main window is shown first so its visibility after the exit can be checked.
    TFMain mainWindow(m_catalogue->settings());
    mainWindow.show();
    openWindow();
    // N3, the File menu's only item, hides the library window and leaves the main window shown.
    QVERIFY(triggerAction(m_window.get(), "N3"));
    QVERIFY(!m_window->isVisible());
    QVERIFY(mainWindow.isVisible());
}

void TestLibraryWindow::eachOpeningIsAFreshWindow()
{
    addBrowsingFixture();
    TFMain mainWindow(m_catalogue->settings());
    MachineID = kMachine;
    // Each call opens the library through the main window's N7Click; whileModal hands the
    // resulting modal window to the callback.
    const auto open = [&] { mainWindow.N7Click(); };

    QPointer<QWidget> first;
    bool firstModal = false;
    QString firstTree;
    QVERIFY(whileModal(open, [&](QWidget* window) {
        first = window;
        // The window must be FKorvath itself, application modal and without parent.
        firstModal = window == FKorvath && window->windowModality() == Qt::ApplicationModal && !window->parentWidget();
        auto* tree = child<QTreeWidget>(window, "TreeView1");
        firstTree = treeText(tree);
        // Five clicks raise 空分类 from 1 to 6, above 综合门户 at 5; the draft typed into Memo1 checks
        // that nothing carries over to the next opening.
        for (int n = 0; n < 5; ++n)
            clickNode(tree, findNode(tree, "门户资讯", "空分类"));
        child<QPlainTextEdit>(window, "Memo1")->setPlainText("draft");
    }));
    QVERIFY(firstModal);
    QCOMPARE(firstTree, QStringLiteral("生活服务: 综合门户 | 门户资讯: 综合门户, 空分类"));
    // Once closed, the window must be deleted and FKorvath reset to nullptr.
    QVERIFY2(first.isNull(), "the window is freed after it closes");
    QCOMPARE(FKorvath, nullptr);
    QCOMPARE(nCount("门户资讯", "空分类"), 6);

    // The second window reads the raised counter: the category now leads its group.
    QString secondTree;
    int secondRows = -1;
    QString secondMemo;
    QVERIFY(whileModal(open, [&](QWidget* window) {
        secondTree = treeText(child<QTreeWidget>(window, "TreeView1"));
        secondRows = child<QTableView>(window, "DBGrid1")->model()->rowCount();
        secondMemo = child<QPlainTextEdit>(window, "Memo1")->toPlainText();
    }));
    // The second window reads the counters anew, so 空分类 with 6 now comes before 综合门户 with 5; it
    // starts with an empty grid and an empty Memo1.
    QCOMPARE(secondTree, QStringLiteral("生活服务: 综合门户 | 门户资讯: 空分类, 综合门户"));
    QCOMPARE(secondRows, 0);
    QCOMPARE(secondMemo, QString());
}

// QTEST_MAIN runs each private slot, data-driven ones once per row, with init before and cleanup
// after each.
QTEST_MAIN(TestLibraryWindow)
#include "test_library_window.moc"
