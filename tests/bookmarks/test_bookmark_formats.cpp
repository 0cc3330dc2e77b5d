// The bookmark library on files the tests make: the readers of the three
// file formats and of Firefox's store, the import plan's rules, the writers
// read back by the same reader and by Python's html.parser, the browser
// stores found under a home folder, and hostile files.
#include "BookmarkSamples.h"

#include "BookmarkFile.h"
#include "BrowserStores.h"
#include "ChromiumJson.h"
#include "ColumnWidths.h"
#include "EncodingLabels.h"
#include "Failure.h"
#include "FirefoxPlaces.h"
#include "ImportPlan.h"
#include "NetscapeHtml.h"
#include "SiteIdentity.h"
#include "TextDecoding.h"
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

// Writes the bytes under the temporary folder and returns the full path. Any open failure or short
// write ends the whole run through qFatal. A name with subfolders, such as
// ".mozilla/firefox/profiles.ini", needs those folders made first, because QFile does not create
// them.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A Chromium "Bookmarks" document with three roots. The roots' own names, such as "书签栏", are
// expected not to appear in folder paths, while "手机" under "synced" is. The escaped \" in the C++
// source becomes \" in the JSON, so the name reads back as Qt "文档". There are five url entries,
// which findsBrowserStores counts, and refusesHostileFiles cuts this text at 200 bytes.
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
    // Uses a named connection so the caller can remove it only after reading. That keeps the
    // writer open while the store is read.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connectionName);
    db.setDatabaseName(path);
    if (!db.open())
        qFatal("places: %s", qPrintable(db.lastError().text()));
    // All statements run on this one connection, in the order listed.
    QSqlQuery q(db);
    // WAL mode comes first so later writes go to the log. The truncating checkpoint moves rows 1
    // to 19 into the main file and empties the log. Setting the auto-checkpoint to 0 leaves row 20
    // ("最后加的") only in the log, so a reader that looks at the main file alone misses it. In
    // moz_bookmarks, type 1 rows point through fk at moz_places, type 2 rows are folders and the
    // type 3 row has no place. Rows 16 and 17 hang under the tags root (id 4).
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
    // Each statement must succeed. On failure, qFatal reports the statement and SQLite's error
    // text.
    for (const QString& s : statements)
        if (!q.exec(s))
            qFatal("places: %s: %s", qPrintable(s), qPrintable(q.lastError().text()));
    return path;
}

// Wraps the middle in the given number of opening and closing pieces. nested(2, "<a>", "</a>",
// "x") gives "<a><a>x</a></a>". The reserve is the exact final size, so the loops never
// reallocate.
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

// QtTest runs each private slot in declaration order. A slot with a matching "_data" slot runs
// once per row that the _data slot adds, with QFETCH reading that row's columns.
class TestBookmarkFormats : public QObject
{
    Q_OBJECT

private slots:
    void readsFiles_data();
    void readsFiles();
    void readsFirefoxStore();
    void planSortsEntries_data();
    void planSortsEntries();
    void sameSite_data();
    void sameSite();
    void siblingFoldersOfOneNameStayApart_data();
    void siblingFoldersOfOneNameStayApart();
    void planShortensNames_data();
    void planShortensNames();
    void planRefusesWhatCannotBeStored();
    void columnWidthsMatchSchemas();
    void labelsAsBrowsersReadThem_data();
    void labelsAsBrowsersReadThem();
    void decodesAsBrowsers_data();
    void decodesAsBrowsers();
    void gb2312FileWithGbkCharacters();
    void addressRules_data();
    void addressRules();
    void roundTrip_data();
    void roundTrip();
    void htmlReadByAnotherParser();
    void findsBrowserStores();
    void refusesHostileFiles_data();
    void refusesHostileFiles();
};

// Every row goes to the same BookmarkFile::read on a file named "bookmarks" with no extension, so
// the reader has to tell Netscape HTML, XBEL and Chromium JSON apart by content alone.
void TestBookmarkFormats::readsFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");

    // Entities in names and in HREF are decoded, including the numeric &#39;. After a folder's
    // </DL> closes, the next entry is back at the top level with an empty folder path.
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

    // Entries in the folders marked as toolbar and unfiled come out with no folder, and a <DD>
    // description does not break the structure. That holds even for the one between a folder's
    // <H3> and its <DL>.
    QTest::newRow("netscape: toolbar and unfiled folders are browser places, descriptions between")
        << netscapeFile("<DT><H3 PERSONAL_TOOLBAR_FOLDER=\"true\">书签栏</H3>\n<DL><p>\n"
                        "  <DT><A HREF=\"http://bar.cn/\">栏</A>\n<DD>说明\n"
                        "  <DT><H3>带说明的文件夹</H3>\n  <DD>文件夹的说明\n  <DL><p>\n    <DT><A HREF=\"http://in.cn/\">里面</A>\n  </DL><p>\n"
                        "</DL><p>\n"
                        "<DT><H3 UNFILED_BOOKMARKS_FOLDER=\"true\">其他书签</H3>\n<DL><p>\n  <DT><A HREF=\"http://o.cn/\">其他</A>\n</DL><p>\n")
        << QStringList{"|栏|http://bar.cn/", "带说明的文件夹|里面|http://in.cn/", "|其他|http://o.cn/"};

    // The reader drops nothing here. A missing HREF gives an empty address, and javascript: and
    // place: addresses pass through. Refusing them is the plan's job, as addressRules and
    // planSortsEntries check.
    QTest::newRow("netscape: missing HREF, javascript: and place: entries are read as they are")
        << netscapeFile("<DT><A ADD_DATE=\"1\">没有地址</A>\n"
                        "<DT><A HREF=\"javascript:alert(1)\">脚本</A>\n"
                        "<DT><A HREF=\"place:sort=8\">最近</A>\n")
        << QStringList{"|没有地址|", "|脚本|javascript:alert(1)", "|最近|place:sort=8"};

    {
        // Encoding GBK depends on the codecs this Qt build provides, so isValid stops the data
        // function early when they are absent.
        QStringEncoder gbk("GBK");
        QVERIFY(gbk.isValid());
        const QByteArray body = gbk.encode(QStringLiteral("<DL><p>\n<DT><H3>中文文件夹</H3>\n<DL><p>\n"
                                                          "<DT><A HREF=\"http://www.baidu.com/\">百度一下，你就知道</A>\n"
                                                          "</DL><p>\n</DL><p>\n"));
        // The body is GBK bytes, and the only hint of that is the charset that
        // netscapeHeader("GBK") declares.
        QTest::newRow("netscape: GBK, as its META declares")
            << netscapeHeader("GBK") + body << QStringList{"中文文件夹|百度一下，你就知道|http://www.baidu.com/"};
    }

    // The three leading bytes are the UTF-8 byte-order mark. With no DOCTYPE and unclosed <p>
    // tags, the bare <DL> list is still expected to be read as Netscape HTML.
    QTest::newRow("netscape: byte-order mark, no DOCTYPE")
        << QByteArray("\xEF\xBB\xBF<DL><p><DT><A HREF=\"http://bom.cn/\">有 BOM</A></DL>")
        << QStringList{"|有 BOM|http://bom.cn/"};

    // The separator yields no entry, the <desc> does not replace the title, and &amp; in both
    // title and href is decoded.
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

