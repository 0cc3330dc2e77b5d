// Links and bookmark files dropped on the main window, on the offscreen
// platform over a SQLite catalogue. The drops carry the MIME data Firefox
// and Chromium send on Linux, byte for byte; the real window takes them and
// Enter in 行业 adds the site as the form always does.
#include "ImportDriving.h"

#include "MainWindowFixture.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace BookmarkSamples;
using namespace ImportDriving;

namespace {

using Flavours = QList<QPair<QString, QByteArray>>;

// Writes each UTF-16 code unit as its low byte, then its high byte, with no byte order mark and no
// terminator. "A" (0x0041) becomes 41 00. A character outside the basic plane goes out as its two
// surrogate units, because the loop walks code units.
QByteArray utf16le(const QString& text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// The rows of droppedLinkFillsTheForm_data that carry these two strings expect exactly them back
// in the name and address fields.
const QString kAddress = QStringLiteral("https://www.example.cn/news/index.html?id=7");
const QString kTitle = QStringLiteral("示例新闻 — 首页");

// Firefox dragging a link out of a page: the link as "address\ntitle" in
// UTF-16LE, its parts, the surrounding HTML and the address as text.
Flavours firefoxLink()
{
    // The "byte order mark and NUL" data row rewrites element [0], so text/x-moz-url has to stay
    // first in this list.
    return {{"text/x-moz-url", utf16le(kAddress + "\n" + kTitle)},
            {"text/x-moz-url-data", utf16le(kAddress)},
            {"text/x-moz-url-desc", utf16le(kTitle)},
            {"text/uri-list", kAddress.toUtf8()},
            {"text/_moz_htmlcontext", utf16le("<html><body></body></html>")},
            {"text/_moz_htmlinfo", utf16le("0,0")},
            {"text/html", utf16le("<a href=\"" + kAddress + "\">" + kTitle + "</a>")},
            {"text/plain", kAddress.toUtf8()}};
}

// Chromium on X11 dragging a link: "address\ntitle" in UTF-16LE, the same in
// UTF-8 as _NETSCAPE_URL, and the address as text in several spellings.
Flavours chromiumLink()
{
    return {{"text/x-moz-url", utf16le(kAddress + "\n" + kTitle)},
            {"_NETSCAPE_URL", (kAddress + "\n" + kTitle).toUtf8()},
            {"text/plain;charset=utf-8", kAddress.toUtf8()},
            {"UTF8_STRING", kAddress.toUtf8()},
            {"text/plain", kAddress.toUtf8()}};
}

// Returns a fresh object that the caller owns; drop() holds it in a unique_ptr.
QMimeData* mimeData(const Flavours& flavours)
{
    auto* data = new QMimeData;
    for (const auto& [format, bytes] : flavours)
        data->setData(format, bytes);
    return data;
}

// A drag entering the widget and dropped on it; true when the drop was taken.
bool drop(QWidget* target, const Flavours& flavours)
{
    // The events only point at the data, so the unique_ptr frees it on both the early false return
    // and the normal one.
    std::unique_ptr<QMimeData> data(mimeData(flavours));
    const QPoint at = target->rect().center();
    // The drop point is the target's centre in its own coordinates, offering both copy and link.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // A Qt event starts out accepted, so without this ignore() a widget that never handles drags
    // would leave it accepted, and drop() would report success.
    enter.ignore();
    QApplication::sendEvent(target, &enter);
    // A real drag never delivers a drop to a widget that refused the enter, so none is sent here.
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::LinkAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    dropped.ignore();
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

// "window" and "grid" are names that only this helper knows. Any other value is taken as a line
// edit's object name, such as "Edit1". An item view receives drag events on its viewport, so the
// grid's viewport is used.
QWidget* dropTarget(MainWindowFixture& f, const QString& where)
{
    if (where == "window")
        return f.main.get();
    if (where == "grid")
        return f.child<QTableView>("DBGrid1")->viewport();
    return f.child<QLineEdit>(where);
}

// A places.sqlite as Firefox keeps it, with two bookmarks in its menu.
void writePlaces(const QString& path)
{
    {
        // Under its own connection name, so the fixture's connections are left alone.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "dropped-places");
        db.setDatabaseName(path);
        // A failed QVERIFY returns only from this helper; the calling test goes on and fails at
        // its later checks.
        QVERIFY(db.open());
        QSqlQuery q(db);
        // Rows 1 and 2 are the type-2 root and menu, with the menu under the root. Rows 10 and 11
        // are type-1 entries under the menu at positions 0 and 1, and their fk points at
        // moz_places ids 1 and 2.
        for (const char* statement :
             {"create table moz_places (id integer primary key, url text, title text)",
              "create table moz_bookmarks (id integer primary key, type integer, fk integer, parent integer, "
              "position integer, title text, dateAdded integer, lastModified integer, guid text)",
              "insert into moz_places values (1, 'http://www.sina.com.cn/', 'Sina'), (2, 'https://doc.qt.io/', 'Qt')",
              "insert into moz_bookmarks values (1, 2, null, 0, 0, '', 0, 0, 'root________'),"
              "(2, 2, null, 1, 0, '菜单', 0, 0, 'menu________'),"
              "(10, 1, 1, 2, 0, '新浪', 0, 0, 'a1'), (11, 1, 2, 2, 1, 'Qt 文档', 0, 0, 'a2')"})
            QVERIFY2(q.exec(QString::fromUtf8(statement)), qPrintable(q.lastError().text()));
        // Closing here and leaving the braces drops every handle to the connection before
        // removeDatabase, which must not run while a QSqlDatabase still refers to it.
        db.close();
    }
    QSqlDatabase::removeDatabase("dropped-places");
}

} // namespace

class TestLinkDrop : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each data row of every test.
    void cleanup() { cancelPending(); }

    void droppedLinkFillsTheForm_data();
    void droppedLinkFillsTheForm();
    void otherDropsChangeNothing_data();
    void otherDropsChangeNothing();
    void droppedBookmarkFileOpensTheImport_data();
    void droppedBookmarkFileOpensTheImport();
    void droppedFilesThatCannotBeImported_data();
    void droppedFilesThatCannotBeImported();
};

void TestLinkDrop::droppedLinkFillsTheForm_data()
{
    QTest::addColumn<Flavours>("flavours");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");

    QTest::newRow("Firefox link on the window") << firefoxLink() << "window" << kTitle << kAddress;
    QTest::newRow("Firefox link on the address field") << firefoxLink() << "Edit2" << kTitle << kAddress;
    QTest::newRow("Firefox link on the grid") << firefoxLink() << "grid" << kTitle << kAddress;
    Flavours withMark = firefoxLink();
    // Puts FF FE in front of the UTF-16LE link and two zero bytes (a UTF-16 NUL) after it. The
    // expected name and address are unchanged, so the reader has to drop both.
    withMark[0].second = QByteArray("\xFF\xFE", 2) + withMark[0].second + QByteArray(2, '\0');
    QTest::newRow("Firefox link with byte order mark and NUL") << withMark << "window" << kTitle << kAddress;
    QTest::newRow("Chromium link on the window") << chromiumLink() << "window" << kTitle << kAddress;
    QTest::newRow("Chromium link on the name field") << chromiumLink() << "Edit1" << kTitle << kAddress;
    // Only _NETSCAPE_URL carries the title here; text/plain holds the bare address.
    QTest::newRow("Chromium title as _NETSCAPE_URL only")
        << Flavours{{"_NETSCAPE_URL", (kAddress + "\n" + kTitle).toUtf8()}, {"text/plain", kAddress.toUtf8()}}
        << "window" << kTitle << kAddress;
    QTest::newRow("text/x-moz-url in UTF-8")
        << Flavours{{"text/x-moz-url", (kAddress + "\n" + kTitle).toUtf8()}} << "window" << kTitle << kAddress;
    // The address bar's drag names no title: the host names the site.
    QTest::newRow("address bar: uri-list and text")
        << Flavours{{"text/uri-list", "# dragged\r\nhttps://www.example.cn/\r\n"}, {"text/plain", "https://www.example.cn/"}}
        << "window" << "www.example.cn" << "https://www.example.cn/";
    // A title equal to the address counts as no title, so the host names the site, as in the
    // address-bar row.
    QTest::newRow("title repeating the address")
        << Flavours{{"text/x-moz-url", utf16le(kAddress + "\n" + kAddress)}} << "window" << "www.example.cn" << kAddress;
    // A bare host is kept as given, with no scheme added, and serves as the name too.
    QTest::newRow("typed host as plain text")
        << Flavours{{"text/plain", "www.baidu.com"}} << "window" << "www.baidu.com" << "www.baidu.com";
    QTest::newRow("Chinese host and title")
        << Flavours{{"text/x-moz-url", utf16le("http://例子.中国/\n中文域名")}} << "window" << "中文域名" << "http://例子.中国/";
}

void TestLinkDrop::droppedLinkFillsTheForm()
{
    QFETCH(Flavours, flavours);
    QFETCH(QString, target);
    QFETCH(QString, name);
    QFETCH(QString, address);

    // Each data row gets a new fixture and window, so no earlier drop shows through.
    MainWindowFixture f;
    QVERIFY(f.open());
    auto* trade = f.child<QLineEdit>("Edit3");
    // 行业 is filled before the drop to show the drop leaves it alone and puts the cursor in it, so
    // the Return below adds the site.
    trade->setText("新闻");
    QVERIFY(drop(dropTarget(f, target), flavours));
    QCOMPARE(f.child<QLineEdit>("Edit1")->text(), name);
    QCOMPARE(f.child<QLineEdit>("Edit2")->text(), address);
    QCOMPARE(trade->text(), QString("新闻"));
    QCOMPARE(QApplication::focusWidget(), trade);

    // Enter where the cursor now is adds the site as a typed one.
    QTest::keyClick(trade, Qt::Key_Return);
    // Single-element lists: the added site is the grid's only row, with column 0 its name and
    // column 1 its address.
    auto* grid = f.child<QTableView>("DBGrid1");
    QCOMPARE(WindowDriving::gridColumnTexts(grid, 0), QStringList{name});
    QCOMPARE(WindowDriving::gridColumnTexts(grid, 1), QStringList{address});
    QVERIFY(f.messages.messages.isEmpty());
}

void TestLinkDrop::otherDropsChangeNothing_data()
{
    QTest::addColumn<Flavours>("flavours");

    // Every row here has to be refused both on the window and on the grid.
    QTest::newRow("words") << Flavours{{"text/plain", "你好 世界"}};
    QTest::newRow("javascript link") << Flavours{{"text/x-moz-url", utf16le("javascript:alert(1)\n书签小工具")},
                                                 {"text/plain", "javascript:alert(1)"}};
    QTest::newRow("mail address") << Flavours{{"text/uri-list", "mailto:a@example.cn\r\n"}};
    QTest::newRow("data address") << Flavours{{"text/uri-list", "data:text/html,<b>x</b>\r\n"}};
    // A scheme with no host after it.
    QTest::newRow("address without host") << Flavours{{"text/x-moz-url", utf16le("http://\n空")}};
    QTest::newRow("empty moz url") << Flavours{{"text/x-moz-url", QByteArray()}};
    QTest::newRow("image") << Flavours{{"image/png", QByteArray("\x89PNG\r\n\x1a\n", 8)}};
}

void TestLinkDrop::otherDropsChangeNothing()
{
    QFETCH(Flavours, flavours);

    MainWindowFixture f;
    QVERIFY(f.open());
    // Pre-filled so that a drop that wrongly wrote to the form would show in the check below.
    f.child<QLineEdit>("Edit1")->setText("原名");
    QVERIFY(!drop(f.main.get(), flavours));
    QVERIFY(!drop(f.child<QTableView>("DBGrid1")->viewport(), flavours));
    QCOMPARE(f.child<QLineEdit>("Edit1")->text(), QString("原名"));
    QCOMPARE(f.child<QLineEdit>("Edit2")->text(), QString());
    QVERIFY(f.messages.messages.isEmpty());
}

void TestLinkDrop::droppedBookmarkFileOpensTheImport_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("names");

