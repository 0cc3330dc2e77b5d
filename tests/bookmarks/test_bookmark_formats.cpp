// The bookmark library on files the tests make: the readers of the three
// file formats and of Firefox's store, the import plan's rules, the writers
// read back by the same reader and by Python's html.parser, the browser
// stores found under a home folder, and hostile files.
#include "BookmarkSamples.h"

#include "BookmarkFile.h"
#include "BrowserStores.h"
#include "ChromiumJson.h"
#include "Failure.h"
#include "FirefoxPlaces.h"
#include "ImportPlan.h"
#include "NetscapeHtml.h"
#include "Xbel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

using namespace BookmarkSamples;

namespace {

// An entry as "folder/folder|name|address".
QStringList described(const Bookmarks& bookmarks)
{
    QStringList lines;
    for (const Bookmark& b : bookmarks)
        lines << b.folders.join('/') + '|' + b.title + '|' + b.address;
    return lines;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QByteArray chromiumFile()
{
    return "{\n"
           "  \"checksum\": \"0\", \"version\": 1,\n"
           "  \"roots\": {\n"
           "    \"bookmark_bar\": {\"type\": \"folder\", \"name\": \"书签栏\", \"children\": [\n"
           "      {\"type\": \"url\", \"name\": \"新浪\", \"url\": \"http://www.sina.com.cn/\", \"date_added\": \"13300000000000000\"},\n"
           "      {\"type\": \"folder\", \"name\": \"工作\", \"children\": [\n"
           "        {\"type\": \"folder\", \"name\": \"文档\", \"children\": [\n"
           "          {\"type\": \"url\", \"name\": \"Qt \\\"文档\\\"\", \"url\": \"https://doc.qt.io/\"}]}]}]},\n"
           "    \"other\": {\"type\": \"folder\", \"name\": \"其他书签\", \"children\": [\n"
           "      {\"type\": \"url\", \"name\": \"扩展\", \"url\": \"chrome://extensions/\"},\n"
           "      {\"type\": \"url\", \"name\": \"网易\", \"url\": \"www.163.com\"}]},\n"
           "    \"synced\": {\"type\": \"folder\", \"name\": \"移动设备书签\", \"children\": [\n"
           "      {\"type\": \"folder\", \"name\": \"手机\", \"children\": [\n"
           "        {\"type\": \"url\", \"name\": \"\", \"url\": \"https://m.baidu.com/\"}]}]}\n"
           "  }\n"
           "}\n";
}

// A places.sqlite in Firefox's shape: the places roots, folders, separators,
// a tag folder with its entries, a place: query. Its last bookmark is only
// in the write-ahead log while the returned connection stays open.
QString makePlaces(const QString& path, const QString& connectionName)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connectionName);
    db.setDatabaseName(path);
    if (!db.open())
        qFatal("places: %s", qPrintable(db.lastError().text()));
    QSqlQuery q(db);
    const QStringList statements{
        "pragma journal_mode=wal",
        "create table moz_places (id integer primary key, url text, title text)",
        "create table moz_bookmarks (id integer primary key, type integer, fk integer, parent integer, "
        "position integer, title text, dateAdded integer, lastModified integer, guid text)",
        "insert into moz_places values (1, 'http://www.sina.com.cn/', 'Sina'), (2, 'https://doc.qt.io/', 'Qt'), "
        "(3, 'place:sort=8&maxResults=10', 'Recent'), (4, 'ftp://ftp.gnu.org/', 'GNU'), (5, 'http://www.163.com/', '163'), "
        "(6, 'http://late.example.cn/', 'late')",
        "insert into moz_bookmarks values "
        "(1, 2, null, 0, 0, '', 0, 0, 'root________'),"
        "(2, 2, null, 1, 0, '菜单', 0, 0, 'menu________'),"
        "(3, 2, null, 1, 1, '工具栏', 0, 0, 'toolbar_____'),"
        "(4, 2, null, 1, 2, '标签', 0, 0, 'tags________'),"
        "(5, 2, null, 1, 3, '其他书签', 0, 0, 'unfiled_____'),"
        "(10, 1, 1, 3, 0, '新浪', 1700000000000000, 0, 'a1'),"
        "(11, 3, null, 3, 1, null, 0, 0, 'sep1'),"
        "(12, 2, null, 2, 0, '工作', 0, 0, 'f1'),"
        "(13, 2, null, 12, 0, '文档', 0, 0, 'f2'),"
        "(14, 1, 2, 13, 0, 'Qt 文档', 0, 0, 'a2'),"
        "(15, 1, 3, 2, 1, '最近', 0, 0, 'a3'),"
        "(16, 2, null, 4, 0, 'gnu', 0, 0, 't1'),"
        "(17, 1, 4, 16, 0, null, 0, 0, 't2'),"
        "(18, 1, 4, 5, 0, 'GNU', 0, 0, 'a4'),"
        "(19, 1, 5, 12, 1, '网易', 0, 0, 'a5')",
        "pragma wal_checkpoint(truncate)",
        "pragma wal_autocheckpoint=0",
        "insert into moz_bookmarks values (20, 1, 6, 5, 1, '最后加的', 0, 0, 'a6')",
    };
    for (const QString& s : statements)
        if (!q.exec(s))
            qFatal("places: %s: %s", qPrintable(s), qPrintable(q.lastError().text()));
    return path;
}

