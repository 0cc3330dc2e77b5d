// The machine's list in the main window beyond adding and opening, on the
// offscreen platform over a SQLite catalogue, driven through the real keys:
// F2 editing in place, the "修改…" dialog, Delete with its question, Ctrl+Z,
// the find bar with pinyin search, the context menu; every change checked in
// UsersM and UsersMHistory, and the grid's model checked while it changes.
#include "MainWindowFixture.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>

namespace {

// Reads column 0 of every row of the grid's model in the order shown, so the result reflects the
// grid's own order and any search filter, not the database.
QStringList gridNames(QTableView* grid)
{
    QStringList names;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        names << grid->model()->index(row, 0).data().toString();
    return names;
}

// Types text into a field one character at a time, as an input method delivers it.
void type(QLineEdit* field, const QString& text)
{
    for (const QChar c : text)
        field->insert(QString(c));
}

// Returns -1 when the name is not shown, for example after a search has filtered it out; selectRow
// checks for this.
int gridRowOf(QTableView* grid, const QString& name)
{
    return gridNames(grid).indexOf(name);
}

// Three sites of this machine and one of another; the grid shows the most visited first.
struct ListFixture : MainWindowFixture
{
    // Stays null until openWithSites has opened the window and looked the grid up.
    QTableView* grid = nullptr;
    // Held for the fixture's whole life, so every reset, removal or insertion the grid's model
    // makes during a test is checked against the model rules.
    std::unique_ptr<QAbstractItemModelTester> tester;

    // The visit counts 9, 7, 5 and 3 give the start order 百度, 中国铁路12306, 新浪, Google that
    // listKeepsItsOrder asserts. The other machine's site is stored but is not expected in this
    // machine's grid.
    void openWithSites()
    {
        addSite("百度", "www.baidu.com", "搜索", 9);
        addSite("中国铁路12306", "http://www.12306.cn", "出行", 7);
        addSite("新浪", "www.sina.com.cn", "门户", 5);
        addSite("Google", "https://www.google.com", "搜索", 3);
        addOwnSite("别人的网站", "www.only-other.cn", 1, "OTHER-MACHINE");
        QVERIFY(open());
        grid = child<QTableView>("DBGrid1");
        // With the QtTest reporting mode, a model rule broken at any later point fails the running
        // test function.
        tester = std::make_unique<QAbstractItemModelTester>(grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    // Every row gets the same write time and remark, which is why each expected row in the tests
    // ends in "允许推荐". UserName is left empty.
    void addSite(const QString& name, const QString& address, const QString& trade, int useCount)
    {
        catalogue.exec("insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Writetime, Remark, UseCount) "
                       "values (?, '', ?, ?, ?, '2024-03-04T05:06:07.000', '允许推荐', ?)",
                       {machine(), name, address, trade, useCount});
    }

    // This machine's rows, ordered by their number: name | address | trade | remark.
    QStringList ownRows()
    {
        // Ordering by UsersMID keeps insertion order, so the rows come back as 百度, 中国铁路12306, 新浪,
        // Google, and a test can replace one entry by index.
        QStringList result;
        for (const auto& row : catalogue.rows("select UserNetName, UserNetRuL, Calling, Remark from UsersM "
                                              "where UserID = ? order by UsersMID", {machine()}))
            result << QStringLiteral("%1 | %2 | %3 | %4").arg(row[0].toString(), row[1].toString(), row[2].toString(), row[3].toString());
        return result;
    }

    QStringList history()
    {
        // Reads the history of every machine in id order. The expectations show it holds each
        // site's values from before the update or deletion, not the new ones.
        QStringList result;
        for (const auto& row : catalogue.rows("select Action, UserID, UserNetName, UserNetRuL, Calling from UsersMHistory "
                                              "order by UsersMHistoryID"))
            result << QStringLiteral("%1 | %2 | %3 | %4 | %5").arg(row[0].toString(), row[1].toString(), row[2].toString(),
                                                                  row[3].toString(), row[4].toString());
        return result;
    }

    QString status() const { return child<QLabel>("StatusBar1Panel0")->text(); }

    // Clicks the centre of the name cell in viewport coordinates, so selection goes through the
    // view's own mouse handling. Passing Ctrl adds to the selection instead of replacing it.
    void selectRow(const QString& name, Qt::KeyboardModifiers modifiers = {})
    {
        const int row = gridRowOf(grid, name);
        QVERIFY2(row >= 0, qPrintable(name));
        const QPoint centre = grid->visualRect(grid->model()->index(row, 0)).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, centre);
    }

    // Edits the current row's cell in a column through F2, typing text and ending with key.
    void editCell(const QString& name, int column, const QString& text, Qt::Key end = Qt::Key_Return)
    {
        selectRow(name);
        // The click makes column 0 current; the wanted column is set afterwards so that F2 edits
        // that cell.
        grid->setCurrentIndex(grid->model()->index(gridRowOf(grid, name), column));
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        // F2 must open the grid's in-place editor, which then holds the focus inside the grid.
        QVERIFY(editor && grid->isAncestorOf(editor));
        // Selecting all and deleting empties the field first, so the typed text replaces the old
        // value; an empty text leaves the field empty.
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        type(editor, text);
        // Return commits the edit and Escape cancels it.
        QTest::keyClick(editor, end);
        // The editor closes, and the edit is written, once the event loop runs.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid));
        // Handles events posted while the edit was committed before the caller checks the
        // catalogue and the grid.
        QCoreApplication::processEvents();
    }
};

// Answers the next modal box or dialog with a key once it is on screen.
void answerNextModal(Qt::Key key, QString* text = nullptr, QString* defaultButton = nullptr)
{
    // A zero timeout fires once an event loop runs, including the loop inside a modal's exec. If
    // no modal is up yet, the lambda schedules itself again. The pointers are copied by value, so
    // what they point at must outlive the answer.
    QTimer::singleShot(0, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return answerNextModal(key, text, defaultButton);
        // Only a message box gives its text and default button; any other modal just gets the key.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (text)
                *text = box->text();
            if (defaultButton && box->defaultButton())
                *defaultButton = box->defaultButton()->text();
        }
        // The key goes to the modal itself: Return activates its default button and Escape closes
        // it.
        QTest::keyClick(modal, key);
    });
}

} // namespace