// Each row's file is written afresh in its own temporary folder, which is deleted when the slot
// returns.
void TestBookmarkFormats::readsFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QString path = writeFile(dir, "bookmarks", content);
    QCOMPARE(described(BookmarkFile::read(path)), expected);
}

// Reads a places.sqlite whose last bookmark is still in the write-ahead log, while the writing
// connection stays open.
void TestBookmarkFormats::readsFirefoxStore()
{
    QTemporaryDir dir;
    const QString path = makePlaces(dir.filePath("places.sqlite"), "firefox-writer");
    // The "-wal" file existing proves the last insert has not yet been checkpointed into the main
    // file.
    QVERIFY(QFileInfo::exists(path + "-wal"));
    // FirefoxPlaces::read is called directly, not through BookmarkFile.
    const Bookmarks read = FirefoxPlaces::read(path);
    // The writer is removed only after the read, so the log is still live when it is read.
    QSqlDatabase::removeDatabase("firefox-writer");
    // The expected order is the menu subtree (工作, then its 文档 before 网易, then 最近), then the
    // toolbar (新浪; the separator gives nothing), then unfiled (GNU, then the WAL-only row). The
    // root folders' names are absent, and the tag entry for GNU (rows 16 and 17) is not listed.
    QCOMPARE(described(read),
             (QStringList{"工作/文档|Qt 文档|https://doc.qt.io/", "工作|网易|http://www.163.com/", "|最近|place:sort=8&maxResults=10",
                          "|新浪|http://www.sina.com.cn/", "|GNU|ftp://ftp.gnu.org/", "|最后加的|http://late.example.cn/"}));
    // Row 10's dateAdded of 1700000000000000 is in microseconds. Divided by 1,000,000 it is the
    // 1700000000 seconds compared here.
    QCOMPARE(read.at(3).added, QDateTime::fromSecsSinceEpoch(1700000000));
}

// Each row lists the bookmark addresses, the addresses already in the list, the expected fate text
// per bookmark in order, and the plan's summary line.
void TestBookmarkFormats::planSortsEntries_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("fates");
    QTest::addColumn<QString>("summary");

    QTest::newRow("duplicates of the list and of the same import, trimmed, host in any case")
        << QStringList{" http://a.cn ", "http://a.cn", "http://b.cn", "http://A.cn", "www.b.cn"}
        << QStringList{"http://b.cn"}
        << QStringList{"导入", "重复", "已在列表中", "重复", "导入"}
        << "将导入 2 个，跳过 3 个重复，0 个无效";
    // All six match list entries written differently: a bare host, an explicit :80 with capitals,
    // %20 against a space, and punycode against IDN. The fifth also repeats the first, yet it is
    // reported as already listed, so the list check wins over the repeat check.
    QTest::newRow("the same site as a browser writes it")
        << QStringList{"http://www.sina.com.cn/", "HTTP://WWW.163.COM:80", "https://doc.qt.io/a%20b", "http://xn--fsqu00a.xn--0zwm56d/",
                       "http://www.sina.com.cn", "https://www.163.com/"}
        << QStringList{"www.sina.com.cn", "www.163.com/", "https://doc.qt.io/a b", "例子.测试"}
        << QStringList{"已在列表中", "已在列表中", "已在列表中", "已在列表中", "已在列表中", "已在列表中"}
        << "将导入 0 个，跳过 6 个重复，0 个无效";
    // Each address is 12 + 300 = 312 characters, over the width of 255. Both are refused, and the
    // refused first one does not make the second a repeat.
    QTest::newRow("a refused entry does not make a later one a repeat")
        << QStringList{"http://a.cn/" + QString(300, 'x'), "http://a.cn/" + QString(300, 'x'), "http://ok.cn/"}
        << QStringList{}
        << QStringList{"网址太长", "网址太长", "导入"}
        << "将导入 1 个，跳过 0 个重复，2 个无效";
    // The trailing newline is trimmed away, so the first address imports. The \x01 and the NUL sit
    // inside the address and make it unsupported.
    QTest::newRow("control characters: in an address invalid, in a name spaces")
        << QStringList{"http://a.cn/\n", "http://a.cn/\x01x", QString("http://b.cn/") + QChar(0) + "x"}
        << QStringList{}
        << QStringList{"导入", "不支持的网址", "不支持的网址"}
        << "将导入 1 个，跳过 0 个重复，2 个无效";
    // The empty address is "没有网址". The second javascript: address is again "不支持的网址", not "重复", so
    // refused entries never count as seen.
    QTest::newRow("invalid entries are not duplicates")
        << QStringList{"", "javascript:void(0)", "javascript:void(0)", "place:x", "http://ok.cn/"}
        << QStringList{}
        << QStringList{"没有网址", "不支持的网址", "不支持的网址", "不支持的网址", "导入"}
        << "将导入 1 个，跳过 0 个重复，4 个无效";
}

