#pragma once

// Bookmark files made by the tests, in the shapes browsers write them, and
// a large sample with what importing it must give.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringEncoder>
#include <QStringList>

#include <utility>

namespace BookmarkSamples {

inline QByteArray netscapeHeader(const QByteArray& charset = "UTF-8")
{
    return "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
           "<!-- This is an automatically generated file. -->\n"
           "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=" + charset + "\">\n"
           "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n";
}

// A Netscape file holding the given body inside its top list.
inline QByteArray netscapeFile(const QString& body)
{
    return netscapeHeader() + "<DL><p>\n" + body.toUtf8() + "</DL><p>\n";
}

inline QString htmlEscaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// One row the machine's list must hold after an import.
struct Row
{
    QString name;
    QString address;
    QString trade;
    QString remark;
};

// count bookmarks in three folder shapes ("", "工作", "工作/文档", "生活"),
// with entries the import must skip: every 25th a javascript: address, every
// 40th an address repeated from earlier in the file, three addresses the
// machine's list already holds, in other forms of the same site
// ("www.s5.cn", "HTTP://WWW.S6.CN:80/"); every 30th has no name, every 11th
// a page title longer than the list's name column, whose 100th UTF-16 unit
// is the first half of a surrogate pair (the list keeps the 99 before it).
// The catalogue holds every 9th site under its other form ("www.sN.cn/" for
// "http://www.sN.cn/") and every 13th under the address itself as well.
struct LargeSample
{
    QByteArray html;
    QStringList catalogue;     // Net rows to create, in order
    QStringList alreadyListed; // addresses the machine's list holds before
    QList<Row> rows;           // rows the import adds, in file order
    QMap<QString, int> userCounts; // catalogue address -> UserCount after the import
    int duplicates = 0;
    int invalid = 0;
    int shortened = 0; // rows whose name the list keeps shortened
};

inline QString folderOf(int i)
{
    static const QStringList folders{QString(), QStringLiteral("工作"), QStringLiteral("工作/文档"), QStringLiteral("生活")};
    return folders.at(i % 4);
}

inline LargeSample largeSample(int count)
{
    LargeSample s;
    struct Entry
    {
        QString name, address, folder;
        QString stored; // the name the list keeps, when it is not the name
    };
    QList<Entry> entries;
    for (int i = 0; i < count; ++i) {
        Entry e;
        e.address = QStringLiteral("http://www.s%1.cn/").arg(i);
        if (i % 40 == 39)
            e.address = QStringLiteral("http://www.s%1.cn/").arg(i - 7);
        if (i % 25 == 24)
            e.address = QStringLiteral("javascript:void(%1)").arg(i);
        e.name = i % 30 == 0 ? QString() : QStringLiteral("站点 %1 & <%2>").arg(i).arg(i % 7);
        if (i % 11 == 3) {
            const QString start = QStringLiteral("长标题 %1 ").arg(i);
            e.name = start + QString(99 - start.size(), QChar(0x6587)) + QStringLiteral("𠮷") + QString(100, QChar(0x5C3E));
            e.stored = start + QString(99 - start.size(), QChar(0x6587));
        }
        e.folder = folderOf(i);
        entries << e;
    }
    s.alreadyListed << QStringLiteral("www.s5.cn") << QStringLiteral("HTTP://WWW.S6.CN:80/") << QStringLiteral("http://www.s7.cn/");
    for (int i = 0; i < count; i += 9) {
        s.catalogue << QStringLiteral("www.s%1.cn/").arg(i);
        if (i % 13 == 0)
            s.catalogue << QStringLiteral("http://www.s%1.cn/").arg(i);
    }
    for (const QString& a : s.catalogue)
        s.userCounts[a] = 0;

    // The file: one list per folder path, entries in file order within each.
    QMap<QString, QString> bodies;
    for (const Entry& e : entries)
        bodies[e.folder] += QStringLiteral("        <DT><A HREF=\"%1\" ADD_DATE=\"1700000000\">%2</A>\n")
                                .arg(htmlEscaped(e.address), htmlEscaped(e.name));
    QString body = bodies.value(QString());
    body += QStringLiteral("    <DT><H3>工作</H3>\n    <DL><p>\n") + bodies.value(QStringLiteral("工作"))
          + QStringLiteral("        <DT><H3>文档</H3>\n        <DL><p>\n") + bodies.value(QStringLiteral("工作/文档"))
          + QStringLiteral("        </DL><p>\n    </DL><p>\n")
          + QStringLiteral("    <DT><H3>生活</H3>\n    <DL><p>\n") + bodies.value(QStringLiteral("生活"))
          + QStringLiteral("    </DL><p>\n");
    s.html = netscapeFile(body);

    // What the import must write, in the order the file lists the entries.
    QList<Entry> fileOrder;
    for (const QString& folder : {QString(), QStringLiteral("工作"), QStringLiteral("工作/文档"), QStringLiteral("生活")})
        for (const Entry& e : entries)
            if (e.folder == folder)
                fileOrder << e;
    QSet<QString> seen;
    for (int i : {5, 6, 7})
        seen << QStringLiteral("http://www.s%1.cn/").arg(i);
    for (const Entry& e : fileOrder) {
        if (e.address.startsWith(QLatin1String("javascript:"))) {
            ++s.invalid;
            continue;
        }
        if (seen.contains(e.address)) {
            ++s.duplicates;
            continue;
        }
        seen.insert(e.address);
        const QString other = e.address.mid(7);
        bool known = false;
        for (const QString& a : {e.address, other}) {
            if (s.userCounts.contains(a)) {
                ++s.userCounts[a];
                known = true;
            }
        }
        if (!e.stored.isEmpty())
            ++s.shortened;
        s.rows << Row{e.name.isEmpty() ? e.address : !e.stored.isEmpty() ? e.stored : e.name, e.address, e.folder,
                      known ? QStringLiteral("软件网址库") : QStringLiteral("不推荐")};
    }
    return s;
}

// A gb2312-declared file as an old browser wrote it: GBK-only characters,
// a page title over the name column, an address and a folder path too long
// to be stored, a folder with "/" in its name, a byte no encoding takes, and
// sites the list holds in another form, with what the preview must say.
struct LegacySample
{
    QByteArray file;
    QList<std::pair<QString, QString>> listed; // (name, address) in the list before
    QString summary;
    QString notes;
    QStringList actions; // "name | address | trade | what happens"