// Each test function builds its own ListFixture, so no catalogue or window state carries from one
// test to the next.
class TestSiteList : public QObject
{
    Q_OBJECT

private slots:
    void editInPlace_data();
    void editInPlace();
    void escapeCancelsAndDoubleClickOpens();
    void editDialog_data();
    void editDialog();
    void removeAsksFirst_data();
    void removeAsksFirst();
    void undoTakesBack_data();
    void undoTakesBack();
    void search_data();
    void search();
    void contextMenuAndFileMenu();
    void notUpgradedCatalogueRefusesChanges();
    void listKeepsItsOrder_data();
    void listKeepsItsOrder();
};

void TestSiteList::editInPlace_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");  // the site's row afterwards
    QTest::addColumn<QString>("message"); // why it was refused, or empty

    // Blanks around a typed name are trimmed before it is stored; the address row below trims a
    // tab the same way.
    QTest::newRow("name") << "百度" << 0 << "  百度一下  " << "百度一下 | www.baidu.com | 搜索 | 允许推荐" << "";
    QTest::newRow("address") << "百度" << 1 << " https://www.baidu.com\t" << "百度 | https://www.baidu.com | 搜索 | 允许推荐" << "";
    // A name that is only blanks counts as empty after trimming. It is refused with a message, and
    // the row is left unchanged.
    QTest::newRow("empty name") << "百度" << 0 << "   " << "百度 | www.baidu.com | 搜索 | 允许推荐" << "网站名称不能为空。";
    QTest::newRow("empty address") << "百度" << 1 << "" << "百度 | www.baidu.com | 搜索 | 允许推荐" << "网址不能为空。";
    // The duplicate check runs after trimming, against this machine's addresses only; the next row
    // shows that an address held only by another machine is accepted.
    QTest::newRow("address already in the list") << "百度" << 1 << " www.sina.com.cn " << "百度 | www.baidu.com | 搜索 | 允许推荐"
                                                 << "本机的网站列表中已有网址“www.sina.com.cn”，不能重复。";
    QTest::newRow("address only another machine holds") << "新浪" << 1 << "www.only-other.cn" << "新浪 | www.only-other.cn | 门户 | 允许推荐" << "";
}