// Every bookmark gets the same dirty name and folders {" 工作 ", "", "文档"}. The first one's name is
// then replaced with whitespace only.
void TestBookmarkFormats::planSortsEntries()
{
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, fates);
    QFETCH(QString, summary);
    Bookmarks bookmarks;
    for (const QString& a : addresses)
        bookmarks << Bookmark{QString("  名") + QChar(0) + "字\n ", a, {" 工作 ", "", "文档"}, {}};
    // A name of only whitespace counts as no name.
    bookmarks[0].title = " \t";
    const ImportPlan plan(bookmarks, QSet<QString>(listed.begin(), listed.end()), {-1, 255, -1, false});
    QStringList got;
    for (const ImportEntry& e : plan.entries())
        got << ImportPlan::fateText(e.fate);
    QCOMPARE(got, fates);
    // A bookmark without a name takes its address as name.
    QCOMPARE(plan.entries().first().name, addresses.first().trimmed());
    // The NUL becomes one space, and the leading spaces and the trailing "\n " are trimmed, so "
    // 名\0字\n " becomes "名 字".
    QCOMPARE(plan.entries().last().name, QString("名 字"));
    // Folder names are trimmed, the empty one is dropped, and the rest are joined with '/'.
    QCOMPARE(plan.entries().last().trade, QString("工作/文档"));
    QCOMPARE(plan.summary(), summary);
}

// Pairs of addresses: one in the list, one in a bookmark file.
void TestBookmarkFormats::sameSite_data()
{
    // Each row puts one address in the list and the other in a bookmark. ignoreCase makes path
    // comparison case-blind, and same is the expected match.
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("bookmark");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<bool>("same");
    // In these cases a bare host matches both http and https, but two written schemes stay
    // different. Host case, IDN against punycode, default ports, and percent-encoding of
    // characters that need none never matter. An encoded slash, a trailing slash, a different
    // query or a different host always does.
    const struct
    {
        const char* name;
        const char* listed;
        const char* bookmark;
        bool ignoreCase;
        bool same;
    } cases[] = {
        {"scheme added to a bare host", "www.sina.com.cn", "http://www.sina.com.cn/", false, true},
        {"https against a bare host", "www.sina.com.cn", "https://www.sina.com.cn/", false, true},
        {"bare bookmark against http", "http://www.sina.com.cn/", "www.sina.com.cn", false, true},
        {"http and https both written", "http://www.sina.com.cn/", "https://www.sina.com.cn/", false, false},
        {"ftp is not http", "ftp.gnu.org", "ftp://ftp.gnu.org/", false, false},
        {"host in capitals", "http://WWW.Example.CN/a", "http://www.example.cn/a", false, true},
        {"path in capitals", "http://www.example.cn/A", "http://www.example.cn/a", false, false},
        {"path in capitals, case-blind catalogue", "http://www.example.cn/A", "http://www.example.cn/a", true, true},
        {"IDN and punycode", "例子.测试", "http://xn--fsqu00a.xn--0zwm56d/", false, true},
        {"IDN in capitals and punycode", "http://例子.测试/Path", "http://XN--FSQU00A.xn--0zwm56d/Path", false, true},
        {"default port", "http://www.x.cn:80/a", "http://www.x.cn/a", false, true},
        {"https default port", "https://www.x.cn:443/", "https://www.x.cn", false, true},
        {"another port", "http://www.x.cn:8080/", "http://www.x.cn/", false, false},
        {"port 443 of http is no default", "http://www.x.cn:443/", "http://www.x.cn/", false, false},
        {"space and %20", "http://www.x.cn/a b", "http://www.x.cn/a%20b", false, true},
        {"unreserved characters encoded", "http://www.x.cn/%7Euser/%41", "http://www.x.cn/~user/A", false, true},
        {"lower-case percent hex", "http://www.x.cn/%e4%b8%ad", "http://www.x.cn/中", false, true},
        {"encoded slash is no slash", "http://www.x.cn/a%2Fb", "http://www.x.cn/a/b", false, false},
        {"trailing slash on a path", "http://www.x.cn/a/", "http://www.x.cn/a", false, false},
        {"query differs", "http://www.x.cn/?a=1", "http://www.x.cn/?a=2", false, false},
        {"query kept", "www.x.cn/s?q=中文", "http://www.x.cn/s?q=%E4%B8%AD%E6%96%87", false, true},
        {"another host", "www.x.cn", "http://x.cn/", false, false},
    };
    // Each row is named by its case and converted from UTF-8 so the Chinese and IDN cases survive.
    for (const auto& c : cases)
        QTest::newRow(c.name) << QString::fromUtf8(c.listed) << QString::fromUtf8(c.bookmark) << c.ignoreCase << c.same;
}

// Checks the match in both directions, so it must be symmetric, then checks that ImportPlan
// decides the same way.
void TestBookmarkFormats::sameSite()
{
    QFETCH(QString, listed);
    QFETCH(QString, bookmark);
    QFETCH(bool, ignoreCase);
    QFETCH(bool, same);
    // The case flag is fixed when the set is built and applies to every later insert and contains.
    SiteIdentities list(ignoreCase);
    list.insert(listed);
    QCOMPARE(list.contains(bookmark), same);
    SiteIdentities reverse(ignoreCase);
    reverse.insert(bookmark);
    QCOMPARE(reverse.contains(listed), same);

    // The plan says the same, against the list and within one file.
    const ImportPlan plan({{"甲", bookmark, {}, {}}}, {listed}, {100, 255, 100, ignoreCase});
    QCOMPARE(plan.entries().at(0).fate, same ? ImportEntry::Fate::AlreadyListed : ImportEntry::Fate::Import);
    // Within one file with an empty list, the second entry must be Repeated exactly when the two
    // addresses are the same site.
    const ImportPlan file({{"甲", listed, {}, {}}, {"乙", bookmark, {}, {}}}, {}, {100, 255, 100, ignoreCase});
    QCOMPARE(file.entries().at(1).fate, same ? ImportEntry::Fate::Repeated : ImportEntry::Fate::Import);
}