QByteArray nested(int levels, const QByteArray& open, const QByteArray& close, const QByteArray& middle)
{
    QByteArray out;
    out.reserve(levels * (open.size() + close.size()) + middle.size());
    for (int i = 0; i < levels; ++i)
        out += open;
    out += middle;
    for (int i = 0; i < levels; ++i)
        out += close;
    return out;
}

} // namespace

class TestBookmarkFormats : public QObject
{
    Q_OBJECT

private slots:
    void readsFiles_data();
    void readsFiles();
    void readsFirefoxStore();
    void planSortsEntries_data();
    void planSortsEntries();
    void addressRules_data();
    void addressRules();
    void roundTrip_data();
    void roundTrip();
    void htmlReadByAnotherParser();
    void findsBrowserStores();
    void refusesHostileFiles_data();
    void refusesHostileFiles();
};

void TestBookmarkFormats::readsFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("netscape: nested folders, escaped and Chinese names")
        << netscapeFile("<DT><A HREF=\"http://www.sina.com.cn/\" ADD_DATE=\"1\">新浪 &amp; &lt;首页&gt; &quot;新闻&quot;</A>\n"
                        "<DT><H3 ADD_DATE=\"1\">工作</H3>\n<DL><p>\n"
                        "  <DT><A HREF=\"https://a.cn/?x=1&amp;y=2\">A&#39;s</A>\n"
                        "  <DT><H3>文档</H3>\n  <DL><p>\n    <DT><A HREF=\"http://doc.cn/\">文档站</A>\n  </DL><p>\n"
                        "  <DT><A HREF=\"http://b.cn/\">B</A>\n"
                        "</DL><p>\n"
                        "<DT><A HREF=\"http://top.cn/\">回到顶层</A>\n")
        << QStringList{"|新浪 & <首页> \"新闻\"|http://www.sina.com.cn/", "工作|A's|https://a.cn/?x=1&y=2",
                       "工作/文档|文档站|http://doc.cn/", "工作|B|http://b.cn/", "|回到顶层|http://top.cn/"};

    QTest::newRow("netscape: toolbar and unfiled folders are browser places, descriptions between")
        << netscapeFile("<DT><H3 PERSONAL_TOOLBAR_FOLDER=\"true\">书签栏</H3>\n<DL><p>\n"
                        "  <DT><A HREF=\"http://bar.cn/\">栏</A>\n<DD>说明\n"
                        "  <DT><H3>带说明的文件夹</H3>\n  <DD>文件夹的说明\n  <DL><p>\n    <DT><A HREF=\"http://in.cn/\">里面</A>\n  </DL><p>\n"
                        "</DL><p>\n"
                        "<DT><H3 UNFILED_BOOKMARKS_FOLDER=\"true\">其他书签</H3>\n<DL><p>\n  <DT><A HREF=\"http://o.cn/\">其他</A>\n</DL><p>\n")
        << QStringList{"|栏|http://bar.cn/", "带说明的文件夹|里面|http://in.cn/", "|其他|http://o.cn/"};

    QTest::newRow("netscape: missing HREF, javascript: and place: entries are read as they are")
        << netscapeFile("<DT><A ADD_DATE=\"1\">没有地址</A>\n"
                        "<DT><A HREF=\"javascript:alert(1)\">脚本</A>\n"
                        "<DT><A HREF=\"place:sort=8\">最近</A>\n")
        << QStringList{"|没有地址|", "|脚本|javascript:alert(1)", "|最近|place:sort=8"};

    {
        QStringEncoder gbk("GBK");
        QVERIFY(gbk.isValid());
        const QByteArray body = gbk.encode(QStringLiteral("<DL><p>\n<DT><H3>中文文件夹</H3>\n<DL><p>\n"
                                                          "<DT><A HREF=\"http://www.baidu.com/\">百度一下，你就知道</A>\n"
                                                          "</DL><p>\n</DL><p>\n"));
        QTest::newRow("netscape: GBK, as its META declares")
            << netscapeHeader("GBK") + body << QStringList{"中文文件夹|百度一下，你就知道|http://www.baidu.com/"};
    }

    QTest::newRow("netscape: byte-order mark, no DOCTYPE")
        << QByteArray("\xEF\xBB\xBF<DL><p><DT><A HREF=\"http://bom.cn/\">有 BOM</A></DL>")
        << QStringList{"|有 BOM|http://bom.cn/"};

    QTest::newRow("xbel: nested folders, separators, escaped names")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE xbel PUBLIC \"+//IDN python.org//DTD XML Bookmark Exchange Language 1.0//EN//XML\" "
                      "\"http://pyxml.sourceforge.net/topics/dtds/xbel-1.0.dtd\">\n"
                      "<xbel version=\"1.0\">\n"
                      "  <bookmark href=\"http://www.sina.com.cn/\"><title>新浪 &amp; &lt;首页&gt;</title></bookmark>\n"
                      "  <separator/>\n"
                      "  <folder folded=\"no\"><title>工作</title>\n"
                      "    <folder><title>文档</title>\n"
                      "      <bookmark href=\"https://doc.qt.io/?a=1&amp;b=2\"><title>Qt</title><desc>说明</desc></bookmark>\n"
                      "    </folder>\n"
                      "    <bookmark href=\"http://b.cn/\"><title>B</title></bookmark>\n"
                      "  </folder>\n"
                      "</xbel>\n")
        << QStringList{"|新浪 & <首页>|http://www.sina.com.cn/", "工作/文档|Qt|https://doc.qt.io/?a=1&b=2", "工作|B|http://b.cn/"};

    QTest::newRow("chromium json: bookmark_bar, other and synced roots")
        << chromiumFile()
        << QStringList{"|新浪|http://www.sina.com.cn/", "工作/文档|Qt \"文档\"|https://doc.qt.io/",
                       "|扩展|chrome://extensions/", "|网易|www.163.com", "手机||https://m.baidu.com/"};
}

