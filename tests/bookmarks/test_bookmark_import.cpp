// The bookmark commands of the main window on the offscreen platform over a
// SQLite catalogue: the menu, importing a 2,000-entry file through the file
// chooser and the preview, cancelling half-way, a failure half-way and the
// import run again, the browser stores, hostile files, and the export read
// back by Python's html.parser and imported on another machine.
#include "ImportDriving.h"

#include "MainWindowFixture.h"
#include "BookmarkFileChooser.h"

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStatusBar>
#include <QStringEncoder>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace BookmarkSamples;
using namespace ImportDriving;

namespace {

// A home folder of the test's own, so that no browser of the machine
// running the tests is found.
struct Home
{
    // HOME is read before it is replaced, and m_folder is declared first, so the temporary folder
    // already exists when its path is put into HOME. Anything the test builds that looks under
    // HOME only sees what the test itself wrote there.
    Home() : m_previous(qgetenv("HOME")) { qputenv("HOME", m_folder.path().toUtf8()); }
    // The body restores HOME before the members are destroyed, so the saved value is back in place
    // by the time m_folder removes its folder.
    ~Home() { qputenv("HOME", m_previous); }
    QString path() const { return m_folder.path(); }
    // Creates any missing parent folders first. For example, ".config/chromium/Default/Bookmarks"
    // needs three levels under the home folder. A failed open or a short write stops the whole run
    // through qFatal rather than failing one test. Returns the absolute path of the written file.
    QString write(const QString& name, const QByteArray& content) const
    {
        const QString file = m_folder.filePath(name);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(file));
        return file;
    }

private:
    // QTemporaryDir deletes the folder and everything written into it when the Home goes out of
    // scope.
    QTemporaryDir m_folder;
    QByteArray m_previous;
};

QStringList listRows(CatalogueFixture& catalogue, const QString& machine = MainWindowFixture::machine())
{
    QStringList rows;
    for (const QVariantList& r : catalogue.rows("select UserNetName, UserNetRuL, Calling, Remark, UserName, UseCount from UsersM where UserID = ?", {machine}))
        rows << QStringList{r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString(), r[5].toString()}.join(" | ");
    // Sorting makes the comparison independent of insertion and storage order. Both this function
    // and expectedRows sort, so equal sets compare equal.
    rows.sort();
    return rows;
}

// Builds the rows an import of the sample should leave. It takes the first firstRows file rows
// (all of them when negative) plus the sites listed before the import, in listRows' format.
// Imported rows are expected with an empty user name and a use count of "0". For example,
// firstRows = 1200 gives 1200 file rows plus alreadyListed.size().
QStringList expectedRows(const LargeSample& sample, int firstRows = -1)
{
    QStringList rows;
    const int n = firstRows < 0 ? int(sample.rows.size()) : firstRows;
    for (int i = 0; i < n; ++i) {
        const Row& r = sample.rows.at(i);
        rows << QStringList{r.name, r.address, r.trade, r.remark, QString(), "0"}.join(" | ");
    }
    // These are the own sites that prepare adds under the name "已有". They are expected with the
    // same remark as imported rows.
    for (const QString& a : sample.alreadyListed)
        rows << QStringList{"已有", a, QString(), "不推荐", QString(), "0"}.join(" | ");
    rows.sort();
    return rows;
}

// Seeds the catalogue's site table and the machine's own list before the window is opened. Every
// test that uses it calls it before f.open().
void prepare(MainWindowFixture& f, const LargeSample& sample)
{
    for (const QString& address : sample.catalogue)
        f.catalogue.addSite("目录站点", address);
    for (const QString& address : sample.alreadyListed)
        f.addOwnSite("已有", address);
}