// Two folders of one name in the same folder are two folders in the list's
// trades (the second one "名称（2）"), from every reader; folders of one name
// in different folders keep their names; the trades written out and read
// back are the same trades, no folder merged and no name changed again.
void TestBookmarkFormats::siblingFoldersOfOneNameStayApart_data()
{
    // Every row encodes the same tree, and the expected trades in the test slot are shared by all
    // three formats.
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("netscape")
        << netscapeFile("<DT><H3>甲</H3>\n<DL><p>\n"
                        "  <DT><H3>重名</H3>\n  <DL><p>\n    <DT><A HREF=\"http://a.cn/\">a</A>\n  </DL><p>\n"
                        "  <DT><H3>重名</H3>\n  <DL><p>\n    <DT><A HREF=\"http://b.cn/\">b</A>\n  </DL><p>\n"
                        "</DL><p>\n"
                        "<DT><H3>乙</H3>\n<DL><p>\n"
                        "  <DT><H3>重名</H3>\n  <DL><p>\n    <DT><A HREF=\"http://c.cn/\">c</A>\n  </DL><p>\n"
                        "</DL><p>\n"
                        "<DT><H3>重名</H3>\n<DL><p>\n  <DT><A HREF=\"http://d.cn/\">d</A>\n</DL><p>\n"
                        "<DT><H3>其他</H3>\n<DL><p>\n  <DT><A HREF=\"http://e.cn/\">e</A>\n</DL><p>\n"
                        "<DT><H3>重名</H3>\n<DL><p>\n  <DT><A HREF=\"http://f.cn/\">f</A>\n"
                        "  <DT><H3>重名</H3>\n  <DL><p>\n    <DT><A HREF=\"http://g.cn/\">g</A>\n  </DL><p>\n"
                        "</DL><p>\n");
    QTest::newRow("xbel")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">\n"
                      "<folder><title>甲</title>\n"
                      "  <folder><title>重名</title><bookmark href=\"http://a.cn/\"><title>a</title></bookmark></folder>\n"
                      "  <folder><title>重名</title><bookmark href=\"http://b.cn/\"><title>b</title></bookmark></folder>\n"
                      "</folder>\n"
                      "<folder><title>乙</title>\n"
                      "  <folder><title>重名</title><bookmark href=\"http://c.cn/\"><title>c</title></bookmark></folder>\n"
                      "</folder>\n"
                      "<folder><title>重名</title><bookmark href=\"http://d.cn/\"><title>d</title></bookmark></folder>\n"
                      "<folder><title>其他</title><bookmark href=\"http://e.cn/\"><title>e</title></bookmark></folder>\n"
                      "<folder><title>重名</title><bookmark href=\"http://f.cn/\"><title>f</title></bookmark>\n"
                      "  <folder><title>重名</title><bookmark href=\"http://g.cn/\"><title>g</title></bookmark></folder>\n"
                      "</folder>\n"
                      "</xbel>\n");
    // Builds one JSON folder object around already-joined children. Callers insert the commas
    // between siblings.
    const auto folder = [](const char* name, const QByteArray& children) {
        return QByteArray("{\"type\": \"folder\", \"name\": \"") + name + "\", \"children\": [" + children + "]}";
    };
    const auto url = [](const char* name) {
        return QByteArray("{\"type\": \"url\", \"name\": \"") + name + "\", \"url\": \"http://" + name + ".cn/\"}";
    };
    // All folders sit under bookmark_bar, whose own name is expected not to appear in the trades.
    QTest::newRow("chromium json")
        << QByteArray("{\"roots\": {\"bookmark_bar\": {\"type\": \"folder\", \"name\": \"书签栏\", \"children\": [")
               + folder("甲", folder("重名", url("a")) + "," + folder("重名", url("b"))) + ","
               + folder("乙", folder("重名", url("c"))) + "," + folder("重名", url("d")) + ","
               + folder("其他", url("e")) + "," + folder("重名", url("f") + "," + folder("重名", url("g")))
               + "]}}}";
}

// Reads each format and checks the renamed trades. It then writes the expected trades back out as
// HTML and XBEL and reads them again.
void TestBookmarkFormats::siblingFoldersOfOneNameStayApart()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    // Under 甲, the second 重名 becomes 重名（2）, with full-width parentheses, while 乙's 重名 keeps its
    // name. At the top level, the 重名 after 其他 is the second of that name there, so it becomes
    // 重名（2）, and its child 重名 keeps its name.
    const QStringList expected{"甲/重名|a", "甲/重名（2）|b", "乙/重名|c", "重名|d", "其他|e", "重名（2）|f", "重名（2）/重名|g"};
    const auto tradesOf = [](const Bookmarks& bookmarks) {
        QStringList trades;
        // All widths are -1 and none is tested here, so only the trades and names matter.
        const ImportPlan plan(bookmarks, {}, {-1, -1, -1, false});
        for (const ImportEntry& e : plan.entries())
            trades << e.trade + '|' + e.name;
        return trades;
    };
    QCOMPARE(tradesOf(BookmarkFile::read(writeFile(dir, "bookmarks", content))), expected);

    Bookmarks again;
    for (const QString& line : expected) {
        const QStringList parts = line.split('|');
        again << Bookmark{parts[1], "http://" + parts[1] + ".cn/", parts[0].split('/'), {}};
    }
    // After the write, 重名 and 重名（2） are siblings with different names, so the plan must keep them
    // apart without adding another suffix. The readers here take the written bytes directly, with
    // no file.
    QCOMPARE(tradesOf(NetscapeHtml::read(NetscapeHtml::write(again))), expected);
    QCOMPARE(tradesOf(Xbel::read(Xbel::write(again))), expected);
}

// The width is 100 QString units, which are UTF-16 code units, and a cut must not split a
// character or a cluster.
void TestBookmarkFormats::planShortensNames_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("stored");
    const QString ninetyNine = QString(99, QChar(0x7AD9)); // 站
    const QString hundred = QString(100, QChar(0x7AD9));
    QTest::newRow("exactly the width") << hundred << hundred;
    QTest::newRow("one over") << hundred + "x" << hundred;
    // 99 + 2 units would put the width inside the first surrogate pair, so the whole pair goes and
    // 99 remain.
    QTest::newRow("surrogate pair across the width") << ninetyNine + QString::fromUtf8("𠮷𠮷") << ninetyNine;
    // 98 + 2 units ends exactly at 100, so the pair is kept and only 尾 is dropped.
    QTest::newRow("surrogate pair ending at the width") << QString(98, QChar(0x7AD9)) + QString::fromUtf8("𠮷尾") << QString(98, QChar(0x7AD9)) + QString::fromUtf8("𠮷");
    // The "e" fits as unit 100, but its combining accent does not, so the base letter is dropped
    // with it.
    QTest::newRow("combining accent after the width") << ninetyNine + "e" + QChar(0x0301) + "f" << ninetyNine;
    // The thumb and its skin-tone modifier are two surrogate pairs, 4 units. 97 + 4 = 101, so the
    // whole cluster goes rather than leaving a bare thumb at 99.
    QTest::newRow("emoji with skin tone across the width")
        << QString(97, QChar(0x7AD9)) + QString::fromUtf8("👍🏽") << QString(97, QChar(0x7AD9));
    // The cut falls after the space at unit 100, and the trim then leaves 99.
    QTest::newRow("space left at the cut is trimmed") << ninetyNine + " " + hundred << ninetyNine;
    // "新闻中心 - " is 7 units, so 93 of the 190 filler characters fit in 100.
    QTest::newRow("a 200-character page title")
        << QString::fromUtf8("新闻中心 - ") + QString(190, QChar(0x6587)) << QString::fromUtf8("新闻中心 - ") + QString(93, QChar(0x6587));
}