void TestSiteList::editInPlace()
{
    QFETCH(QString, site);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, message);

    ListFixture f;
    f.openWithSites();
    QStringList expected = f.ownRows();
    // The escaped site name followed by " |" must match the whole entry, so only the row whose
    // name field equals the site is chosen.
    const int index = expected.indexOf(QRegularExpression(QRegularExpression::escape(site) + " \\|.*"));
    QVERIFY(index >= 0);
    const QString old = expected[index];
    expected[index] = stored;
    // Kept so the test can show that an edit leaves the other machine's row alone.
    const QString otherMachine = f.catalogue.scalar("select UserNetName from UsersM where UserID = 'OTHER-MACHINE'").toString();

    f.editCell(site, column, typed);

    QCOMPARE(f.ownRows(), expected);
    QCOMPARE(f.catalogue.scalar("select UserNetName from UsersM where UserID = 'OTHER-MACHINE'").toString(), otherMachine);
    if (message.isEmpty()) {
        QCOMPARE(f.messages.texts(), QStringList());
        QStringList parts = old.split(" | ");
        // Exactly one history entry, of type update, holding the site's old name, address and
        // trade.
        QCOMPARE(f.history(), QStringList{QStringLiteral("update | %1 | %2 | %3 | %4").arg(MainWindowFixture::machine(), parts[0], parts[1], parts[2])});
        // The grid shows the list as read again, the corrected site current.
        const QString name = stored.section(" | ", 0, 0);
        QVERIFY(gridNames(f.grid).contains(name));
        QCOMPARE(f.grid->currentIndex().row(), gridRowOf(f.grid, name));
        QVERIFY2(f.status().contains("Ctrl+Z"), qPrintable(f.status()));
        // A status text wider than its panel is whole in the panel's tooltip.
        auto* panel = f.child<QLabel>("StatusBar1Panel0");
        // The panel is expected to carry a tooltip only when its text is wider than the panel's
        // contents; otherwise the tooltip must be empty.
        const bool fits = panel->fontMetrics().horizontalAdvance(panel->text()) <= panel->contentsRect().width();
        QCOMPARE(panel->toolTip(), fits ? QString() : panel->text());
        // A cell shows its whole text as tooltip, however narrow its column.
        const QModelIndex address = f.grid->model()->index(f.grid->currentIndex().row(), 1);
        // The address cell of the current row gives the full stored address as its tooltip.
        QCOMPARE(address.data(Qt::ToolTipRole).toString(), stored.section(" | ", 1, 1));
    } else {
        QCOMPARE(f.messages.texts(), QStringList{message});
        QCOMPARE(f.history(), QStringList());
        // A refused edit leaves the welcome text in the status bar.
        QCOMPARE(f.status(), QString("   欢迎您使用本软件！"));
    }
}