void TestBookmarkFormats::readsFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QString path = writeFile(dir, "bookmarks", content);
    QCOMPARE(described(BookmarkFile::read(path)), expected);
}

void TestBookmarkFormats::readsFirefoxStore()
{
    QTemporaryDir dir;
    const QString path = makePlaces(dir.filePath("places.sqlite"), "firefox-writer");
    QVERIFY(QFileInfo::exists(path + "-wal"));
    const Bookmarks read = FirefoxPlaces::read(path);
    QSqlDatabase::removeDatabase("firefox-writer");
    QCOMPARE(described(read),
             (QStringList{"工作/文档|Qt 文档|https://doc.qt.io/", "工作|网易|http://www.163.com/", "|最近|place:sort=8&maxResults=10",
                          "|新浪|http://www.sina.com.cn/", "|GNU|ftp://ftp.gnu.org/", "|最后加的|http://late.example.cn/"}));
    QCOMPARE(read.at(3).added, QDateTime::fromSecsSinceEpoch(1700000000));
}

void TestBookmarkFormats::planSortsEntries_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("fates");
    QTest::addColumn<QString>("summary");

    QTest::newRow("duplicates of the list and of the same import, trimmed")
        << QStringList{" http://a.cn ", "http://a.cn", "http://b.cn", "http://A.cn", "www.b.cn"}
        << QStringList{"http://b.cn"}
        << QStringList{"导入", "重复", "已在列表中", "导入", "导入"}
        << "将导入 3 个，跳过 2 个重复，0 个无效";
    QTest::newRow("control characters: in an address invalid, in a name spaces")
        << QStringList{"http://a.cn/\n", "http://a.cn/\x01x", QString("http://b.cn/") + QChar(0) + "x"}
        << QStringList{}
        << QStringList{"导入", "不支持的网址", "不支持的网址"}
        << "将导入 1 个，跳过 0 个重复，2 个无效";
    QTest::newRow("invalid entries are not duplicates")
        << QStringList{"", "javascript:void(0)", "javascript:void(0)", "place:x", "http://ok.cn/"}
        << QStringList{}
        << QStringList{"没有网址", "不支持的网址", "不支持的网址", "不支持的网址", "导入"}
        << "将导入 1 个，跳过 0 个重复，4 个无效";
}