// One bookmark with a name width of 100. A shortened name still imports, and the plan reports it
// in four places: the flag, the count, the action text and the notes.
void TestBookmarkFormats::planShortensNames()
{
    QFETCH(QString, title);
    QFETCH(QString, stored);
    const ImportPlan plan({{title, "http://a.cn/", {"文件夹"}, {}}}, {}, {100, 255, 100, false});
    const ImportEntry& e = plan.entries().at(0);
    QCOMPARE(e.fate, ImportEntry::Fate::Import);
    QCOMPARE(e.name, stored);
    QVERIFY(e.name.size() <= 100);
    const bool shortened = stored != title;
    QCOMPARE(e.shortened, shortened);
    QCOMPARE(plan.shortened(), shortened ? 1 : 0);
    QCOMPARE(plan.actionText(e), shortened ? QString("导入（名称已截短）") : QString("导入"));
    QCOMPARE(plan.notes(), shortened ? QString("1 个名称超过 100 个字符，将截短后导入。") : QString());
    // fullName is checked only when the name was cut, when it must hold the original title.
    if (shortened)
        QCOMPARE(e.fullName, title);
    // A shortened name counts as imported, not invalid.
    QCOMPARE(plan.summary(), QString("将导入 1 个，跳过 0 个重复，0 个无效"));
}

// Shows which limits refuse an entry (address and folder path) and which only shorten one (the
// name).
void TestBookmarkFormats::planRefusesWhatCannotBeStored()
{
    const QString longAddress = "http://www.example.cn/" + QString(233, 'a'); // 255
    const QString folder50 = QString(50, QChar(0x6587));
    const Bookmarks bookmarks{
        {"网址正好", longAddress, {}, {}},
        {"网址太长", longAddress + "b", {}, {}},
        {"行业正好", "http://t1.cn/", {folder50, QString(49, 'x')}, {}},   // 50 + "/" + 49
        {"行业太长", "http://t2.cn/", {folder50, QString(50, 'x')}, {}},   // 101
        {"", "http://www.example.cn/" + QString(200, 'n'), {}, {}},          // the address as name, shortened
        {"斜杠", "http://t3.cn/", {"A/B 测试", "内"}, {}},
    };
    const ImportPlan plan(bookmarks, {}, {100, 255, 100, false});
    QStringList actions;
    for (const ImportEntry& e : plan.entries())
        actions << plan.actionText(e);
    QCOMPARE(actions, (QStringList{"导入", "不导入：网址超过 255 个字符，无法保存", "导入",
                                   "不导入：文件夹路径超过 100 个字符，无法保存为行业", "导入（名称已截短）", "导入"}));
    // Two imports are plain, one is shortened, and the two refusals are the invalid ones.
    QCOMPARE(plan.summary(), QString("将导入 4 个，跳过 0 个重复，2 个无效"));
    QCOMPARE(plan.refused(), 2);
    // The notes list the shortened names first, then the refusals, joined by a newline.
    QCOMPARE(plan.notes(), QString("1 个名称超过 100 个字符，将截短后导入。\n2 个收藏的网址或文件夹路径太长，无法保存，不导入。"));
    QCOMPARE(plan.entries().at(4).name, ("http://www.example.cn/" + QString(200, 'n')).left(100));
    // A "/" inside a folder's name is no separator.
    QCOMPARE(plan.entries().at(5).trade, QString("A") + QChar(0x2215) + "B 测试/内");
}

// The widths the import keeps to are the columns of the schema of every server.
void TestBookmarkFormats::columnWidthsMatchSchemas()
{
    const QMap<QString, int> widths{{"UserNetName", ColumnWidths::kUserNetName},
                                    {"UserNetRuL", ColumnWidths::kUserNetRuL},
                                    {"Calling", ColumnWidths::kCalling}};
    const QString schemaDir = QStringLiteral(VELMORA_SCHEMA_DIR);
    const QList<std::pair<QString, QString>> schemas{{"postgresql.sql", "varchar"}, {"sqlserver.sql", "nvarchar"}, {"sqlite.sql", "text"}};
    for (const auto& [file, type] : schemas) {
        QFile f(schemaDir + "/" + file);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        const QString text = QString::fromUtf8(f.readAll());
        // [^;]* takes everything up to the first semicolon, so the table body must contain none
        // for the capture to be whole.
        const QRegularExpression table("create table UsersM \\(([^;]*)\\);", QRegularExpression::CaseInsensitiveOption);
        const QString columns = table.match(text).captured(1);
        QVERIFY2(!columns.isEmpty(), qPrintable(file));
        for (auto w = widths.cbegin(); w != widths.cend(); ++w) {
            // \b keeps one column name from matching inside a longer one. The type and the
            // optional length in parentheses are captured separately.
            const QRegularExpression column("\\b" + w.key() + "\\s+(\\w+)(?:\\((\\d+)\\))?", QRegularExpression::CaseInsensitiveOption);
            const QRegularExpressionMatch m = column.match(columns);
            QVERIFY2(m.hasMatch(), qPrintable(file + ": " + w.key()));
            // Types are compared lower-cased, so "NVARCHAR" in a schema still passes.
            QCOMPARE(m.captured(1).toLower(), type);
            // SQLite keeps any length; the servers' widths are ours.
            QCOMPARE(m.captured(2), type == "text" ? QString() : QString::number(w.value()));
        }
    }
}