void TestSiteList::escapeCancelsAndDoubleClickOpens()
{
    ListFixture f;
    f.openWithSites();
    const QStringList before = f.ownRows();
    // Escape discards the typed name: no row changes and no message is shown.
    f.editCell("新浪", 0, "不要了", Qt::Key_Escape);
    QCOMPARE(f.ownRows(), before);
    QCOMPARE(f.messages.texts(), QStringList());

    // A double-click opens the site and never starts editing.
    const QPoint centre = f.grid->visualRect(f.grid->model()->index(gridRowOf(f.grid, "新浪"), 0)).center();
    QTest::mouseClick(f.grid->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(f.grid->viewport(), Qt::LeftButton, {}, centre);
    // Focus staying on the grid shows that no in-place editor opened.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.grid));
    QCOMPARE(f.launches.files(), QStringList{"www.sina.com.cn"});
    // The opening counted a visit, which the history does not keep.
    QCOMPARE(f.catalogue.scalar("select UseCount from UsersM where UserID = ? and UserNetRuL = 'www.sina.com.cn'", {MainWindowFixture::machine()}).toInt(), 6);
    QCOMPARE(f.history(), QStringList());
}

void TestSiteList::editDialog_data()
{
    // The three texts go into the dialog's name, address and trade fields in that order.
    QTest::addColumn<QStringList>("typed"); // name, address, trade
    QTest::addColumn<Qt::Key>("end");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("message");

    // Blanks around the name and trade are trimmed, as in in-place editing.
    QTest::newRow("all three") << QStringList{" 新浪网 ", "https://sina.cn", " 新闻 "} << Qt::Key_Return
                               << "新浪网 | https://sina.cn | 新闻 | 允许推荐" << "";
    QTest::newRow("trade only") << QStringList{"新浪", "www.sina.com.cn", "资讯"} << Qt::Key_Return
                                << "新浪 | www.sina.com.cn | 资讯 | 允许推荐" << "";
    QTest::newRow("cancelled") << QStringList{"x", "y", "z"} << Qt::Key_Escape << "新浪 | www.sina.com.cn | 门户 | 允许推荐" << "";
    // 百度's address already exists on this machine, so the change is refused.
    QTest::newRow("duplicate") << QStringList{"新浪", "www.baidu.com", "门户"} << Qt::Key_Return
                               << "新浪 | www.sina.com.cn | 门户 | 允许推荐" << "本机的网站列表中已有网址“www.baidu.com”，不能重复。";
    QTest::newRow("empty address") << QStringList{"新浪网", "", "新闻"} << Qt::Key_Return
                                   << "新浪 | www.sina.com.cn | 门户 | 允许推荐" << "网址不能为空。";
}

void TestSiteList::editDialog()
{
    QFETCH(QStringList, typed);
    QFETCH(Qt::Key, end);
    QFETCH(QString, stored);
    QFETCH(QString, message);

    ListFixture f;
    f.openWithSites();
    f.selectRow("新浪");
    QStringList shown;
    bool done = false;
    // Runs inside the edit dialog's modal loop once the action is triggered. It captures the
    // locals by reference; they stay alive because the function waits for done before returning.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QString("修改网站"));
        // Each field's first text is recorded before it is overwritten, so the dialog can be
        // checked to open filled with 新浪's current values.
        const char* names[] = {"SiteNameEdit", "SiteAddressEdit", "SiteTradeEdit"};
        for (int i = 0; i < 3; ++i) {
            auto* edit = WindowDriving::child<QLineEdit>(dialog, names[i]);
            shown << edit->text();
            edit->setText(typed[i]);
        }
        // Return on the last field accepts the dialog and Escape rejects it.
        QTest::keyClick(WindowDriving::child<QLineEdit>(dialog, "SiteTradeEdit"), end);
        done = true;
    });
    // A refused change brings the dialog back with what was typed; Esc then leaves it.
    QStringList shownAgain;
    // Polls every 10 ms until the first answer is done and a visible dialog with the name field is
    // up, which passes over any modal that lacks the field. It then records the fields and leaves
    // with Escape.
    std::function<void()> answerAgain = [&] {
        auto* again = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!done || !again || !again->isVisible() || !again->findChild<QLineEdit*>("SiteNameEdit")) {
            QTimer::singleShot(10, answerAgain);
            return;
        }
        for (const char* name : {"SiteNameEdit", "SiteAddressEdit", "SiteTradeEdit"})
            shownAgain << WindowDriving::child<QLineEdit>(again, name)->text();
        QTest::keyClick(again, Qt::Key_Escape);
    };
    // Scheduled only when a refusal is expected. Otherwise no dialog comes back, and the polling
    // would keep running with references to locals that no longer exist.
    if (!message.isEmpty())
        QTimer::singleShot(0, answerAgain);
    f.child<QAction>("SiteEdit")->trigger();
    QTRY_VERIFY(done);
    QCOMPARE(shown, (QStringList{"新浪", "www.sina.com.cn", "门户"}));
    // After a refusal, the reopened dialog shows the texts exactly as typed, blanks included.
    QCOMPARE(shownAgain, message.isEmpty() ? QStringList() : typed);
    QVERIFY2(f.ownRows().contains(stored), qPrintable(f.ownRows().join("\n")));
    QCOMPARE(f.messages.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    // No history entry is expected when 新浪 kept its name, address and trade (cancelled or
    // refused). Any change, even to the trade alone, adds one.
    QCOMPARE(f.history().size(), stored.startsWith("新浪 | www.sina.com.cn | 门户") ? 0 : 1);
}

