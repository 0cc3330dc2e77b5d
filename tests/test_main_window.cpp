// The main window on the offscreen platform over a SQLite catalogue: the
// machine's list, adding a site through the entry fields, and opening a
// site by double-clicking it. The real widgets are driven throughout.
#include "AddressForms.h"
#include "MainWindowFixture.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

namespace {

using WindowDriving::doubleClickRow;
using WindowDriving::gridColumnTexts;

} // namespace

// Each private slot runs as one test. A slot ending in _data fills a table of named rows, and
// QtTest runs the slot of the same name once per row, reading each column with QFETCH.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void listLoadOrdersByVisits();
    void emptyListShowsOnlyTitles();
    void layoutAndMenus();
    void tabOrder();
    void focusChain();

    void addingCountsTheCatalogue_data();
    void addingCountsTheCatalogue();
    void addingKeepsTheShownOrderAndClears();
    void addingIgnoresDuplicatesAndBlanks_data();
    void addingIgnoresDuplicatesAndBlanks();
    void failedInsertWritesNothing();
    void inputIsStoredVerbatim();

    void openingCountsVisits_data();
    void openingCountsVisits();
    void openingEmptyListDoesNothing();
    void openingAnInvalidAddressOpensNothing_data();
    void openingAnInvalidAddressOpensNothing();
    void repeatedOpeningsCountEveryVisit();
};

// Each site is given a visit count. The grid lists only this machine's rows, highest count first:
// 5, 3, 1 puts 多, 中, 少 in that order.
void TestMainWindow::listLoadOrdersByVisits()
{
    MainWindowFixture f;
    f.addOwnSite("少", "www.a.cn", 1);
    f.addOwnSite("多", "www.b.cn", 5);
    f.addOwnSite("中", "www.c.cn", 3);
    // At 9 this row has the highest count of all but belongs to another machine. If the machine
    // filter were missing or applied after ordering, it would head the list.
    f.addOwnSite("别人的", "www.d.cn", 9, "OTHER-MACHINE");
    QVERIFY(f.open());
    auto* grid = f.child<QTableView>("DBGrid1");
    QCOMPARE(gridColumnTexts(grid, 0), (QStringList{"多", "中", "少"}));
    QCOMPARE(gridColumnTexts(grid, 1), (QStringList{"www.b.cn", "www.c.cn", "www.a.cn"}));
    // Loading the list raises no message box.
    QVERIFY(f.messages.messages.isEmpty());
}

// Only another machine's row exists, so the grid loads no rows. The column titles and the widths
// 87 and 120 must still be in place on an empty model.
void TestMainWindow::emptyListShowsOnlyTitles()
{
    MainWindowFixture f;
    f.addOwnSite("别人的", "www.d.cn", 9, "OTHER-MACHINE");
    QVERIFY(f.open());
    auto* grid = f.child<QTableView>("DBGrid1");
    QCOMPARE(grid->model()->rowCount(), 0);
    QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), QString("网站名称"));
    QCOMPARE(grid->model()->headerData(1, Qt::Horizontal).toString(), QString("网址"));
    // Width is checked in pixels on the offscreen platform, where there is no font or style to
    // stretch the column.
    QCOMPARE(grid->columnWidth(0), 87);
    QCOMPARE(grid->columnWidth(1), 120);
}