void TestBookmarkFormats::labelsAsBrowsersReadThem_data()
{
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<QByteArray>("encoding");
    // Every label listed here maps to GBK, matching the WHATWG Encoding Standard that browsers
    // follow.
    for (const char* gbk : {"gb2312", "GB_2312-80", "chinese", "x-gbk", "csgb2312", "iso-ir-58", "GBK", "csiso58gb231280", "gb_2312"})
        QTest::newRow(gbk) << QByteArray(gbk) << QByteArray("GBK");
    // Latin-1 and ASCII labels map to windows-1252, as browsers read them.
    for (const char* latin : {"iso-8859-1", "us-ascii", "latin1", "ascii", "ISO_8859-1:1987", "l1", "cp819", "windows-1252"})
        QTest::newRow(latin) << QByteArray(latin) << QByteArray("windows-1252");
    QTest::newRow("gb18030") << QByteArray("GB18030") << QByteArray("gb18030");
    // Whitespace around a label is ignored.
    QTest::newRow(" utf8 ") << QByteArray(" utf8 ") << QByteArray("UTF-8");
    QTest::newRow("big5-hkscs") << QByteArray("big5-hkscs") << QByteArray("Big5");
    QTest::newRow("shift_jis") << QByteArray("ms932") << QByteArray("Shift_JIS");
    // This label maps to "replacement", which is not a real decoder.
    QTest::newRow("hz-gb-2312") << QByteArray("hz-gb-2312") << QByteArray("replacement");
    // An unknown label gives an empty QByteArray.
    QTest::newRow("unknown") << QByteArray("x-no-such-code") << QByteArray();
    // "gb2312-80" is not a label, so labels must match exactly, with no prefix matching.
    QTest::newRow("gb2312 with a suffix") << QByteArray("gb2312-80") << QByteArray();
}

void TestBookmarkFormats::labelsAsBrowsersReadThem()
{
    QFETCH(QByteArray, label);
    QFETCH(QByteArray, encoding);
    QCOMPARE(EncodingLabels::encodingFor(label), encoding);
}

// Each row gives the declared label, the raw bytes, the expected text, the count of undecodable
// spots and the encoding used.
void TestBookmarkFormats::decodesAsBrowsers_data()
{
    QTest::addColumn<QByteArray>("declared");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("undecodable");
    QTest::addColumn<QByteArray>("encoding");

    QStringEncoder gbk("GBK"); // Windows' code page 936
    const QByteArray gbkOnly = gbk.encode(QStringLiteral("朱镕基 王喆 堃 燊"));
    // Declared gb2312, but it is decoded as GBK, so characters outside GB 2312 still read back.
    QTest::newRow("gb2312 holding characters only GBK has") << QByteArray("gb2312") << gbkOnly << "朱镕基 王喆 堃 燊" << 0 << QByteArray("GBK");
    QTest::newRow("GB_2312-80") << QByteArray("GB_2312-80") << gbkOnly << "朱镕基 王喆 堃 燊" << 0 << QByteArray("GBK");
    // The lone 0x80 byte is expected to read as the euro sign.
    QTest::newRow("gb2312 with curly quotes and euro")
        << QByteArray("gb2312") << QByteArray("\xA1\xB0\xD6\xD0\xA1\xB1 \x80") << "“中” €" << 0 << QByteArray("GBK");
    QTest::newRow("gb18030: byte 0x80 is the euro, four-byte sequences read")
        << QByteArray("gb18030") << QByteArray("\x80 \x81\x40 \x81\x30\x81\x30") << QString::fromUtf8("€ 丂 \u0080") << 0 << QByteArray("gb18030");
    // The expected text comes from Qt's own gb18030 decoder for the pair, so the row checks that
    // the pair is read as a unit and that the following 0x80 is read alone.
    QTest::newRow("gbk: 0x80 as a trail byte is left to the decoder")
        << QByteArray("gbk") << QByteArray("\x81\x80\x80") << QStringDecoder("gb18030").decode(QByteArray("\x81\x80")) + "€" << 0 << QByteArray("GBK");
    // Two undecodable spots: 0xFF, and the lead byte D6 with nothing after it at the end.
    QTest::newRow("gbk: a byte no sequence takes, and a lead cut short at the end")
        << QByteArray("gbk") << QByteArray("a\xFF" "b\xD6") << QString::fromUtf8("a\uFFFDb\uFFFD") << 2 << QByteArray("GBK");
    // The cut-short lead byte becomes one U+FFFD and does not swallow the following '<'.
    QTest::newRow("gbk: a lead before ASCII keeps the ASCII")
        << QByteArray("gbk") << QByteArray("\xD6<a>") << QString::fromUtf8("\uFFFD<a>") << 1 << QByteArray("GBK");
    // Declared iso-8859-1, but 0x93, 0x94 and 0x80 read as the windows-1252 quotes and euro.
    QTest::newRow("iso-8859-1 is windows-1252")
        << QByteArray("iso-8859-1") << QByteArray("\x93quoted\x94 \x80 caf\xE9") << "“quoted” € café" << 0 << QByteArray("windows-1252");
    QTest::newRow("us-ascii with bytes above 0x7F") << QByteArray("us-ascii") << QByteArray("na\xEFve") << "naïve" << 0 << QByteArray("windows-1252");
    // 0x81 has no windows-1252 character. It becomes U+0081, not U+FFFD, and is not counted as
    // undecodable.
    QTest::newRow("windows-1252 keeps 0x81 as a control") << QByteArray("latin1") << QByteArray("a\x81") << QString("a") + QChar(0x81) << 0 << QByteArray("windows-1252");
    // The count is of bad bytes, not of U+FFFD in the output. The EF BF BD sequence is a real
    // U+FFFD and adds nothing.
    QTest::newRow("utf-8 declared, a bad byte counted, a real U+FFFD not")
        << QByteArray("utf-8") << QByteArray("\xE4\xB8\xAD\xFF\xEF\xBF\xBD") << QString::fromUtf8("中\uFFFD\uFFFD") << 1 << QByteArray("UTF-8");
    // A utf-16 label in a META is read as UTF-8, since a META can only be read in an
    // ASCII-compatible encoding.
    QTest::newRow("a META's utf-16 is UTF-8") << QByteArray("utf-16") << QByteArray("\xE4\xB8\xAD") << "中" << 0 << QByteArray("UTF-8");
    QTest::newRow("big5") << QByteArray("big5") << QByteArray("\xA4\xA4\xA4\xE5") << "中文" << 0 << QByteArray("Big5");
    // The UTF-8 byte-order mark overrides the declared gbk, and the mark itself is not in the
    // text.
    QTest::newRow("byte-order mark wins over the declaration")
        << QByteArray("gbk") << QByteArray("\xEF\xBB\xBF\xE4\xB8\xAD") << "中" << 0 << QByteArray("UTF-8");
    // FF FE with no declaration selects UTF-16LE.
    QTest::newRow("UTF-16LE byte-order mark") << QByteArray() << QByteArray("\xFF\xFE\x2D\x4E", 4) << "中" << 0 << QByteArray("UTF-16LE");
}