// Each Net row's UserCount must equal the sample's figure for its address; QHash::value gives 0
// for an address missing from the map. The final count check then rules out extra Net rows beyond
// the sample's catalogue.
void verifyUserCounts(CatalogueFixture& catalogue, const LargeSample& sample)
{
    int checked = 0;
    for (const QVariantList& r : catalogue.rows("select NetAddress, UserCount from Net")) {
        QCOMPARE(r[1].toInt(), sample.userCounts.value(r[0].toString()));
        ++checked;
    }
    QCOMPARE(checked, int(sample.catalogue.size()));
}

// Row count of the main window's table. Tests use it to check that the shown list was refreshed
// after writing.
int gridRows(MainWindowFixture& f)
{
    return f.child<QTableView>("DBGrid1")->model()->rowCount();
}

// Runs "导入收藏夹…" on that file, confirming the preview.
Preview importFile(MainWindowFixture& f, const QString& path, std::function<void(QProgressDialog*)> midway = {},
                   int midwayAt = 0)
{
    // Filled in by the import window handler when it appears. It stays default-constructed if the
    // import is refused before the preview.
    Preview preview;
    answerChooser(path);
    answerImportWindow(&preview);
    // The progress hook is registered only when a callback is given. midwayAt is the progress
    // value it waits for.
    if (midway)
        whenProgressPasses(midwayAt, midway);
    // Triggered directly rather than through WindowDriving::triggerAction, so the helper reports
    // nothing about the trigger itself. Callers check messages and rows instead.
    f.child<QAction>("N20")->trigger();
    return preview;
}

} // namespace

// Each test builds its own Home and MainWindowFixture. State does not carry between functions,
// except the chooser's remembered folder, which choosersStartWhereTheUserWasLast resets.
class TestBookmarkImport : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function, including ones that fail before a dialog they prepared for
    // has appeared.
    void cleanup() { cancelPending(); }
    void menu();
    void importsLargeFile();
    void cancelHalfWay();
    void failureHalfWayThenAgain();
    void listsBrowserStores();
    void refusesHostileFiles_data();
    void refusesHostileFiles();
    void exportThenImportElsewhere();
    void choosersStartWhereTheUserWasLast();
    void importsWhatThePreviewShows();
    void exportKeepsFoldersOrderAndTimes();
};

void TestBookmarkImport::menu()
{
    MainWindowFixture f;
    QVERIFY(f.open());
    QStringList entries;
    // Separators are recorded as "-" so the expected list shows where they sit among the texts.
    for (QAction* a : f.child<QMenu>("N1")->actions())
        entries << (a->isSeparator() ? QString("-") : a->text());
    QCOMPARE(entries, (QStringList{"查找(&F)…", "导入收藏夹(&I)…", "导出收藏夹(&E)…", "显示网站图标", "-", "退出"}));
    QVERIFY(f.child<QAction>("N2")->isSeparator());
    QStringList bar;
    for (QAction* menu : f.main->menuBar()->actions())
        bar << menu->text();
    QCOMPARE(bar, (QStringList{"文件", "网站库", "帮助", "关于我们"}));
}