    // The list's rows after the import, "name | address | trade | remark |
    // UserName | UseCount", sorted: the listed ones and every entry the
    // preview showed as imported.
    QStringList rows() const
    {
        QStringList out;
        for (const QString& action : actions)
            if (action.endsWith(QStringLiteral("| 导入")) || action.endsWith(QStringLiteral("| 导入（名称已截短）")))
                out << action.section(QStringLiteral(" | "), 0, 2) + QStringLiteral(" | 不推荐 |  | 0");
        for (const auto& [name, address] : listed)
            out << name + QStringLiteral(" | ") + address + QStringLiteral(" |  | 不推荐 |  | 0");
        out.sort();
        return out;
    }
};

inline LegacySample legacyFile()
{
    LegacySample s;
    const QString longTitle = QStringLiteral("朱镕基 王喆 堃 燊 ") + QString(120, QChar(0x6587));
    const QString shortTitle = longTitle.left(100);
    const QString longAddress = QStringLiteral("http://www.example.cn/") + QString(240, QLatin1Char('a'));
    const QString deepFolder = QString(101, QChar(0x5C42));
    const QString body = QStringLiteral(
        "<DL><p>\n"
        "<DT><A HREF=\"http://WWW.Sina.com.cn:80/\">新浪</A>\n"
        "<DT><A HREF=\"http://xn--fsqu00a.xn--0zwm56d/\">例子</A>\n"
        "<DT><A HREF=\"http://long.cn/\">%1</A>\n"
        "<DT><A HREF=\"%2\">长网址</A>\n"
        "<DT><H3>%3</H3>\n<DL><p>\n<DT><A HREF=\"http://deep.cn/\">太深</A>\n</DL><p>\n"
        "<DT><H3>A/B 测试</H3>\n<DL><p>\n<DT><A HREF=\"http://ab.cn/\">“斜杠”</A>\n</DL><p>\n"
        "<DT><A HREF=\"http://bad.cn/\">坏BYTE</A>\n"
        "</DL><p>\n").arg(longTitle, longAddress, deepFolder);
    QStringEncoder gbk("GBK");
    s.file = netscapeHeader("gb2312") + gbk.encode(body);
    s.file.replace("BYTE", "\xFF");
    s.listed = {{QStringLiteral("已有"), QStringLiteral("www.sina.com.cn")}, {QStringLiteral("例子"), QStringLiteral("例子.测试")}};
    s.summary = QStringLiteral("将导入 3 个，跳过 2 个重复，2 个无效");
    s.notes = QString::fromUtf8("1 个名称超过 100 个字符，将截短后导入。\n"
                                "2 个收藏的网址或文件夹路径太长，无法保存，不导入。\n"
                                "文件按 GBK 编码读取，其中 1 处字节无法解码，已显示为“\uFFFD”。");
    const QString slashFolder = QStringLiteral("A") + QChar(0x2215) + QStringLiteral("B 测试");
    s.actions = QStringList{
        QStringLiteral("新浪 | http://WWW.Sina.com.cn:80/ |  | 已在列表中"),
        QStringLiteral("例子 | http://xn--fsqu00a.xn--0zwm56d/ |  | 已在列表中"),
        shortTitle + QStringLiteral(" | http://long.cn/ |  | 导入（名称已截短）"),
        QStringLiteral("长网址 | ") + longAddress + QStringLiteral(" |  | 不导入：网址超过 255 个字符，无法保存"),
        QStringLiteral("太深 | http://deep.cn/ | ") + deepFolder + QStringLiteral(" | 不导入：文件夹路径超过 100 个字符，无法保存为行业"),
        QStringLiteral("“斜杠” | http://ab.cn/ | ") + slashFolder + QStringLiteral(" | 导入"),
        QString::fromUtf8("坏\uFFFD | http://bad.cn/ |  | 导入"),
    };
    return s;
}

} // namespace BookmarkSamples