void TestSiteList::removeAsksFirst_data()
{
    QTest::addColumn<Qt::Key>("answer");
    QTest::addColumn<QStringList>("remaining");
    // Confirming removes 百度 and 新浪; the remaining two keep their insertion order.
    QTest::newRow("Enter confirms") << Qt::Key_Return << QStringList{"中国铁路12306", "Google"};
    QTest::newRow("Esc cancels") << Qt::Key_Escape << QStringList{"百度", "中国铁路12306", "新浪", "Google"};
}

void TestSiteList::removeAsksFirst()
{
    QFETCH(Qt::Key, answer);
    QFETCH(QStringList, remaining);

    ListFixture f;
    f.openWithSites();
    f.selectRow("百度");
    // The Ctrl-click extends the selection, so two rows are selected when Delete is pressed.
    f.selectRow("新浪", Qt::ControlModifier);
    QCOMPARE(f.grid->selectionModel()->selectedRows().size(), 2);

    QString question, defaultButton;
    // The answer must be scheduled before Delete is pressed, because the key press does not return
    // until the question box has closed.
    answerNextModal(answer, &question, &defaultButton);
    QTest::keyClick(f.grid, Qt::Key_Delete);

    QCOMPARE(question, QString("确定要删除选中的 2 个网站吗？"));
    // The default button is 确定, which is why Return confirms.
    QCOMPARE(defaultButton, QString("确定"));
    QStringList names;
    for (const QString& row : f.ownRows())
        names << row.section(" | ", 0, 0);
    QCOMPARE(names, remaining);
    // The other machine's site is never part of a deletion.
    QCOMPARE(f.catalogue.scalar("select count(*) from UsersM where UserID = 'OTHER-MACHINE'").toInt(), 1);
    QCOMPARE(gridNames(f.grid).size(), remaining.size());
    if (answer == Qt::Key_Return) {
        // One history entry for each removed site, in the order they were deleted, each with the
        // removed values.
        QCOMPARE(f.history(), (QStringList{QStringLiteral("delete | %1 | 百度 | www.baidu.com | 搜索").arg(MainWindowFixture::machine()),
                                           QStringLiteral("delete | %1 | 新浪 | www.sina.com.cn | 门户").arg(MainWindowFixture::machine())}));
        QCOMPARE(f.status(), QString("已删除 2 个网站，按 Ctrl+Z 撤销"));
        // The status bar returns to its text.
        QTRY_COMPARE_WITH_TIMEOUT(f.status(), QString("   欢迎您使用本软件！"), 10000);
    } else {
        QCOMPARE(f.history(), QStringList());
    }
    QCOMPARE(f.messages.texts(), QStringList());
}

void TestSiteList::undoTakesBack_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("after a deletion") << "delete";
    QTest::newRow("after an edit") << "edit";
    QTest::newRow("after an edit and a deletion") << "both";
}