    // Each row lists the same two sites, which is what the fixed count of 2 in the notice at the
    // end relies on.
    QTest::newRow("Netscape HTML")
        << "bookmarks.html"
        << netscapeFile("<DT><A HREF=\"http://www.sina.com.cn/\">新浪</A>\n<DT><A HREF=\"https://doc.qt.io/\">Qt 文档</A>\n")
        << QStringList{"新浪", "Qt 文档"};
    QTest::newRow("Chromium Bookmarks JSON")
        << "Bookmarks"
        << QByteArray(R"({"roots":{"bookmark_bar":{"type":"folder","name":"书签栏","children":[)"
                      R"({"type":"url","name":"新浪","url":"http://www.sina.com.cn/"},)"
                      R"({"type":"url","name":"Qt 文档","url":"https://doc.qt.io/"}]},)"
                      R"("other":{"type":"folder","name":"其他","children":[]}},"version":1})")
        << QStringList{"新浪", "Qt 文档"};
    // An empty content marks this row: the file is built as SQLite by writePlaces, not written out
    // byte for byte.
    QTest::newRow("Firefox places.sqlite") << "places.sqlite" << QByteArray() << QStringList{"新浪", "Qt 文档"};
}

void TestLinkDrop::droppedBookmarkFileOpensTheImport()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, names);

    QTemporaryDir folder;
    const QString path = folder.filePath(fileName);
    if (content.isEmpty()) {
        writePlaces(path);
    } else {
        // The QFile closes when this block ends, before the window opens, so the content is on
        // disk when the drop is handled.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    MainWindowFixture f;
    QVERIFY(f.open());
    Preview preview;
    answerImportWindow(&preview);
    // A file manager's drag: the file's address in a uri-list.
    QVERIFY(drop(f.main.get(), {{"text/uri-list", QUrl::fromLocalFile(path).toEncoded() + "\r\n"}}));
    // The import is reached after drop() returns, so this polls the event loop until preview.seen
    // turns true or the wait runs out.
    QTRY_VERIFY(preview.seen);
    QCOMPARE(preview.listedEntries, names.size());
    auto* grid = f.child<QTableView>("DBGrid1");
    // Polled for the same reason, since the grid fills only once the import has run.
    QTRY_COMPARE(WindowDriving::gridColumnTexts(grid, 0).size(), names.size());
    QStringList shown = WindowDriving::gridColumnTexts(grid, 0);
    shown.sort();
    names.sort();
    QCOMPARE(shown, names);
    // The count 2 matches the two names listed in every data row.
    QCOMPARE(importNotice(f.main.get()), QString("已从收藏夹导入 2 个网址"));
    QVERIFY(f.messages.messages.isEmpty());
}