void TestBookmarkImport::importsLargeFile()
{
    // Home comes before the fixture, so the import sees an empty home folder with no browser
    // stores. That is why the preview lists none.
    Home home;
    const LargeSample sample = largeSample(2000);
    const QString path = home.write("exported.html", sample.html);
    MainWindowFixture f;
    prepare(f, sample);
    QVERIFY(f.open());

    Preview preview;
    QString chooserTitle;
    int progressMaximum = 0;
    answerChooser(path, &chooserTitle);
    answerImportWindow(&preview);
    // The no-op callback is used only to capture the progress dialog's maximum. It is expected to
    // equal the number of rows to import, not the 2000 entries listed.
    whenProgressPasses(1, [](QProgressDialog*) {}, &progressMaximum);
    QVERIFY(WindowDriving::triggerAction(f.main.get(), "N20"));

    // A successful import raises no message box at all. Its result shows only in the notice
    // checked at the end.
    QCOMPARE(f.messages.texts(), QStringList());
    QCOMPARE(chooserTitle, QString("导入收藏夹"));
    QVERIFY(preview.seen);
    QVERIFY(preview.importIsDefault);
    QVERIFY(preview.stores.isEmpty());
    QCOMPARE(preview.storesNote, QString("本机没有找到浏览器的收藏夹。"));
    QCOMPARE(preview.listedEntries, 2000);
    // The three counts come from the sample: rows to write, duplicates of catalogue or own
    // entries, and invalid entries.
    QCOMPARE(preview.summary, QString("将导入 %1 个，跳过 %2 个重复，%3 个无效")
                                  .arg(sample.rows.size()).arg(sample.duplicates).arg(sample.invalid));
    QCOMPARE(progressMaximum, int(sample.rows.size()));
    QCOMPARE(listRows(f.catalogue), expectedRows(sample));
    verifyUserCounts(f.catalogue, sample);
    // The grid shows the rows just imported together with those listed beforehand.
    QCOMPARE(gridRows(f), int(sample.rows.size() + sample.alreadyListed.size()));
    QCOMPARE(importNotice(f.main.get()), QString("已从收藏夹导入 %1 个网址").arg(sample.rows.size()));
}

void TestBookmarkImport::cancelHalfWay()
{
    Home home;
    const LargeSample sample = largeSample(2000);
    const QString path = home.write("exported.html", sample.html);
    MainWindowFixture f;
    prepare(f, sample);
    QVERIFY(f.open());

    // Cancel is pressed once progress passes 900. The existing comment below allows the entry in
    // progress to finish, so the written count falls in [900, 1000).
    importFile(f, path, pressCancel, 900);
    QCOMPARE(f.messages.messages.size(), 1);
    const QString message = f.messages.texts().first();
    const QRegularExpression report("导入已取消：已写入 (\\d+) 个网址，其余 (\\d+) 个没有导入。");
    const QRegularExpressionMatch m = report.match(message);
    QVERIFY2(m.hasMatch(), qPrintable(message));
    const int written = m.captured(1).toInt();
    QVERIFY2(written >= 900 && written < 1000, qPrintable(message)); // stopped after the current entry
    // Written plus remaining must add up to all rows. For example, 950 written leaves rows.size()
    // - 950 reported as not imported.
    QCOMPARE(written + m.captured(2).toInt(), int(sample.rows.size()));
    // The rows written are exactly the first ones of the file, so the import proceeds in file
    // order and keeps what it wrote before the cancel.
    QCOMPARE(listRows(f.catalogue), expectedRows(sample, written));
    QCOMPARE(gridRows(f), written + int(sample.alreadyListed.size()));
    QCOMPARE(importNotice(f.main.get()), QString("已从收藏夹导入 %1 个网址").arg(written));

    // The same import again adds only the rest.
    const Preview again = importFile(f, path);
    // Rows written by the cancelled run now count as duplicates. With written = 950, the preview
    // offers rows.size() - 950 and skips duplicates + 950.
    QCOMPARE(again.summary, QString("将导入 %1 个，跳过 %2 个重复，%3 个无效")
                                .arg(sample.rows.size() - written).arg(sample.duplicates + written).arg(sample.invalid));
    // Still one message, so the second, complete run adds none. After it, the user counts match a
    // single full import.
    QCOMPARE(f.messages.messages.size(), 1);
    QCOMPARE(listRows(f.catalogue), expectedRows(sample));
    verifyUserCounts(f.catalogue, sample);
}