// The window opens at fixed pixel positions, with Button1 hidden and CheckBox1 unticked.
void TestMainWindow::layoutAndMenus()
{
    MainWindowFixture f;
    QVERIFY(f.open());
    QCOMPARE(f.main->windowTitle(), QString("Velmora网站管理软件"));
    QCOMPARE(f.child<QLineEdit>("Edit2")->geometry(), QRect(258, 336, 143, 21));
    QCOMPARE(f.child<QWidget>("GroupBox4")->geometry(), QRect(417, 263, 265, 171));
    QVERIFY(!f.child<QWidget>("Button1")->isVisible());
    QVERIFY(!f.child<QCheckBox>("CheckBox1")->isChecked());

    // Resizing moves nothing but the status bar, which keeps to the bottom edge.
    const QSize before = f.main->size();
    // The central widget's position is taken before the resize so the test can show that enlarging
    // the window shifts nothing.
    const QPoint clientArea = f.child<QWidget>("centralwidget")->pos();
    f.main->resize(before + QSize(120, 90));
    // The resize may be applied only after the event loop runs. QTRY_COMPARE keeps processing
    // events until the size matches or its timeout ends.
    QTRY_COMPARE(f.main->size(), before + QSize(120, 90));
    QCOMPARE(f.child<QLineEdit>("Edit2")->geometry(), QRect(258, 336, 143, 21));
    QCOMPARE(f.child<QWidget>("GroupBox4")->geometry(), QRect(417, 263, 265, 171));
    QCOMPARE(f.child<QWidget>("centralwidget")->pos(), clientArea);
    // The status bar's bottom edge must follow the window's bottom after the window grows by 90
    // pixels.
    QCOMPARE(f.child<QWidget>("StatusBar1")->geometry().bottom(), f.main->rect().bottom());

    // The top-level menu titles are read in bar order, so both their order and their number are
    // checked.
    QStringList bar;
    for (QAction* menu : f.main->menuBar()->actions())
        bar << menu->text();
    QCOMPARE(bar, (QStringList{"文件", "网站库", "帮助", "关于我们"}));
    QVERIFY(f.child<QAction>("N2")->isSeparator());

    // "帮助" under "帮助" does nothing.
    f.child<QAction>("N9")->trigger();
    // The window stays visible and nothing is shown, so the action is connected to nothing that
    // acts.
    QVERIFY(f.main->isVisible());
    QVERIFY(f.messages.messages.isEmpty());

    // "退出" closes the window.
    f.child<QAction>("N3")->trigger();
    // Triggering the action hides the window.
    QVERIFY(!f.main->isVisible());
}

// Tab order runs Edit1, DBGrid1, Edit2, CheckBox1, Edit3, so the grid sits between the name and
// the address. Four presses visit the five names.
void TestMainWindow::tabOrder()
{
    MainWindowFixture f;
    QVERIFY(f.open());
    // Both fields are filled first because leaving a blank name or address pulls focus back, as
    // focusChain shows, and that would stop the walk.
    f.child<QLineEdit>("Edit1")->setText("名");
    f.child<QLineEdit>("Edit2")->setText("www.x.cn");
    f.child<QLineEdit>("Edit1")->setFocus();
    // The starting widget is recorded so the list holds one more entry than there are key presses.
    QStringList visited{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, (QStringList{"Edit1", "DBGrid1", "Edit2", "CheckBox1", "Edit3"}));
}

// The entry fields guard focus. A blank name holds focus on Edit1, a blank address holds it on
// Edit2, and Enter on the address moves on only once it is filled.
void TestMainWindow::focusChain()
{
    MainWindowFixture f;
    QVERIFY(f.open());
    auto* edit1 = f.child<QLineEdit>("Edit1");
    auto* edit2 = f.child<QLineEdit>("Edit2");
    auto* edit3 = f.child<QLineEdit>("Edit3");

    // Two spaces count as blank, so the check trims the text before testing it.
    edit1->setText("  ");
    edit2->setFocus();
    QCOMPARE(QApplication::focusWidget(), edit1); // a blank name keeps the focus on the name
    edit3->setFocus();
    QCOMPARE(QApplication::focusWidget(), edit1);

    edit1->setText("新浪");
    // With the name filled, the guard moves on to the address. Focus that was aimed at Edit3 lands
    // on Edit2.
    edit3->setFocus();
    QCOMPARE(QApplication::focusWidget(), edit2); // no address yet

    QTest::keyClick(edit2, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), edit2); // Enter on a blank address stays
    edit2->setText("www.sina.com.cn");
    // A plain letter is not caught by the Enter handling and is appended at the cursor, which is
    // at the end.
    QTest::keyClick(edit2, Qt::Key_A);
    QCOMPARE(QApplication::focusWidget(), edit2); // other keys type normally
    QCOMPARE(edit2->text(), QString("www.sina.com.cna"));
    QTest::keyClick(edit2, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), edit3); // past the check box
}