void TestSiteList::undoTakesBack()
{
    QFETCH(QString, change);

    ListFixture f;
    f.openWithSites();
    const QStringList before = f.ownRows();
    // The number of Ctrl+Z presses needed to take back everything: 2 for an edit followed by a
    // deletion, 1 otherwise.
    const int changes = change == "both" ? 2 : 1;
    if (change != "delete")
        f.editCell("新浪", 0, "新浪网");
    if (change != "edit") {
        f.selectRow("百度");
        answerNextModal(Qt::Key_Return);
        QTest::keyClick(f.grid, Qt::Key_Delete);
        // The window manager gives the main window back its activation once the box is gone.
        QApplication::setActiveWindow(f.main.get());
    }
    QVERIFY(f.ownRows() != before);

    for (int i = 0; i < changes; ++i) {
        // Focus is put on the grid before each press so that Ctrl+Z reaches the list, not an entry
        // field with its own undo.
        f.grid->setFocus();
        QTest::keyClick(f.grid, Qt::Key_Z, Qt::ControlModifier);
    }
    QCOMPARE(f.messages.texts(), QStringList());
    // Every site is back with its values (a restored row gets a new number, so compare as sets).
    QStringList after = f.ownRows();
    QStringList expected = before;
    after.sort();
    expected.sort();
    QCOMPARE(after, expected);
    QCOMPARE(gridNames(f.grid).size(), 4);
    // Undo works from the most recent change back. For "both", the first press restores the
    // deletion and the second takes back the edit, so the status starts with 已撤销, as it does after
    // an edit alone.
    QVERIFY2(f.status().startsWith(change == "delete" ? "已恢复" : "已撤销"), qPrintable(f.status()));
    // Nothing more to take back: another Ctrl+Z changes nothing.
    QTest::keyClick(f.grid, Qt::Key_Z, Qt::ControlModifier);
    after = f.ownRows();
    after.sort();
    QCOMPARE(after, expected);
    // Ctrl+Z in an entry field stays the field's own undo.
    auto* edit1 = f.child<QLineEdit>("Edit1");
    edit1->setFocus();
    // The field's own undo is expected to take back the typed "ab" and leave the field empty; the
    // list is not touched.
    QTest::keyClicks(edit1, "ab");
    QTest::keyClick(edit1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(edit1->text(), QString(""));
}

// Matches are expected on name, address or trade, without regard to letter case, and by pinyin
// initials or by full pinyin that starts at a character.
void TestSiteList::search_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("substring of a name") << "铁路" << QStringList{"中国铁路12306"};
    QTest::newRow("substring of an address") << "sina" << QStringList{"新浪"};
    QTest::newRow("letter case") << "GOOGLE" << QStringList{"Google"};
    QTest::newRow("trade") << "搜索" << QStringList{"百度", "Google"};
    QTest::newRow("pinyin initials") << "bd" << QStringList{"百度"};
    QTest::newRow("pinyin initials, capitals") << "XL" << QStringList{"新浪"};
    QTest::newRow("full pinyin") << "baidu" << QStringList{"百度"};
    QTest::newRow("full pinyin, several characters") << "zhongguotielu" << QStringList{"中国铁路12306"};
    QTest::newRow("full pinyin, from a later character") << "xinlang" << QStringList{"新浪"};
    // "inlang" starts inside the syllable "xin", so it finds nothing.
    QTest::newRow("pinyin within a syllable finds nothing") << "inlang" << QStringList{};
    QTest::newRow("digits") << "12306" << QStringList{"中国铁路12306"};
    // Blanks around the search text are ignored.
    QTest::newRow("blanks around") << "  bd  " << QStringList{"百度"};
    QTest::newRow("no match") << "xyz" << QStringList{};
}

void TestSiteList::search()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);

    ListFixture f;
    f.openWithSites();
    const QStringList all = gridNames(f.grid);
    auto* bar = f.child<QWidget>("SiteFindBar");
    QVERIFY(!bar->isVisible());
    // Saved so the test can check that the find bar lies over the grid instead of pushing it
    // aside.
    const QRect gridArea = f.grid->geometry();

    f.grid->setFocus();
    // Ctrl+F is sent to the main window; it must show the bar and put the focus in the search
    // field.
    QTest::keyClick(f.main.get(), Qt::Key_F, Qt::ControlModifier);
    auto* field = f.child<QLineEdit>("SiteSearchField");
    QVERIFY(bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), field);
    // The bar lies over the bottom of the grid, which keeps its place.
    QVERIFY(gridArea.contains(bar->geometry()));
    QCOMPARE(f.grid->geometry(), gridArea);

    type(field, typed);
    // The grid filters as each character arrives; no Enter is needed.
    QCOMPARE(gridNames(f.grid), shown);
    if (shown.isEmpty())
        QCOMPARE(f.status(), QStringLiteral("没有找到“%1”").arg(typed.trimmed()));
    else
        QCOMPARE(f.status(), QString("   欢迎您使用本软件！"));

    // Esc clears the search, shows the whole list and returns to the grid.
    QTest::keyClick(field, Qt::Key_Escape);
    QCOMPARE(field->text(), QString());
    QVERIFY(!bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.grid));
    QCOMPARE(gridNames(f.grid), all);
    QCOMPARE(f.status(), QString("   欢迎您使用本软件！"));
}