void TestBookmarkImport::failureHalfWayThenAgain()
{
    Home home;
    const LargeSample sample = largeSample(2000);
    const QString path = home.write("exported.html", sample.html);
    MainWindowFixture f;
    prepare(f, sample);
    // Index 1200 is the 1201st row, which matches the 1-based position expected in the error text.
    const Row& failing = sample.rows.at(1200);
    // The SQLite trigger aborts inserts of this one address only, with its own error text. The
    // import must report that text along with where it stopped.
    f.catalogue.exec(QString("create trigger refuse_one before insert on UsersM when new.UserNetRuL = '%1' "
                             "begin select raise(abort, 'the disk is full'); end").arg(failing.address));
    QVERIFY(f.open());

    importFile(f, path);
    QCOMPARE(f.messages.messages.size(), 1);
    QCOMPARE(f.messages.messages[0].icon, MessageBoxes::Icon::Error);
    const QString message = f.messages.texts().first();
    QVERIFY2(message.contains(QString("导入在第 1201 个收藏“%1”（%2）处失败").arg(failing.name, failing.address)), qPrintable(message));
    QVERIFY2(message.contains("the disk is full"), qPrintable(message));
    QVERIFY2(message.contains(QString("已写入 1200 个网址，其余 %1 个没有导入").arg(sample.rows.size() - 1200)), qPrintable(message));
    // The 1200 rows before the failing one stay written; the failure does not undo them.
    QCOMPARE(listRows(f.catalogue), expectedRows(sample, 1200));
    QCOMPARE(gridRows(f), 1200 + int(sample.alreadyListed.size()));

    // With the trigger gone, the same file imports the rest. The message count staying at 1 shows
    // the retry is silent.
    f.catalogue.exec("drop trigger refuse_one");
    importFile(f, path);
    QCOMPARE(f.messages.messages.size(), 1);
    QCOMPARE(listRows(f.catalogue), expectedRows(sample));
    verifyUserCounts(f.catalogue, sample);
}

void TestBookmarkImport::listsBrowserStores()
{
    Home home;
    home.write(".config/chromium/Default/Bookmarks",
               "{\"roots\": {\"bookmark_bar\": {\"type\": \"folder\", \"name\": \"书签栏\", \"children\": ["
               "{\"type\": \"url\", \"name\": \"新浪\", \"url\": \"http://www.sina.com.cn/\"},"
               "{\"type\": \"folder\", \"name\": \"工作\", \"children\": [{\"type\": \"url\", \"name\": \"\", \"url\": \"www.163.com\"}]},"
               "{\"type\": \"url\", \"name\": \"设置\", \"url\": \"chrome://settings/\"}]}}}");
    MainWindowFixture f;
    const qlonglong sina = f.catalogue.addSite("新浪", "www.sina.com.cn");
    QVERIFY(f.open());

    Preview preview;
    // Here no file chooser is answered. The handler picks the first store in the window's list
    // instead.
    answerImportWindow(&preview, true, [](QDialog* dialog) {
        QCOMPARE(dialog->windowTitle(), QString("导入收藏夹"));
        QVERIFY(WindowDriving::child<QPushButton>(dialog, "chooseFileButton")->text() == QString("选择文件…"));
        WindowDriving::child<QListWidget>(dialog, "storeList")->setCurrentRow(0);
    });
    QVERIFY(WindowDriving::triggerAction(f.main.get(), "N20"));

    QCOMPARE(f.messages.texts(), QStringList());
    QCOMPARE(preview.stores, QStringList{"Chromium — Default（3 个）"});
    QCOMPARE(preview.summary, QString("将导入 2 个，跳过 0 个重复，1 个无效"));
    QCOMPARE(listRows(f.catalogue), (QStringList{"www.163.com | www.163.com | 工作 | 不推荐 |  | 0",
                                                 "新浪 | http://www.sina.com.cn/ |  | 不推荐 |  | 0"}));
    QCOMPARE(f.catalogue.scalar("select UserCount from Net where NetID = ?", {sina}).toInt(), 0); // "www.sina.com.cn" is not an alternate form of ".../"
    QCOMPARE(gridRows(f), 2);
}