void TestBookmarkFormats::planSortsEntries()
{
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, fates);
    QFETCH(QString, summary);
    Bookmarks bookmarks;
    for (const QString& a : addresses)
        bookmarks << Bookmark{QString("  名") + QChar(0) + "字\n ", a, {" 工作 ", "", "文档"}, {}};
    bookmarks[0].title = " \t";
    const ImportPlan plan(bookmarks, QSet<QString>(listed.begin(), listed.end()));
    QStringList got;
    for (const ImportEntry& e : plan.entries())
        got << ImportPlan::fateText(e.fate);
    QCOMPARE(got, fates);
    // A bookmark without a name takes its address as name.
    QCOMPARE(plan.entries().first().name, addresses.first().trimmed());
    QCOMPARE(plan.entries().last().name, QString("名 字"));
    QCOMPARE(plan.entries().last().trade, QString("工作/文档"));
    QCOMPARE(plan.summary(), summary);
}

void TestBookmarkFormats::addressRules_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("taken");
    const QList<std::pair<const char*, bool>> cases{
        {"http://www.sina.com.cn/", true}, {"https://doc.qt.io/a?b#c", true}, {"HTTPS://A.CN/", true},
        {"ftp://ftp.gnu.org/", true}, {"www.163.com", true}, {"news.163.com/world?x=1", true},
        {"www.x.cn:8080/a", true}, {"中文.中国", true},
        {"javascript:alert(1)", false}, {"data:text/html,hi", false}, {"file:///etc/passwd", false},
        {"place:sort=8", false}, {"chrome://extensions/", false}, {"about:config", false},
        {"edge://settings", false}, {"moz-extension://x/", false}, {"http:", false}, {"http://", false},
        {"localhost", false}, {"just words", false}, {"mailto:a@b.cn", false}};
    for (const auto& [address, taken] : cases)
        QTest::newRow(address) << QString::fromUtf8(address) << taken;
}

void TestBookmarkFormats::addressRules()
{
    QFETCH(QString, address);
    QFETCH(bool, taken);
    QCOMPARE(ImportPlan::isSupportedAddress(address), taken);
}

void TestBookmarkFormats::roundTrip_data()
{
    QTest::addColumn<bool>("xbel");
    QTest::newRow("netscape html") << false;
    QTest::newRow("xbel") << true;
}

void TestBookmarkFormats::roundTrip()
{
    QFETCH(bool, xbel);
    const Bookmarks written{
        {"新浪 & <首页> \"新闻\" 'x'", "http://www.sina.com.cn/?a=1&b=<2>", {}, QDateTime::fromSecsSinceEpoch(1600000000)},
        {"文档", "www.qt.io", {"工作", "文档"}, {}},
        {"网易", "163.com", {"工作"}, {}},
        {"回顶层", "https://top.cn/", {}, {}},
        {"", "ftp://ftp.gnu.org/", {"生活"}, {}},
    };
    QTemporaryDir dir;
    const QString path = writeFile(dir, xbel ? "export.xbel" : "export.html", xbel ? Xbel::write(written) : NetscapeHtml::write(written));
    const Bookmarks read = BookmarkFile::read(path);
    // Grouped by folder, each folder where its first entry was.
    QCOMPARE(described(read), (QStringList{"|新浪 & <首页> \"新闻\" 'x'|http://www.sina.com.cn/?a=1&b=<2>", "工作/文档|文档|www.qt.io",
                                           "工作|网易|163.com", "|回顶层|https://top.cn/", "生活||ftp://ftp.gnu.org/"}));
    QCOMPARE(read.first().added, QDateTime::fromSecsSinceEpoch(1600000000));
}