void TestSiteList::contextMenuAndFileMenu()
{
    ListFixture f;
    f.openWithSites();

    // "查找…" comes first under "文件"; the entries there follow unchanged.
    QStringList fileMenu;
    // Separators are recorded as "-" so that the menu's layout can be compared as one list.
    for (QAction* action : f.child<QMenu>("N1")->actions())
        fileMenu << (action->isSeparator() ? "-" : action->text());
    QCOMPARE(fileMenu, (QStringList{"查找(&F)…", "导入收藏夹(&I)…", "导出收藏夹(&E)…", "显示网站图标", "-", "退出"}));
    // Triggering the first entry must show the find bar. Escape hides it again before the
    // context-menu checks.
    f.child<QMenu>("N1")->actions().constFirst()->trigger();
    QVERIFY(f.child<QWidget>("SiteFindBar")->isVisible());
    QTest::keyClick(f.child<QLineEdit>("SiteSearchField"), Qt::Key_Escape);

    // Right click and the Menu key both show the grid's menu.
    auto* menu = f.child<QMenu>("SiteListMenu");
    QStringList entries;
    for (QAction* action : menu->actions())
        entries << action->text();
    QCOMPARE(entries, (QStringList{"打开网站(&O)", "修改(&M)…", "删除(&D)", "复制网址(&C)"}));
    // Each entry has its own access key; those with a shortcut show it.
    QStringList keys;
    for (QAction* action : menu->actions()) {
        // Shortcuts are compared in native text; the first entry has none, so it gives an empty
        // string.
        keys << action->shortcut().toString(QKeySequence::NativeText);
        if (!action->shortcut().isEmpty())
            QVERIFY2(action->isShortcutVisibleInContextMenu(), qPrintable(action->text()));
    }
    QCOMPARE(keys, (QStringList{"", "Ctrl+E", "Del", "Ctrl+C"}));
    const QPoint centre = f.grid->visualRect(f.grid->model()->index(gridRowOf(f.grid, "新浪"), 0)).center();
    // A mouse-reason context-menu event at the centre of 新浪's name cell, with its global position
    // mapped from the viewport.
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, centre, f.grid->viewport()->mapToGlobal(centre));
    QApplication::sendEvent(f.grid->viewport(), &rightClick);
    QTRY_VERIFY(menu->isVisible());
    // A right click makes the clicked row current.
    QCOMPARE(f.grid->currentIndex().row(), gridRowOf(f.grid, "新浪"));
    menu->hide();
    QTest::keyClick(f.grid, Qt::Key_Menu);
    QTRY_VERIFY(menu->isVisible());
    menu->hide();

    // Ctrl+C in the grid copies the address, as the menu's entry does.
    QGuiApplication::clipboard()->setText(QString());
    f.grid->setFocus();
    // Copies the address of the current row, which is 新浪 after the right click.
    QTest::keyClick(f.grid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("www.sina.com.cn"));
    QGuiApplication::clipboard()->setText(QString());
    f.child<QAction>("SiteCopyAddress")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("www.sina.com.cn"));
    // The first menu entry opens the current site.
    menu->actions().constFirst()->trigger();
    QCOMPARE(f.launches.files(), QStringList{"www.sina.com.cn"});
    QCOMPARE(f.messages.texts(), QStringList());
}

void TestSiteList::notUpgradedCatalogueRefusesChanges()
{
    // A catalogue file of the first version that nothing has upgraded yet.
    MainWindowFixture f;
    f.catalogue.exec("drop trigger UsersM_ArchiveUpdate");
    f.catalogue.exec("drop trigger UsersM_ArchiveDelete");
    // The column list leaves out UsersMID, and the two archive triggers are dropped above.
    // Together these give the shape of a catalogue that has not been upgraded.
    f.catalogue.exec("create table UsersM_first as select UserID, UserName, UserNetName, UserNetRuL, Calling, Writetime, Remark, UseCount from UsersM");
    f.catalogue.exec("drop table UsersM");
    f.catalogue.exec("alter table UsersM_first rename to UsersM");
    f.addOwnSite("百度", "www.baidu.com");
    QVERIFY(f.open());
    auto* grid = f.child<QTableView>("DBGrid1");
    QCOMPARE(grid->model()->rowCount(), 1);
    grid->setCurrentIndex(grid->model()->index(0, 0));
    grid->setFocus();

    // Delete and the edit action each show one refusal, which makes two messages with the same
    // text.
    QTest::keyClick(grid, Qt::Key_Delete); // no question: nothing can be removed
    f.child<QAction>("SiteEdit")->trigger();
    QCOMPARE(f.messages.messages.size(), 2);
    for (const auto& message : f.messages.messages)
        QCOMPARE(message.text, QString("网站数据库还没有升级，不能修改或删除网站。请管理员升级网站数据库后再试。"));
    // The refusals leave the only row in place.
    QCOMPARE(f.catalogue.scalar("select count(*) from UsersM").toInt(), 1);
    // Adding and opening keep working.
    f.messages.messages.clear();
    f.child<QLineEdit>("Edit1")->setText("新浪");
    f.child<QLineEdit>("Edit2")->setText("www.sina.com.cn");
    // Return in the third entry field adds the site; it must succeed with no message and appear in
    // the grid.
    QTest::keyClick(f.child<QLineEdit>("Edit3"), Qt::Key_Return);
    QCOMPARE(f.messages.texts(), QStringList());
    QCOMPARE(grid->model()->rowCount(), 2);
}