// Each row gives the typed address, the check box state, the Net addresses in the catalogue, the
// Remark expected on the saved row, and the UserCount expected on each Net row in catalogue order.
void TestMainWindow::addingCountsTheCatalogue_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QStringList>("catalogue");
    QTest::addColumn<QString>("remark");
    QTest::addColumn<QList<int>>("userCounts");

    QTest::newRow("known under the typed address")
        << "www.sina.com.cn" << false << QStringList{"www.sina.com.cn", "www.sohu.com"} << "软件网址库" << QList<int>{1, 0};
    QTest::newRow("known under the alternate form")
        << "http://www.163.com" << false << QStringList{"www.163.com"} << "软件网址库" << QList<int>{1};
    QTest::newRow("known under both forms")
        << "www.qq.com" << true << QStringList{"www.qq.com", "http://www.qq.com", "qq.com"} << "软件网址库" << QList<int>{1, 1, 0};
    // Neither form is in the catalogue, so the remark comes from the check box: ticked gives 允许推荐,
    // unticked gives 不推荐.
    QTest::newRow("unknown, recommendation allowed")
        << "www.new.cn" << true << QStringList{"www.sina.com.cn"} << "允许推荐" << QList<int>{0};
    QTest::newRow("unknown, not recommended")
        << "http://www.new.cn" << false << QStringList{"new.cn.example"} << "不推荐" << QList<int>{0};
    QTest::newRow("capitals are no prefix")
        << "WWW.SINA.COM.CN" << false << QStringList{"http://WWW.SINA.COM.CN"} << "不推荐" << QList<int>{0};
}

void TestMainWindow::addingCountsTheCatalogue()
{
    QFETCH(QString, typed);
    QFETCH(bool, ticked);
    QFETCH(QStringList, catalogue);
    QFETCH(QString, remark);
    QFETCH(QList<int>, userCounts);

    MainWindowFixture f;
    QList<qlonglong> ids;
    for (const QString& address : catalogue)
        ids << f.catalogue.addSite("site", address);
    QVERIFY(f.open());
    // The box is set before the fields are filled, so its state at the moment of saving picks the
    // remark for unknown addresses.
    f.child<QCheckBox>("CheckBox1")->setChecked(ticked);
    // Padding of spaces and a tab around every field shows that each value is trimmed before it is
    // stored and before it is compared with the catalogue.
    f.child<QLineEdit>("Edit1")->setText("  网站  ");
    f.child<QLineEdit>("Edit2")->setText(" " + typed + "\t");
    f.child<QLineEdit>("Edit3")->setText(" 门户 ");
    // The spy shows the Enter press was delivered to Edit3 as returnPressed exactly once, rather
    // than being consumed elsewhere or firing twice.
    QSignalSpy enterReachedTheField(f.child<QLineEdit>("Edit3"), &QLineEdit::returnPressed);
    QTest::keyClick(f.child<QLineEdit>("Edit3"), Qt::Key_Return);

    // On failure, the texts of any message boxes are joined into the report.
    QVERIFY2(f.messages.messages.isEmpty(), qPrintable(f.messages.texts().join("; ")));
    QCOMPARE(enterReachedTheField.count(), 1);
    // The last selected column yields 1 or 0, so the test can see the write time is set without
    // comparing clock values.
    const auto rows = f.catalogue.rows("select UserID, UserName, UserNetName, UserNetRuL, Calling, Remark, UseCount, "
                                       "Writetime is not null from UsersM");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][0].toString(), MainWindowFixture::machine());
    QCOMPARE(rows[0][1].toString(), QString(""));
    // UserName is stored as an empty string, not as NULL.
    QVERIFY(!rows[0][1].isNull());
    QCOMPARE(rows[0][2].toString(), QString("网站"));
    QCOMPARE(rows[0][3].toString(), typed);
    QCOMPARE(rows[0][4].toString(), QString("门户"));
    QCOMPARE(rows[0][5].toString(), remark);
    // A new row starts with no visits.
    QCOMPARE(rows[0][6].toInt(), 0);
    QCOMPARE(rows[0][7].toInt(), 1);
    // ids and userCounts share one index, so each catalogue row is checked against its own
    // expected count.
    for (int i = 0; i < ids.size(); ++i)
        QCOMPARE(f.catalogue.scalar("select UserCount from Net where NetID = ?", {ids[i]}).toInt(), userCounts[i]);
}