// All three fields of the result are compared.
void TestBookmarkFormats::decodesAsBrowsers()
{
    QFETCH(QByteArray, declared);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, undecodable);
    QFETCH(QByteArray, encoding);
    const TextDecoding::Decoded decoded = TextDecoding::decode(bytes, declared);
    QCOMPARE(decoded.text, text);
    QCOMPARE(decoded.undecodable, undecodable);
    QCOMPARE(decoded.encoding, encoding);
}

// A file declared gb2312 holding characters only GBK has reads as browsers
// read it; a strict GB 2312 decoder refuses those bytes.
void TestBookmarkFormats::gb2312FileWithGbkCharacters()
{
    QStringEncoder gbk("GBK");
    const QByteArray body = gbk.encode(QStringLiteral("<DL><p>\n<DT><H3>人物</H3>\n<DL><p>\n"
                                                      "<DT><A HREF=\"http://zhu.cn/\">朱镕基 “总理”</A>\n"
                                                      "<DT><A HREF=\"http://wz.cn/\">王喆 堃 燊</A>\n"
                                                      "</DL><p>\n</DL><p>\n"))
                            + "<!-- \xFF -->";
    // This shows that Qt's own GB2312 decoder does not return these characters, so the read below
    // passes only because the label is mapped to GBK.
    QStringDecoder strict("GB2312");
    QVERIFY(strict.decode(gbk.encode(QStringLiteral("镕喆堃燊"))) != QStringLiteral("镕喆堃燊"));
    QTemporaryDir dir;
    const QString path = writeFile(dir, "gb2312.html", netscapeHeader("gb2312") + body);
    // BookmarkFile::read fills this with the encoding it used and the undecodable count.
    TextDecoding::Decoded decoding;
    QCOMPARE(described(BookmarkFile::read(path, &decoding)),
             (QStringList{"人物|朱镕基 “总理”|http://zhu.cn/", "人物|王喆 堃 燊|http://wz.cn/"}));
    QCOMPARE(decoding.encoding, QByteArray("GBK"));
    QCOMPARE(decoding.undecodable, 1);
    // The plan has no bookmarks and default options. setDecoding alone makes the notes report the
    // encoding and the one bad byte.
    ImportPlan plan({}, {}, {});
    plan.setDecoding(decoding);
    QCOMPARE(plan.notes(), QString::fromUtf8("文件按 GBK 编码读取，其中 1 处字节无法解码，已显示为“\uFFFD”。"));
}

// Only http, https and ftp in any case, or a bare dotted host with an optional port, path or IDN,
// are expected to be taken. Other schemes, a scheme with no host, and a bare name such as
// localhost are refused.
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
    // Each row is named by the address itself.
    for (const auto& [address, taken] : cases)
        QTest::newRow(address) << QString::fromUtf8(address) << taken;
}

void TestBookmarkFormats::addressRules()
{
    QFETCH(QString, address);
    QFETCH(bool, taken);
    QCOMPARE(ImportPlan::isSupportedAddress(address), taken);
}

// The same bookmarks are written by each writer and read back.
void TestBookmarkFormats::roundTrip_data()
{
    QTest::addColumn<bool>("xbel");
    QTest::newRow("netscape html") << false;
    QTest::newRow("xbel") << true;
}

// BookmarkFile::read has to recognise the file the writer produced. Names and addresses with &, <,
// > and quotes must survive, and the empty name stays empty, since only the plan fills it from the
// address.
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
    // The 1600000000-second date of the first entry must survive the write and read.
    QCOMPARE(read.first().added, QDateTime::fromSecsSinceEpoch(1600000000));
}

// Writes the 200-entry sample plus one scheme-less entry as HTML. It checks that Python's
// html.parser, through netscape_entries.py, sees the same names, addresses and folders as our
// reader.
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
    // waitForFinished also returns false when python3 cannot start, so a missing interpreter fails
    // here.
    QVERIFY(python.waitForFinished(60000));
    QCOMPARE(python.exitCode(), 0);
    const QJsonArray parsed = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    QStringList byPython;
    // Each array is [name, HREF, stored address or null, folders].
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
    // 201 is the 200 sample entries plus the added one.
    QCOMPARE(ours.size(), 201);
    QCOMPARE(byPython, ours);
    QCOMPARE(ours.last(), QString("其他|裸地址 & <x>|www.bare.cn"));
}

// Builds a home folder holding one Firefox profile and three Chromium profiles. It checks which
// stores are found, their captions and their counts.
void TestBookmarkFormats::findsBrowserStores()
{
    QTemporaryDir home;
    // An empty home yields no stores.
    QCOMPARE(BrowserStores::find(home.path()).size(), 0);

    QDir(home.path()).mkpath(".mozilla/firefox/abcd.default-release");
    // Profile1 points at a folder that does not exist, so only default-release is expected to be
    // found.
    writeFile(home, ".mozilla/firefox/profiles.ini",
              "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default-release\nIsRelative=1\n"
              "Path=abcd.default-release\nDefault=1\n\n[Profile1]\nName=gone\nIsRelative=1\nPath=missing\n");
    // The writer stays open until after find, so the count of 6 includes the row that is only in
    // the WAL.
    makePlaces(home.filePath(".mozilla/firefox/abcd.default-release/places.sqlite"), "firefox-store");
    QDir(home.path()).mkpath(".config/chromium/Default");
    QDir(home.path()).mkpath(".config/chromium/Profile 1");
    QDir(home.path()).mkpath(".config/chromium/Profile 2");
    writeFile(home, ".config/chromium/Default/Bookmarks", chromiumFile());
    // A valid file with an empty root is still listed, with 0 entries.
    writeFile(home, ".config/chromium/Profile 1/Bookmarks", "{\"roots\": {\"other\": {\"type\": \"folder\", \"children\": []}}}");
    // This profile's file is not JSON, and it is expected not to appear at all.
    writeFile(home, ".config/chromium/Profile 2/Bookmarks", "not json");
    // Only Default has a name in Local State, so its caption reads 我的 while Profile 1 keeps its
    // folder name.
    writeFile(home, ".config/chromium/Local State", "{\"profile\": {\"info_cache\": {\"Default\": {\"name\": \"我的\"}}}}");

    const QList<BrowserStore> stores = BrowserStores::find(home.path());
    QSqlDatabase::removeDatabase("firefox-store");
    QStringList captions;
    for (const BrowserStore& s : stores)
        captions << s.caption();
    // Firefox comes first, then Chromium profiles in the order Default, Profile 1.
    QCOMPARE(captions, (QStringList{"Firefox — default-release（6 个）", "Chromium — 我的（5 个）", "Chromium — Profile 1（0 个）"}));
}