// The list is read again after every change without an order, and the
// server answers in its index's order (by address); the grid keeps what it
// showed in place all the same.
void TestSiteList::listKeepsItsOrder_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("current");

    // The start order is by visit count, most visited first.
    const QStringList start{"百度", "中国铁路12306", "新浪", "Google"};
    QTest::newRow("edit that moves the row in the index") << "edit" << start << "新浪";
    QTest::newRow("deletion in the middle") << "delete 中国铁路12306" << QStringList{"百度", "新浪", "Google"} << "新浪";
    // When the first row is deleted, the next one becomes current. Deleting the last row makes the
    // one above it (新浪) current, and deleting a middle row makes the row that followed it current.
    QTest::newRow("deletion of the first") << "delete 百度" << QStringList{"中国铁路12306", "新浪", "Google"} << "中国铁路12306";
    QTest::newRow("deletion of the last") << "delete Google" << QStringList{"百度", "中国铁路12306", "新浪"} << "新浪";
    // Undo puts the row back in its old place and makes it current, even though the cursor was
    // moved to Google.
    QTest::newRow("undo of a deletion") << "delete 中国铁路12306 and undo" << start << "中国铁路12306";
    QTest::newRow("undo of an edit") << "edit and undo" << start << "新浪";
    // A new site is added at the end and becomes current.
    QTest::newRow("addition") << "add" << (start + QStringList{"网易"}) << "网易";
}

void TestSiteList::listKeepsItsOrder()
{
    QFETCH(QString, change);
    QFETCH(QStringList, shown);
    QFETCH(QString, current);

    ListFixture f;
    f.openWithSites();
    // The start shows the most visited first.
    QCOMPARE(gridNames(f.grid), (QStringList{"百度", "中国铁路12306", "新浪", "Google"}));

    if (change.startsWith("edit")) {
        // "aaa.sina.cn" sorts before every other address, so the server's index order would move
        // this row to the top.
        f.editCell("新浪", 1, "aaa.sina.cn"); // first of all addresses in the index
        QCOMPARE(f.messages.texts(), QStringList());
    }
    if (change.startsWith("delete")) {
        // The word after "delete" names the site to remove.
        f.selectRow(change.section(' ', 1, 1));
        answerNextModal(Qt::Key_Return);
        QTest::keyClick(f.grid, Qt::Key_Delete);
        QApplication::setActiveWindow(f.main.get());
        // The row must be gone from the catalogue before the grid's order is checked.
        QCOMPARE(f.catalogue.scalar("select count(*) from UsersM where UserNetName = ?", {change.section(' ', 1, 1)}).toInt(), 0);
    }
    if (change.endsWith("undo")) {
        f.selectRow("Google"); // the cursor elsewhere
        QTest::keyClick(f.grid, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.messages.texts(), QStringList());
    }
    if (change == "add") {
        f.child<QLineEdit>("Edit1")->setText("网易");
        f.child<QLineEdit>("Edit2")->setText("aaa.163.com");
        QTest::keyClick(f.child<QLineEdit>("Edit3"), Qt::Key_Return);
        QCOMPARE(f.catalogue.scalar("select count(*) from UsersM where UserNetName = '网易'").toInt(), 1);
    }
    QCOMPARE(gridNames(f.grid), shown);
    QCOMPARE(f.grid->currentIndex().row(), gridRowOf(f.grid, current));
    // After any of the changes, exactly one row is selected.
    QCOMPARE(f.grid->selectionModel()->selectedRows().size(), 1);
}

// QTEST_MAIN is used here because this test drives widgets, unlike the GUI-less service build
// test.
QTEST_MAIN(TestSiteList)
#include "test_site_list.moc"