// Adding a site appends it to the rows already shown, without re-sorting them. Afterwards it
// clears the text fields, returns focus to the name and leaves the check box alone.
void TestMainWindow::addingKeepsTheShownOrderAndClears()
{
    MainWindowFixture f;
    // Counts of 0 and 7 make the shown order 常用 then 旧. The server's order, checked below, differs
    // from this.
    f.addOwnSite("旧", "www.old.cn", 0);
    f.addOwnSite("常用", "www.often.cn", 7);
    QVERIFY(f.open());
    auto* grid = f.child<QTableView>("DBGrid1");
    QCOMPARE(gridColumnTexts(grid, 0), (QStringList{"常用", "旧"}));

    f.child<QCheckBox>("CheckBox1")->setChecked(true);
    f.child<QLineEdit>("Edit1")->setText("新");
    f.child<QLineEdit>("Edit2")->setText("www.new.cn");
    f.child<QLineEdit>("Edit3")->setFocus();
    QTest::keyClick(f.child<QLineEdit>("Edit3"), Qt::Key_Return);

    // The reload asks for no order and the server answers in its own (here
    // the (UserID, UserNetRuL) index); the grid keeps the rows it showed in
    // their places, the new one at the end and current.
    QStringList serverOrder;
    for (const auto& row : f.catalogue.rows("select UserNetName from UsersM where UserID = ?", {MainWindowFixture::machine()}))
        serverOrder << row[0].toString();
    QCOMPARE(serverOrder, (QStringList{"新", "常用", "旧"}));
    QCOMPARE(gridColumnTexts(grid, 0), (QStringList{"常用", "旧", "新"}));
    // The new site, appended as the third row, becomes the current row.
    QCOMPARE(grid->currentIndex().row(), 2);
    for (const char* name : {"Edit1", "Edit2", "Edit3"})
        QCOMPARE(f.child<QLineEdit>(name)->text(), QString());
    QCOMPARE(QApplication::focusWidget(), f.child<QLineEdit>("Edit1"));
    // Only the text fields are cleared. The ticked box carries over to the next entry.
    QVERIFY(f.child<QCheckBox>("CheckBox1")->isChecked());
}

void TestMainWindow::addingIgnoresDuplicatesAndBlanks_data()
{
    QTest::addColumn<QString>("address");
    // After trimming, the padded address equals the one already in this machine's list, so
    // duplicates are found on the trimmed text.
    QTest::newRow("address already in the list") << "  www.mine.cn ";
    QTest::newRow("blank address") << " \t ";
    QTest::newRow("empty address") << "";
}

// Each refused entry leaves both tables unchanged, raises no message and keeps the typed text,
// unlike a successful add, which clears the fields.
void TestMainWindow::addingIgnoresDuplicatesAndBlanks()
{
    QFETCH(QString, address);
    MainWindowFixture f;
    f.addOwnSite("我的", "www.mine.cn");
    // A catalogue row with the same address shows that a refused duplicate does not raise the
    // catalogue count either.
    const qlonglong site = f.catalogue.addSite("我的", "www.mine.cn");
    QVERIFY(f.open());
    f.child<QLineEdit>("Edit1")->setText("名称");
    f.child<QLineEdit>("Edit2")->setText(address);
    f.child<QLineEdit>("Edit3")->setText("行业");
    QTest::keyClick(f.child<QLineEdit>("Edit3"), Qt::Key_Return);

    QVERIFY(f.messages.messages.isEmpty());
    // The single row is the one added before the window opened.
    QCOMPARE(f.catalogue.scalar("select count(*) from UsersM").toInt(), 1);
    QCOMPARE(f.catalogue.scalar("select UserCount from Net where NetID = ?", {site}).toInt(), 0);
    QCOMPARE(f.child<QLineEdit>("Edit1")->text(), QString("名称"));
    QCOMPARE(f.child<QLineEdit>("Edit2")->text(), address);
    QCOMPARE(f.child<QLineEdit>("Edit3")->text(), QString("行业"));
}

// A trigger makes every insert into UsersM abort with its own message, so the failure comes from
// the database itself.
void TestMainWindow::failedInsertWritesNothing()
{
    MainWindowFixture f;
    const qlonglong site = f.catalogue.addSite("新浪", "www.sina.com.cn");
    f.catalogue.exec("create trigger refuse_sites before insert on UsersM "
                     "begin select raise(abort, 'the list is closed for new sites'); end");
    QVERIFY(f.open());
    f.child<QLineEdit>("Edit1")->setText("新浪");
    f.child<QLineEdit>("Edit2")->setText("www.sina.com.cn");
    f.child<QLineEdit>("Edit3")->setText("门户");
    // Enter is pressed twice. One error per attempt shows that the window stays usable and that a
    // failed attempt can be repeated.
    for (int attempt = 0; attempt < 2; ++attempt)
        QTest::keyClick(f.child<QLineEdit>("Edit3"), Qt::Key_Return);

    QCOMPARE(f.messages.messages.size(), 2);
    // The message carries the database's own text.
    QVERIFY(f.messages.messages[0].text.contains("the list is closed for new sites"));
    QCOMPARE(f.messages.messages[0].icon, MessageBoxes::Icon::Error);
    QCOMPARE(f.catalogue.scalar("select count(*) from UsersM").toInt(), 0);
    // The address is known to the catalogue, yet its count stays 0. A failed insert leaves no
    // count raised behind it.
    QCOMPARE(f.catalogue.scalar("select UserCount from Net where NetID = ?", {site}).toInt(), 0);
    // The fields keep their text so the user can try again.
    QCOMPARE(f.child<QLineEdit>("Edit2")->text(), QString("www.sina.com.cn"));
    QCOMPARE(f.child<QLineEdit>("Edit1")->text(), QString("新浪"));
}

