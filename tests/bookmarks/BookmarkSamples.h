#pragma once

// Bookmark files made by the tests, in the shapes browsers write them, and
// a large sample with what importing it must give.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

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

} // namespace BookmarkSamples
