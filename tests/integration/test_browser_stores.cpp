// The bookmark stores that Firefox ESR and Chromium wrote themselves
// (tests/bookmarks/browsers/stores: places.sqlite, Firefox's exported
// bookmarks.html, Chromium's Bookmarks) imported through the real main
// window on the server this run names: SQLite (VELMORA_TEST_SQLITE), the
// SQL Server test server (VELMORA_TEST_SQLSERVER_DIR) or PostgreSQL. Each
// store of 321 entries, with page titles over the name column, Chinese and
// emoji, nested folders, "A/B 测试" and two sibling folders of one name,
// imports as its preview says; what is written is checked against the
// store as Python's own readers see it (store_entries.py); then the other
// stores and the source file they were made from add nothing, although
// each browser wrote the addresses in its own form.
#include "IntegrationSupport.h"
#include "ServerUnderTest.h"

#include "ColumnWidths.h"
#include "ImportDriving.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace Integration;
using namespace ImportDriving;

namespace {

const QString kMachine = QStringLiteral("TEST-DRIVE-0001");
const QString kStores = QStringLiteral(VELMORA_BROWSER_STORES "/stores/");

std::unique_ptr<CatalogueFixture> catalogueUnderTest()
{
    if (!qEnvironmentVariableIsEmpty("VELMORA_TEST_SQLITE"))
        return std::make_unique<SqliteCatalogue>();
    return ServerUnderTest::catalogue();
}

// A home folder of the test's own holding the one store, where the browser
// keeps it (an HTML file: in the home folder itself, no browser store).
struct Home
{
    explicit Home(const QString& store) : previous(qgetenv("HOME"))
    {
        qputenv("HOME", folder.path().toUtf8());
        if (store.endsWith(".sqlite")) {
            put(".mozilla/firefox/profiles.ini", "[Profile0]\nName=default-esr\nIsRelative=1\nPath=test.default-esr\n");
            copy(store, ".mozilla/firefox/test.default-esr/places.sqlite");
        } else if (store.endsWith(".json")) {
            copy(store, ".config/chromium/Default/Bookmarks");
        } else {
            copy(store, store);
        }
    }
    ~Home() { qputenv("HOME", previous); }

    void put(const QString& name, const QByteArray& content)
    {
        const QString path = folder.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
    }

    void copy(const QString& store, const QString& name)
    {
        const QString path = folder.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!QFile::copy(kStores + store, path))
            qFatal("cannot copy %s to %s", qPrintable(store), qPrintable(path));
    }

    QTemporaryDir folder;
    QByteArray previous;
};

// "导入收藏夹…" on the store: a browser's store chosen in the import
// window's list, a file through the file chooser.
Preview importStore(Window& w, const QString& store)
{
    Home home(store);
    Preview preview;
    if (store.endsWith(".html")) {
        answerChooser(home.folder.filePath(store));
        answerImportWindow(&preview);
    } else {
        answerImportWindow(&preview, true, [](QDialog* dialog) {
            auto* stores = WindowDriving::child<QListWidget>(dialog, "storeList");
            QCOMPARE(stores->count(), 1);
            stores->setCurrentRow(0);
        });
    }
    w.child<QAction>("N20")->trigger();
    cancelPending();
    return preview;
}

// The store's entries as Python reads them: title, address, trade.
QList<QStringList> storeEntries(const QString& store)
{
    QProcess python;
    python.start("python3", {VELMORA_BROWSER_STORES "/store_entries.py", kStores + store});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        qFatal("store_entries.py: %s", python.readAllStandardError().constData());
    QList<QStringList> entries;
    for (const QJsonValue& e : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        const QJsonArray a = e.toArray();
        entries << QStringList{a[0].toString().trimmed(), a[1].toString().trimmed(), a[2].toString()};
    }
    return entries;
}

// The machine's list: address -> (name, trade).
QMap<QString, QStringList> listRows(CatalogueFixture& catalogue)
{
    QMap<QString, QStringList> rows;
    for (const QVariantList& r : catalogue.rows("select UserNetRuL, UserNetName, Calling from UsersM where UserID = ?", {kMachine}))
        rows.insert(r[0].toString(), {r[1].toString(), r[2].toString()});
    return rows;
}

// A name over the column is cut at a whole character: a prefix of the
// title, within the width, not before a low surrogate or a combining mark.
bool shortenedWell(const QString& title, const QString& name)
{
    if (!title.startsWith(name) || name.size() > ColumnWidths::kUserNetName || name.size() < ColumnWidths::kUserNetName - 10)
        return false;
    const QChar next = title.at(name.size());
    return !next.isLowSurrogate() && next.category() != QChar::Mark_NonSpacing;
}