// Quotes and statement fragments in all three fields are stored character for character. Both
// catalogue rows survive with no count raised, which holds only if the typed text never becomes
// part of the statement.
void TestMainWindow::inputIsStoredVerbatim()
{
    MainWindowFixture f;
    f.catalogue.addSite("a", "www.a.cn");
    f.catalogue.addSite("b", "www.b.cn");
    QVERIFY(f.open());
    const QString name = "'); delete from Net; --";
    const QString address = "www.x.cn' or '1'='1";
    const QString trade = "\"; drop table UsersM; /*";
    f.child<QLineEdit>("Edit1")->setText(name);
    f.child<QLineEdit>("Edit2")->setText(address);
    f.child<QLineEdit>("Edit3")->setText(trade);
    QTest::keyClick(f.child<QLineEdit>("Edit3"), Qt::Key_Return);

    QVERIFY(f.messages.messages.isEmpty());
    const auto rows = f.catalogue.rows("select UserNetName, UserNetRuL, Calling, Remark from UsersM");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][0].toString(), name);
    QCOMPARE(rows[0][1].toString(), address);
    QCOMPARE(rows[0][2].toString(), trade);
    // The address is unknown and the box is unticked by default, hence 不推荐.
    QCOMPARE(rows[0][3].toString(), QString("不推荐"));
    // Both catalogue rows are still there, and neither was counted.
    QCOMPARE(f.catalogue.scalar("select count(*) from Net").toInt(), 2);
    QCOMPARE(f.catalogue.scalar("select sum(UserCount) from Net").toInt(), 0);
}

// Each row gives the address stored in the machine's list, the catalogue addresses, the exact
// string handed to the launcher, the expected UseCount of the machine's row, and the expected
// SumCount of each catalogue row.
void TestMainWindow::openingCountsVisits_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("catalogue");
    QTest::addColumn<QString>("launched");
    QTest::addColumn<int>("useCount");
    QTest::addColumn<QList<int>>("sumCounts");

    QTest::newRow("stored with http://")
        << "http://www.sina.com.cn" << QStringList{"http://www.sina.com.cn", "www.sina.com.cn", "sina.com.cn"}
        << "http://www.sina.com.cn" << 1 << QList<int>{1, 1, 0};
    QTest::newRow("stored with www.")
        << "www.163.com" << QStringList{"www.163.com", "http://www.163.com", "163.com"}
        << "www.163.com" << 1 << QList<int>{1, 1, 0};
    // A bare address opens with "http://" in front; the machine's row is
    // matched with that launch form and so is not counted.
    QTest::newRow("stored bare")
        << "sohu.com" << QStringList{"sohu.com", "http://sohu.com", "www.sohu.com"}
        << "http://sohu.com" << 0 << QList<int>{1, 1, 0};
    QTest::newRow("unknown to the catalogue")
        << "https://www.unknown.cn" << QStringList{"www.sina.com.cn"} << "https://www.unknown.cn" << 1 << QList<int>{0};
}