void TestBookmarkImport::refusesHostileFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    // Grows the file one link at a time until it reaches at least 50 MiB.
    QByteArray large = netscapeHeader() + "<DL><p>\n";
    while (large.size() < 50 * 1024 * 1024)
        large += "<DT><A HREF=\"http://www.example.cn/a-rather-long-address-to-fill-the-file\">条目</A>\n";
    QTest::newRow("50 MB") << large << "文件太大";
    QByteArray deep = netscapeHeader();
    // Ten thousand nested folders with one link at the bottom, each closed again afterwards.
    for (int i = 0; i < 10000; ++i)
        deep += "<DL><p><DT><H3>层</H3>\n";
    deep += "<DT><A HREF=\"http://deep.cn/\">深</A>";
    for (int i = 0; i < 10000; ++i)
        deep += "</DL><p>\n";
    QTest::newRow("10,000 levels") << deep << "嵌套";
    // A double comma makes this unparseable as JSON. It is still written under an .html name.
    QTest::newRow("malformed") << QByteArray("{\"roots\": {\"other\": {\"children\": [{\"type\": \"url\",, }]}}}") << "JSON 格式错误";
    QByteArray binary(8192, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 131) & 0xff);
    QTest::newRow("binary") << binary << "不是文本文件";
}

void TestBookmarkImport::refusesHostileFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    Home home;
    const QString path = home.write("hostile.html", content);
    MainWindowFixture f;
    // A catalogue site with the deep file's address and one own site. After the refusal, only the
    // own site exists and no UserCount has moved, so nothing was written, not even partly.
    f.catalogue.addSite("新浪", "http://deep.cn/");
    f.addOwnSite("已有", "http://mine.cn/");
    QVERIFY(f.open());

    Preview preview;
    answerChooser(path);
    answerImportWindow(&preview);
    QVERIFY(WindowDriving::triggerAction(f.main.get(), "N20"));

    QCOMPARE(f.messages.messages.size(), 1);
    QCOMPARE(f.messages.messages[0].icon, MessageBoxes::Icon::Error);
    QVERIFY2(f.messages.texts()[0].contains(reason), qPrintable(f.messages.texts()[0]));
    QVERIFY2(f.messages.texts()[0].contains("没有写入任何网址"), qPrintable(f.messages.texts()[0]));
    // Every case is refused before the preview appears.
    QVERIFY(!preview.seen);
    QCOMPARE(listRows(f.catalogue), QStringList{"已有 | http://mine.cn/ |  | 不推荐 |  | 0"});
    QCOMPARE(f.catalogue.scalar("select UserCount from Net").toInt(), 0);
    // The main window stays open after the refusal.
    QVERIFY(f.main->isVisible());
}