const QStringList& allStores()
{
    static const QStringList stores{"firefox-places.sqlite", "chromium-Bookmarks.json", "firefox-bookmarks.html"};
    return stores;
}

} // namespace

class TestBrowserStores : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { cancelPending(); }
    void importsStore_data();
    void importsStore();
};

void TestBrowserStores::initTestCase()
{
    const QString missing = qEnvironmentVariableIsEmpty("VELMORA_TEST_SQLITE") ? ServerUnderTest::missingServerReason() : QString();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
}

void TestBrowserStores::importsStore_data()
{
    QTest::addColumn<QString>("store");
    for (const QString& store : allStores())
        QTest::newRow(qPrintable(store)) << store;
}

void TestBrowserStores::importsStore()
{
    QFETCH(QString, store);
    const QList<QStringList> entries = storeEntries(store);
    QCOMPARE(entries.size(), 321);
    int refused = 0;
    int invalid = 0;
    int shortened = 0;
    for (const QStringList& e : entries) {
        if (!e[1].startsWith("http"))
            ++invalid;
        else if (e[1].size() > ColumnWidths::kUserNetRuL)
            ++refused, ++invalid;
        else if (e[0].size() > ColumnWidths::kUserNetName)
            ++shortened;
    }
    const int written = int(entries.size()) - invalid;

    auto catalogue = catalogueUnderTest();
    Window w(catalogue->settings());
    QCOMPARE(w.messages.texts(), QStringList());
    const Preview preview = importStore(w, store);
    QCOMPARE(w.messages.texts(), QStringList());
    QVERIFY(preview.seen);
    QCOMPARE(preview.listedEntries, int(entries.size()));
    QCOMPARE(preview.summary, QString("将导入 %1 个，跳过 0 个重复，%2 个无效").arg(written).arg(invalid));
    QCOMPARE(preview.notes, QString("%1 个名称超过 100 个字符，将截短后导入。\n"
                                    "%2 个收藏的网址或文件夹路径太长，无法保存，不导入。").arg(shortened).arg(refused));
    QCOMPARE(importNotice(w.main.get()), QString("已从收藏夹导入 %1 个网址").arg(written));

    const QMap<QString, QStringList> rows = listRows(*catalogue);
    QCOMPARE(rows.size(), written);
    int cut = 0;
    for (const QStringList& e : entries) {
        if (!e[1].startsWith("http") || e[1].size() > ColumnWidths::kUserNetRuL) {
            QVERIFY2(!rows.contains(e[1]), qPrintable(e[1]));
            continue;
        }
        QVERIFY2(rows.contains(e[1]), qPrintable(e[1]));
        const QStringList row = rows.value(e[1]);
        QCOMPARE(row[1], e[2]);
        if (e[0].size() <= ColumnWidths::kUserNetName) {
            QCOMPARE(row[0], e[0]);
        } else {
            QVERIFY2(shortenedWell(e[0], row[0]), qPrintable(row[0]));
            ++cut;
        }
    }
    QCOMPARE(cut, shortened);
    QCOMPARE(rows.value("http://cut-emoji.example.cn/").value(0), QString(99, QChar(0x957F)));
    QCOMPARE(rows.value("http://combining.example.cn/").value(0), QString("e\u0301").repeated(50));
    QStringList trades;
    for (const QStringList& row : rows)
        if (!trades.contains(row[1]))
            trades << row[1];
    for (const QString& trade : {"A∕B 测试", "重名", "重名（2）", "深/更深/最深 🌲", "第6组 房产/科技子目录2"})
        QVERIFY2(trades.contains(trade), qPrintable(trades.join(", ")));
    qInfo("%s: read %d, written %d, shortened %d, refused %d (too long), %d invalid in all",
          qPrintable(store), int(entries.size()), written, shortened, refused, invalid);

    // The same bookmarks again, as this browser, the other one and the
    // source file write them: nothing new.
    for (const QString& other : allStores() + QStringList{"source.html"}) {
        const Preview again = importStore(w, other);
        QCOMPARE(w.messages.texts(), QStringList());
        QCOMPARE(again.summary, QString("将导入 0 个，跳过 %1 个重复，%2 个无效").arg(written).arg(invalid));
    }
    QCOMPARE(listRows(*catalogue), rows);
}

QTEST_MAIN(TestBrowserStores)
#include "test_browser_stores.moc"
