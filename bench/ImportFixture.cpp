/*
 * Builds input for the import benchmarks: bookmark HTML in the layout a browser exports, produced
 * in memory, and a catalogue table filled through the owner's connection. Both draw on the same
 * numbering of sites. The bookmark with number i has a root http address when i is a multiple of
 * five, and the catalogue stores exactly those addresses without their scheme.
 */
#include "ImportFixture.h"

#include "TADOConnection.h"
#include "ScopedDatabase.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace ImportFixture {

// A browser's export: folders two levels deep, an ADD_DATE and an icon on
// every entry, a few duplicates and javascript: entries.
QByteArray browserExport(int count)
{
    QByteArray html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
                      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
                      "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n"
                      "    <DT><H3 ADD_DATE=\"1700000000\" PERSONAL_TOOLBAR_FOLDER=\"true\">书签栏</H3>\n    <DL><p>\n";
    // Roughly 600 bytes of icon per entry give the file the bulk of a real export.
    const QByteArray icon = "data:image/png;base64," + QByteArray(600, 'A');
    // Each inner folder takes up to 50 bookmarks; with count 120 there are folders 0, 1 and 2
    // holding 50, 50 and 20.
    for (int folder = 0, i = 0; i < count; ++folder) {
        html += QStringLiteral("        <DT><H3 ADD_DATE=\"1700000000\">文件夹 %1</H3>\n        <DL><p>\n").arg(folder).toUtf8();
        for (int n = 0; n < 50 && i < count; ++n, ++i) {
            QString address = QStringLiteral("https://www.site%1.example.cn/page/%2?ref=bookmarks").arg(i).arg(i % 17);
            // These are the root addresses the catalogue holds in their other form.
            if (i % 5 == 0)
                address = QStringLiteral("http://www.site%1.example.cn/").arg(i);
            // Applied after the line above, so it overrides it; examples are i = 96 and 193.
            if (i % 97 == 96)
                address = QStringLiteral("javascript:void(%1)").arg(i);
            html += QStringLiteral("            <DT><A HREF=\"%1\" ADD_DATE=\"1700000000\" ICON=\"").arg(address).toUtf8() + icon
                  + QStringLiteral("\">第 %1 个网站 — 标题 &amp; 说明</A>\n").arg(i).toUtf8();
        }
        html += "        </DL><p>\n";
    }
    html += "    </DL><p>\n</DL><p>\n";
    return html;
}

// Every fifth bookmark is known to the catalogue under its other form.
void fillCatalogue(const ConnectionSettings& owner, int count)
{
    ScopedDatabase database(QStringLiteral("bench-owner"), owner);
    if (!database.open())
        qFatal("owner connection: %s", qPrintable(database.errorText()));
    QSqlDatabase db = database.database();
    {
        QSqlQuery q(db);
        // Both tables are emptied first, so each run starts from the same contents.
        q.exec(QStringLiteral("delete from UsersM"));
        q.exec(QStringLiteral("delete from Net"));
        // All inserts go into one transaction and are committed together at the end.
        db.transaction();
        q.prepare(QStringLiteral("insert into Net(NetName, NetAddress, BigType, NetType, UserCount, SumCount) values (?, ?, '综合', '门户', 0, 0)"));
        for (int i = 0; i < count; i += 5) {
            q.addBindValue(QStringLiteral("网站 %1").arg(i));
            q.addBindValue(QStringLiteral("www.site%1.example.cn/").arg(i));
            if (!q.exec())
                qFatal("fill: %s", qPrintable(q.lastError().text()));
        }
        // The same prepared insert adds unrelated sites, so lookups search a catalogue much larger
        // than the bookmarks that match it.
        for (int i = 0; i < 20000; ++i) {
            q.addBindValue(QStringLiteral("其他 %1").arg(i));
            q.addBindValue(QStringLiteral("http://www.other%1.cn").arg(i));
            q.exec();
        }
    }
    db.commit();
}

} // namespace ImportFixture