void TestMainWindow::openingCountsVisits()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, catalogue);
    QFETCH(QString, launched);
    QFETCH(int, useCount);
    QFETCH(QList<int>, sumCounts);

    MainWindowFixture f;
    f.addOwnSite("站点", stored);
    QList<qlonglong> ids;
    for (const QString& address : catalogue)
        ids << f.catalogue.addSite("site", address);
    QVERIFY(f.open());
    // doubleClickRow reports whether it found the row to click.
    QVERIFY(doubleClickRow(f.child<QTableView>("DBGrid1"), 0));

    QVERIFY(f.messages.messages.isEmpty());
    QCOMPARE(f.launches.files(), QStringList{launched});
    // An empty verb asks the launcher for the default action.
    QCOMPARE(f.launches.requests[0].verb, QString());
    QCOMPARE(f.catalogue.scalar("select UseCount from UsersM").toInt(), useCount);
    // The write time is set exactly when the machine's row is counted: once for the counted rows
    // and not for the bare one.
    QCOMPARE(f.catalogue.scalar("select count(*) from UsersM where Writetime is not null").toInt(), useCount);
    for (int i = 0; i < ids.size(); ++i) {
        QCOMPARE(f.catalogue.scalar("select SumCount from Net where NetID = ?", {ids[i]}).toInt(), sumCounts[i]);
        // Each catalogue row gets a write time exactly when its SumCount rose, so both columns
        // follow sumCounts.
        QCOMPARE(f.catalogue.scalar("select WriteTime is not null from Net where NetID = ?", {ids[i]}).toInt(), sumCounts[i]);
    }
}

void TestMainWindow::openingEmptyListDoesNothing()
{
    MainWindowFixture f;
    f.catalogue.addSite("site", "http://");
    QVERIFY(f.open());
    auto* grid = f.child<QTableView>("DBGrid1");
    // The point (20, 20) lies inside the viewport but, with no rows, hits no index.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(f.launches.requests.isEmpty());
    QVERIFY(f.messages.messages.isEmpty());
    QCOMPARE(f.catalogue.scalar("select SumCount from Net").toInt(), 0);
}

void TestMainWindow::openingAnInvalidAddressOpensNothing_data()
{
    QTest::addColumn<QString>("stored");
    // Each row is stored text that fails URL checking: a space in the host, a port above 65535, or
    // a javascript: scheme.
    QTest::newRow("space in the host") << "http://www.exa mple.com/";
    QTest::newRow("port out of range") << "http://www.example.com:99999/";
    QTest::newRow("javascript") << "javascript:alert(1)";
}

// A stored address that is no valid URL opens nothing and says so; the visit
// is counted as for any other opening.
void TestMainWindow::openingAnInvalidAddressOpensNothing()
{
    QFETCH(QString, stored);
    MainWindowFixture f;
    // The machine's row starts at 1 visit.
    f.addOwnSite("站点", stored, 1);
    const qlonglong id = f.catalogue.addSite("站点", stored);
    QVERIFY(f.open());
    QVERIFY(doubleClickRow(f.child<QTableView>("DBGrid1"), 0));

    QVERIFY(f.launches.requests.isEmpty());
    // The message shows the address in its launch form, as MakeLaunchForm builds it, not as
    // stored.
    QCOMPARE(f.messages.texts(), QStringList{"网址格式不正确：" + MakeLaunchForm(stored)});
    // The catalogue row rises from 0 to 1 even though nothing was opened.
    QCOMPARE(f.catalogue.scalar("select SumCount from Net where NetID = ?", {id}).toInt(), 1);
}

// Counts of 2 and 1 put 甲 in row 0 and 乙 in row 1. Three double-clicks on row 1 each launch 乙's
// address and each count a visit.
void TestMainWindow::repeatedOpeningsCountEveryVisit()
{
    MainWindowFixture f;
    f.addOwnSite("甲", "www.a.cn", 2);
    f.addOwnSite("乙", "www.b.cn", 1);
    const qlonglong b = f.catalogue.addSite("乙", "www.b.cn");
    QVERIFY(f.open());
    auto* grid = f.child<QTableView>("DBGrid1");
    for (int i = 0; i < 3; ++i)
        QVERIFY(doubleClickRow(grid, 1));

    QCOMPARE(f.launches.files(), (QStringList{"www.b.cn", "www.b.cn", "www.b.cn"}));
    // The stored 1 plus 3 visits gives 4, now above 甲's 2. A re-sorted grid would therefore put 乙
    // first, which the order check after this catches.
    QCOMPARE(f.catalogue.scalar("select UseCount from UsersM where UserNetRuL = 'www.b.cn'").toInt(), 4);
    // The catalogue row starts at 0 and takes one per opening.
    QCOMPARE(f.catalogue.scalar("select SumCount from Net where NetID = ?", {b}).toInt(), 3);
    // The grid is not re-queried: rows, order and current row stay.
    QCOMPARE(gridColumnTexts(grid, 0), (QStringList{"甲", "乙"}));
    QCOMPARE(grid->currentIndex().row(), 1);
}

// QTEST_MAIN creates the application object and runs every slot. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