void TestBookmarkImport::exportThenImportElsewhere()
{
    Home home;
    MainWindowFixture f;
    // Names and an address holding &, <, > and quotes test escaping on export. The use counts
    // differ, but they are not carried through the file.
    f.addOwnSite("常用 & <站>", "http://www.sina.com.cn/?a=1&b=2", 5);
    f.addOwnSite("网易 \"163\"", "www.163.com", 1);
    f.addOwnSite("文档", "https://doc.qt.io/", 0);
    // This row belongs to another machine. The export message below counts only the three rows of
    // this machine.
    f.addOwnSite("别人的", "http://other.cn/", 0, "OTHER-MACHINE");
    // A "/" in Calling becomes a folder path in the file. Writetime becomes ADD_DATE.
    f.catalogue.exec("update UsersM set Calling = '工作/文档', Writetime = '2024-05-01T08:30:00.000' where UserNetRuL = 'https://doc.qt.io/'");
    f.catalogue.exec("update UsersM set Calling = '门户' where UserNetRuL = 'www.163.com'");
    QVERIFY(f.open());

    QString title;
    QString proposed;
    answerChooser(home.path() + "/velmora-bookmarks.html", &title, &proposed);
    QVERIFY(WindowDriving::triggerAction(f.main.get(), "N21"));
    QCOMPARE(title, QString("导出收藏夹"));
    // With no Documents folder under HOME, the proposed file sits in the home folder.
    QCOMPARE(proposed, QDir(home.path()).filePath("velmora-bookmarks.html"));
    QCOMPARE(f.messages.texts(), QStringList{"已导出 3 个网址到“velmora-bookmarks.html”。"});
    const QString exported = home.path() + "/velmora-bookmarks.html";

    // Python's html.parser reads the same entries, with a browser's address in HREF.
    QProcess python;
    python.start("python3", {QFINDTESTDATA("netscape_entries.py"), exported});
    QVERIFY(python.waitForFinished(60000));
    QCOMPARE(python.exitCode(), 0);
    QStringList parsed;
    for (const QJsonValue& v : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        const QJsonArray e = v.toArray();
        QStringList folders;
        for (const QJsonValue& folder : e.at(3).toArray())
            folders << folder.toString();
        parsed << QStringList{e.at(0).toString(), e.at(1).toString(), e.at(2).toString(), folders.join('/')}.join(" | ");
    }
    QCOMPARE(parsed, (QStringList{"常用 & <站> | http://www.sina.com.cn/?a=1&b=2 |  | ",
                                  "网易 \"163\" | http://www.163.com | www.163.com | 门户",
                                  "文档 | https://doc.qt.io/ |  | 工作/文档"}));
    QFile file(exported);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray html = file.readAll();
    QVERIFY(html.startsWith("<!DOCTYPE NETSCAPE-Bookmark-file-1>"));
    QVERIFY(html.contains("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">"));
    // ADD_DATE is the Writetime taken as local time and given in seconds since the epoch, the same
    // conversion QDateTime uses here.
    QVERIFY(html.contains(QString("ADD_DATE=\"%1\"").arg(QDateTime(QDate(2024, 5, 1), QTime(8, 30)).toSecsSinceEpoch()).toUtf8()));

    // Imported on another machine, the file gives the same list.
    MainWindowFixture other;
    QVERIFY(other.open());
    importFile(other, exported);
    QCOMPARE(other.messages.texts(), QStringList());
    QStringList before;
    for (const QString& row : listRows(f.catalogue))
        before << row.section(" | ", 0, 2);
    QStringList after;
    for (const QString& row : listRows(other.catalogue))
        after << row.section(" | ", 0, 2);
    QCOMPARE(after, before);
}

// Both choosers start in the documents folder (the home folder when there is
// none), then in the folder of the file last chosen, and name their file
// types in Chinese alone.
void TestBookmarkImport::choosersStartWhereTheUserWasLast()
{
    Home home;
    // The remembered folder outlives any one chooser. It is reset here, before the fourth and
    // fifth calls, and at the end, so each case starts from a known state.
    BookmarkFileChooser::forgetLastFolder();
    struct Seen
    {
        QString folder;
        QStringList types;
    };
    // Registers a handler for the modal chooser that records its start folder and file-type names,
    // types the answer and presses Return. seen is shared so the handler's copy and this call see
    // the same record. The result pairs the chosen path with a copy of it.
    const auto choose = [](bool forImport, const QString& answer) {
        auto seen = std::make_shared<Seen>();
        whenModal<QFileDialog>("BookmarkFileChooser", [=](QFileDialog* chooser) {
            seen->folder = QDir(chooser->directory()).absolutePath();
            auto* types = WindowDriving::child<QComboBox>(chooser, "fileTypeCombo");
            for (int i = 0; i < types->count(); ++i)
                seen->types << types->itemText(i);
            auto* edit = WindowDriving::child<QLineEdit>(chooser, "fileNameEdit");
            edit->setText(answer);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        const QString chosen = forImport ? BookmarkFileChooser::openFile(nullptr, "导入收藏夹")
                                         : BookmarkFileChooser::saveFile(nullptr, "导出收藏夹", "velmora-bookmarks.html");
        return std::make_pair(chosen, *seen);
    };

    // No documents folder: the home folder.
    const auto first = choose(true, home.write("old/a.html", "<DL></DL>"));
    QCOMPARE(first.second.folder, QDir(home.path()).absolutePath());
    QCOMPARE(first.second.types, (QStringList{"收藏夹文件", "所有文件"}));
    QCOMPARE(first.first, QDir(home.path()).filePath("old/a.html"));

    // The export starts where the import's file was.
    const auto second = choose(false, QDir(home.path()).filePath("old/b.html"));
    QCOMPARE(second.second.folder, QDir(home.path()).filePath("old"));
    // The save chooser offers different file types from the open chooser.
    QCOMPARE(second.second.types, (QStringList{"收藏夹 HTML 文件", "XBEL 文件"}));

    // A fresh run with a documents folder starts there, for either command.
    QVERIFY(QDir(home.path()).mkpath("Documents"));
    BookmarkFileChooser::forgetLastFolder();
    const auto third = choose(false, QDir(home.path()).filePath("Documents/c.html"));
    QCOMPARE(third.second.folder, QDir(home.path()).filePath("Documents"));
    // Cleared again so the import starts fresh, not from the folder the export just remembered.
    BookmarkFileChooser::forgetLastFolder();
    home.write("Documents/d.html", "<DL></DL>");
    const auto fourth = choose(true, QDir(home.path()).filePath("Documents/d.html"));
    QCOMPARE(fourth.second.folder, QDir(home.path()).filePath("Documents"));

    // A folder that has gone since is not offered.
    home.write("gone/e.html", "<DL></DL>");
    QCOMPARE(choose(true, QDir(home.path()).filePath("gone/e.html")).first, QDir(home.path()).filePath("gone/e.html"));
    QVERIFY(QDir(QDir(home.path()).filePath("gone")).removeRecursively());
    const auto fifth = choose(false, QDir(home.path()).filePath("f.html"));
    QCOMPARE(fifth.second.folder, QDir(home.path()).filePath("Documents"));
    // Left cleared so that no later test inherits a remembered folder.
    BookmarkFileChooser::forgetLastFolder();
}

// What the preview lists as imported is exactly what is written
// (BookmarkSamples::legacyFile).
void TestBookmarkImport::importsWhatThePreviewShows()
{
    Home home;
    const LegacySample sample = legacyFile();
    const QString path = home.write("gb2312.html", sample.file);
    MainWindowFixture f;
    // Sites listed beforehand, which the preview should treat as already present.
    for (const auto& [name, address] : sample.listed)
        f.addOwnSite(name, address);
    QVERIFY(f.open());

    const Preview preview = importFile(f, path);
    QCOMPARE(f.messages.texts(), QStringList());
    // Summary, notes and per-entry actions must match the sample exactly. The rows written must
    // then match the sample's own expected rows.
    QCOMPARE(preview.summary, sample.summary);
    QCOMPARE(preview.notes, sample.notes);
    QCOMPARE(preview.actions, sample.actions);
    QCOMPARE(listRows(f.catalogue), sample.rows());
}

// The export lists the sites in the order of the main window's list, with
// each row's own time, and a "/" inside a folder's name stays inside it,
// through the file and back.
void TestBookmarkImport::exportKeepsFoldersOrderAndTimes()
{
    Home home;
    MainWindowFixture f;
    f.addOwnSite("第一", "http://first.cn/", 5);
    f.addOwnSite("第二", "http://second.cn/", 0);
    f.addOwnSite("第三", "http://third.cn/", 9);
    // The character built from the code point is written into the first folder's name. It comes
    // out of the file as a "/" inside that name, while the plain "/" splits folders.
    f.catalogue.exec(QString("update UsersM set Calling = 'A%1B 测试/内', Writetime = '2023-02-03T04:05:06.000' "
                             "where UserNetRuL = 'http://second.cn/'").arg(QChar(0x2215)));
    // A second Writetime format, with a space and no milliseconds, must also give its ADD_DATE.
    f.catalogue.exec("update UsersM set Writetime = '2021-07-08 09:10:11' where UserNetRuL = 'http://third.cn/'");
    QVERIFY(f.open());
    // Visits counted elsewhere after the list was shown (第二 now used most),
    // then a site typed in: the list is read again and keeps the rows where
    // they were shown, so its order is no longer the order of use.
    for (int visit = 0; visit < 10; ++visit)
        f.catalogue.exec("update UsersM set UseCount = UseCount + 1 where UserNetRuL = 'http://second.cn/'");
    f.child<QLineEdit>("Edit1")->setText("第四");
    f.child<QLineEdit>("Edit2")->setText("http://fourth.cn/");
    // Typing a fourth site and pressing Return adds it and reads the list again.
    QTest::keyClick(f.child<QLineEdit>("Edit3"), Qt::Key_Return);
    QStringList shown;
    auto* grid = f.child<QTableView>("DBGrid1");
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        shown << grid->model()->index(r, 0).data().toString();

    const QString exported = home.path() + "/order.html";
    answerChooser(exported);
    QVERIFY(WindowDriving::triggerAction(f.main.get(), "N21"));
    QCOMPARE(f.messages.texts(), QStringList{"已导出 4 个网址到“order.html”。"});

    QProcess python;
    python.start("python3", {QFINDTESTDATA("netscape_entries.py"), exported});
    QVERIFY(python.waitForFinished(60000));
    QCOMPARE(python.exitCode(), 0);
    QStringList names;
    QStringList folders;
    for (const QJsonValue& v : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        names << v.toArray().at(0).toString();
        QStringList path;
        for (const QJsonValue& folder : v.toArray().at(3).toArray())
            path << folder.toString();
        // Joined with " › " rather than "/", so a "/" inside a folder name stays distinguishable
        // from the folder separator.
        folders << path.join(" › ");
    }
    // The list's order, which is not the order of use.
    QCOMPARE(shown.size(), 4);
    // Guards the test itself: if the shown list happened to be in order of use, matching it would
    // prove nothing about keeping the list's order.
    QVERIFY2(shown != (QStringList{"第二", "第三", "第一", "第四"}), qPrintable(shown.join(',')));
    QCOMPARE(names, shown);
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(folders.at(i), names.at(i) == "第二" ? QString("A/B 测试 › 内") : QString());
    QFile file(exported);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray html = file.readAll();
    // Computes the expected ADD_DATE the same way as exportThenImportElsewhere, from local date
    // and time.
    const auto addDate = [](QDate d, QTime t) { return QString("ADD_DATE=\"%1\"").arg(QDateTime(d, t).toSecsSinceEpoch()).toUtf8(); };
    QVERIFY2(html.contains(addDate({2023, 2, 3}, {4, 5, 6})), html.constData());
    QVERIFY2(html.contains(addDate({2021, 7, 8}, {9, 10, 11})), html.constData());

    MainWindowFixture other;
    QVERIFY(other.open());
    importFile(other, exported);
    QCOMPARE(other.messages.texts(), QStringList());
    // On import, the two folders are joined back into the Calling text originally stored. The
    // listed-only sites come back with no Calling.
    QCOMPARE(listRows(other.catalogue),
             (QStringList{"第一 | http://first.cn/ |  | 不推荐 |  | 0",
                          "第三 | http://third.cn/ |  | 不推荐 |  | 0",
                          QString("第二 | http://second.cn/ | A%1B 测试/内 | 不推荐 |  | 0").arg(QChar(0x2215)),
                          "第四 | http://fourth.cn/ |  | 不推荐 |  | 0"}));
}

QTEST_MAIN(TestBookmarkImport)
#include "test_bookmark_import.moc"