void TestLinkDrop::droppedFilesThatCannotBeImported_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("message");

    // Each row only needs the one captured message to contain the given text; for the missing file
    // that is just its name.
    QTest::newRow("text file") << QStringList{"notes.txt"} << "无法导入“notes.txt”";
    QTest::newRow("two files") << QStringList{"a.html", "b.html"} << "一次只能导入一个收藏夹文件";
    QTest::newRow("missing file") << QStringList{"gone.html"} << "gone.html";
}

void TestLinkDrop::droppedFilesThatCannotBeImported()
{
    QFETCH(QStringList, files);
    QFETCH(QString, message);

    QTemporaryDir folder;
    QByteArray list;
    for (const QString& name : files) {
        // gone.html is never written, but its address still goes into the list below.
        if (name != "gone.html") {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The .html files get valid Netscape content, so the two-files row is refused for
            // their number, not their content.
            file.write(name.endsWith(".html") ? netscapeFile("<DT><A HREF=\"http://www.a.cn/\">A</A>\n")
                                              : QByteArray("只是一些文字\n"));
        }
        list += QUrl::fromLocalFile(folder.filePath(name)).toEncoded() + "\r\n";
    }

    MainWindowFixture f;
    QVERIFY(f.open());
    Preview preview;
    answerImportWindow(&preview);
    QVERIFY(drop(f.main.get(), {{"text/uri-list", list}}));
    // Exactly one message is expected, and it may come after the drop returns.
    QTRY_COMPARE(f.messages.messages.size(), 1);
    QVERIFY2(f.messages.texts().constFirst().contains(message), qPrintable(f.messages.texts().constFirst()));
    // Gives an import window that would open late the time to do so before the check that it never
    // did.
    QTest::qWait(50);
    QVERIFY(!preview.seen);
    // No row in the grid: nothing was imported.
    QCOMPARE(f.child<QTableView>("DBGrid1")->model()->rowCount(), 0);
}

QTEST_MAIN(TestLinkDrop)
#include "test_link_drop.moc"