void TestBookmarkFormats::htmlReadByAnotherParser()
{
    const LargeSample sample = largeSample(200);
    QTemporaryDir dir;
    const Bookmarks source = BookmarkFile::read(writeFile(dir, "source.html", sample.html));
    Bookmarks withBare = source;
    withBare << Bookmark{"裸地址 & <x>", "www.bare.cn", {"其他"}, QDateTime::fromSecsSinceEpoch(1700000000)};
    const QString path = writeFile(dir, "export.html", NetscapeHtml::write(withBare));

    QProcess python;
    python.start("python3", {QFINDTESTDATA("netscape_entries.py"), path});
    QVERIFY(python.waitForFinished(60000));
    QCOMPARE(python.exitCode(), 0);
    const QJsonArray parsed = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    QStringList byPython;
    for (const QJsonValue& v : parsed) {
        const QJsonArray e = v.toArray();
        QStringList folders;
        for (const QJsonValue& f : e.at(3).toArray())
            folders << f.toString();
        // A browser takes HREF; the address as the list holds it is kept beside it.
        const QString address = e.at(2).isNull() ? e.at(1).toString() : e.at(2).toString();
        if (!e.at(2).isNull())
            QCOMPARE(e.at(1).toString(), "http://" + address);
        byPython << folders.join('/') + '|' + e.at(0).toString() + '|' + address;
    }
    const QStringList ours = described(BookmarkFile::read(path));
    QCOMPARE(ours.size(), 201);
    QCOMPARE(byPython, ours);
    QCOMPARE(ours.last(), QString("其他|裸地址 & <x>|www.bare.cn"));
}

void TestBookmarkFormats::findsBrowserStores()
{
    QTemporaryDir home;
    QCOMPARE(BrowserStores::find(home.path()).size(), 0);

    QDir(home.path()).mkpath(".mozilla/firefox/abcd.default-release");
    writeFile(home, ".mozilla/firefox/profiles.ini",
              "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default-release\nIsRelative=1\n"
              "Path=abcd.default-release\nDefault=1\n\n[Profile1]\nName=gone\nIsRelative=1\nPath=missing\n");
    makePlaces(home.filePath(".mozilla/firefox/abcd.default-release/places.sqlite"), "firefox-store");
    QDir(home.path()).mkpath(".config/chromium/Default");
    QDir(home.path()).mkpath(".config/chromium/Profile 1");
    QDir(home.path()).mkpath(".config/chromium/Profile 2");
    writeFile(home, ".config/chromium/Default/Bookmarks", chromiumFile());
    writeFile(home, ".config/chromium/Profile 1/Bookmarks", "{\"roots\": {\"other\": {\"type\": \"folder\", \"children\": []}}}");
    writeFile(home, ".config/chromium/Profile 2/Bookmarks", "not json");
    writeFile(home, ".config/chromium/Local State", "{\"profile\": {\"info_cache\": {\"Default\": {\"name\": \"我的\"}}}}");

    const QList<BrowserStore> stores = BrowserStores::find(home.path());
    QSqlDatabase::removeDatabase("firefox-store");
    QStringList captions;
    for (const BrowserStore& s : stores)
        captions << s.caption();
    QCOMPARE(captions, (QStringList{"Firefox — default-release（6 个）", "Chromium — 我的（5 个）", "Chromium — Profile 1（0 个）"}));
}