// Each row is a file the reader must refuse, with a piece of text the failure message must
// contain.
void TestBookmarkFormats::refusesHostileFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");

    QByteArray large = netscapeHeader() + "<DL><p>\n";
    const QByteArray entry = "<DT><A HREF=\"http://www.example.cn/a-rather-long-address-to-fill-the-file\">条目</A>\n";
    // Appends whole entries until the file reaches at least 50 MiB, so the size limit is at or
    // below that.
    while (large.size() < 50 * 1024 * 1024)
        large += entry;
    large += "</DL><p>\n";
    QTest::newRow("50 MB") << large << "文件太大";
    QTest::newRow("empty") << QByteArray() << "文件是空的";
    QTest::newRow("blank") << QByteArray(" \r\n\t ") << "文件是空的";
    QByteArray binary;
    // 7919 is odd, so the bytes cycle through all 256 values, including zero. i = 1 gives 7919 &
    // 0xff = 239.
    for (int i = 0; i < 4096; ++i)
        binary += char((i * 7919) & 0xff);
    QTest::newRow("binary") << binary << "不是文本文件";
    // The explicit 16 is needed because the signature contains NUL bytes, where the C-string
    // constructor would stop.
    QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << "不是文本文件";
    QTest::newRow("plain text") << QByteArray("这只是一段文字。\n") << "不是收藏夹文件";
    QTest::newRow("html without a list") << QByteArray("<html><body><a href=\"http://a.cn\">a</a></body></html>") << "不是收藏夹文件";
    // Ten thousand folders deep must be refused as too deeply nested, not read recursively.
    QTest::newRow("html nested 10,000 folders")
        << netscapeHeader() + nested(10000, "<DL><p><DT><H3>层</H3>\n", "</DL><p>\n", "<DT><A HREF=\"http://deep.cn/\">深</A>")
        << "嵌套";
    // The nesting here is plain elements, not folders, and is still refused.
    QTest::newRow("html nested 10,000 elements")
        << netscapeHeader() + "<DL><p>" + nested(10000, "<DIV>", "</DIV>", "<A HREF=\"http://deep.cn/\">深</A>") + "</DL>"
        << "嵌套";
    const QByteArray whole = netscapeFile("<DT><H3>工作</H3>\n<DL><p>\n<DT><A HREF=\"http://a.cn/\">A</A>\n</DL><p>\n");
    // Drops the last 12 bytes of a valid file.
    QTest::newRow("html cut short") << whole.left(whole.size() - 12) << "不完整";
    QTest::newRow("html in an unknown encoding") << netscapeHeader("X-NO-SUCH-CODE") + "<DL></DL>" << "无法识别";
    // No byte-order mark or charset is declared, and the bytes are not valid UTF-8, so the message
    // must mention UTF-8.
    QTest::newRow("html not UTF-8, declaring nothing")
        << QByteArray("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p><DT><A HREF=\"http://a.cn/\">\xB0\xD9\xB6\xC8\xFF\xFF</A></DL>")
        << "UTF-8";
    // With an empty middle, the innermost folder has no children.
    QTest::newRow("json nested 10,000 folders")
        << "{\"roots\": {\"other\": " + nested(10000, "{\"type\": \"folder\", \"name\": \"x\", \"children\": [", "]}", "") + "}}"
        << "嵌套";
    QTest::newRow("json cut short") << chromiumFile().left(200) << "不完整";
    // The double comma makes this invalid JSON.
    QTest::newRow("json malformed") << QByteArray("{\"roots\": {\"other\": [1, 2,, 3]}}") << "JSON 格式错误";
    QTest::newRow("json without roots") << QByteArray("{\"a\": 1}") << "roots";
    QTest::newRow("xbel nested 10,000 folders")
        << "<?xml version=\"1.0\"?><xbel>" + nested(10000, "<folder><title>x</title>", "</folder>", "") + "</xbel>" << "嵌套";
    QTest::newRow("xbel cut short")
        << QByteArray("<?xml version=\"1.0\"?><xbel version=\"1.0\"><folder><title>工作</title><bookmark href=\"http://a.cn/\">")
        << "不完整";
    QTest::newRow("xbel malformed") << QByteArray("<?xml version=\"1.0\"?><xbel><folder></bookmark></xbel>") << "XML 格式错误";
    // The root element must be <xbel>, and an <xbel> nested under another root does not count.
    QTest::newRow("xml of another kind") << QByteArray("<?xml version=\"1.0\"?><rss><xbel/></rss>") << "不是 <xbel>";
    // Each entity holds ten of the one before, and a is 30 characters, so &g; would expand to 30 ×
    // 10^6 = 30,000,000 characters. It must end in a format error.
    QTest::newRow("xbel entity expansion")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE xbel [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
                      "<xbel><bookmark href=\"http://a.cn/\"><title>&g;</title></bookmark></xbel>")
        << "XML 格式错误";
}

// Every file is named hostile.html whatever it holds, so refusal cannot depend on the extension.
void TestBookmarkFormats::refusesHostileFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = writeFile(dir, "hostile.html", content);
    try {
        const Bookmarks read = BookmarkFile::read(path);
        // Reaching this line means the read returned instead of throwing, and the count of what it
        // read is reported.
        QFAIL(qPrintable(QString("read %1 bookmarks").arg(read.size())));
    } catch (const Failure& failure) {
        // The message must name the file, give the reason and say that no address was written.
        QVERIFY2(failure.text().contains("hostile.html"), qPrintable(failure.text()));
        QVERIFY2(failure.text().contains(reason), qPrintable(failure.text()));
        QVERIFY2(failure.text().contains("没有写入任何网址"), qPrintable(failure.text()));
    }
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestBookmarkFormats)
#include "test_bookmark_formats.moc"