void TestBookmarkFormats::refusesHostileFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");

    QByteArray large = netscapeHeader() + "<DL><p>\n";
    const QByteArray entry = "<DT><A HREF=\"http://www.example.cn/a-rather-long-address-to-fill-the-file\">条目</A>\n";
    while (large.size() < 50 * 1024 * 1024)
        large += entry;
    large += "</DL><p>\n";
    QTest::newRow("50 MB") << large << "文件太大";
    QTest::newRow("empty") << QByteArray() << "文件是空的";
    QTest::newRow("blank") << QByteArray(" \r\n\t ") << "文件是空的";
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary += char((i * 7919) & 0xff);
    QTest::newRow("binary") << binary << "不是文本文件";
    QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << "不是文本文件";
    QTest::newRow("plain text") << QByteArray("这只是一段文字。\n") << "不是收藏夹文件";
    QTest::newRow("html without a list") << QByteArray("<html><body><a href=\"http://a.cn\">a</a></body></html>") << "不是收藏夹文件";
    QTest::newRow("html nested 10,000 folders")
        << netscapeHeader() + nested(10000, "<DL><p><DT><H3>层</H3>\n", "</DL><p>\n", "<DT><A HREF=\"http://deep.cn/\">深</A>")
        << "嵌套";
    QTest::newRow("html nested 10,000 elements")
        << netscapeHeader() + "<DL><p>" + nested(10000, "<DIV>", "</DIV>", "<A HREF=\"http://deep.cn/\">深</A>") + "</DL>"
        << "嵌套";
    const QByteArray whole = netscapeFile("<DT><H3>工作</H3>\n<DL><p>\n<DT><A HREF=\"http://a.cn/\">A</A>\n</DL><p>\n");
    QTest::newRow("html cut short") << whole.left(whole.size() - 12) << "不完整";
    QTest::newRow("html in an unknown encoding") << netscapeHeader("X-NO-SUCH-CODE") + "<DL></DL>" << "无法识别";
    QTest::newRow("html not UTF-8, declaring nothing")
        << QByteArray("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p><DT><A HREF=\"http://a.cn/\">\xB0\xD9\xB6\xC8\xFF\xFF</A></DL>")
        << "UTF-8";
    QTest::newRow("json nested 10,000 folders")
        << "{\"roots\": {\"other\": " + nested(10000, "{\"type\": \"folder\", \"name\": \"x\", \"children\": [", "]}", "") + "}}"
        << "嵌套";
    QTest::newRow("json cut short") << chromiumFile().left(200) << "不完整";
    QTest::newRow("json malformed") << QByteArray("{\"roots\": {\"other\": [1, 2,, 3]}}") << "JSON 格式错误";
    QTest::newRow("json without roots") << QByteArray("{\"a\": 1}") << "roots";
    QTest::newRow("xbel nested 10,000 folders")
        << "<?xml version=\"1.0\"?><xbel>" + nested(10000, "<folder><title>x</title>", "</folder>", "") + "</xbel>" << "嵌套";
    QTest::newRow("xbel cut short")
        << QByteArray("<?xml version=\"1.0\"?><xbel version=\"1.0\"><folder><title>工作</title><bookmark href=\"http://a.cn/\">")
        << "不完整";
    QTest::newRow("xbel malformed") << QByteArray("<?xml version=\"1.0\"?><xbel><folder></bookmark></xbel>") << "XML 格式错误";
    QTest::newRow("xml of another kind") << QByteArray("<?xml version=\"1.0\"?><rss><xbel/></rss>") << "不是 <xbel>";
    QTest::newRow("xbel entity expansion")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE xbel [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
                      "<xbel><bookmark href=\"http://a.cn/\"><title>&g;</title></bookmark></xbel>")
        << "XML 格式错误";
}

void TestBookmarkFormats::refusesHostileFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = writeFile(dir, "hostile.html", content);
    try {
        const Bookmarks read = BookmarkFile::read(path);
        QFAIL(qPrintable(QString("read %1 bookmarks").arg(read.size())));
    } catch (const Failure& failure) {
        QVERIFY2(failure.text().contains("hostile.html"), qPrintable(failure.text()));
        QVERIFY2(failure.text().contains(reason), qPrintable(failure.text()));
        QVERIFY2(failure.text().contains("没有写入任何网址"), qPrintable(failure.text()));
    }
}

QTEST_GUILESS_MAIN(TestBookmarkFormats)
#include "test_bookmark_formats.moc"
