/*
 * Reads Firefox bookmarks from a copy of places.sqlite, so the live database of a running Firefox
 * is never opened. read copies the file and its write-ahead log into a temporary folder, which is
 * removed when read returns. readCopy then loads every moz_bookmarks row into a table keyed by id,
 * links children to parents, and walks depth-first from the nodes that have no parent row.
 * Firefox's built-in root folders add no folder name. Tag folders are left out with their
 * contents, and rows that are neither bookmarks nor folders produce nothing.
 */
#include "FirefoxPlaces.h"

#include "Failure.h"
#include "ScopedDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <vector>

namespace FirefoxPlaces {
namespace {

// Values of moz_bookmarks.type; rows of any other type are ignored.
constexpr int kBookmark = 1;
constexpr int kFolder = 2;

// One moz_bookmarks row. children is filled after all rows are read, in query order, which is each
// folder's position order.
struct Node
{
    int type = 0;
    qint64 parent = 0;
    QString title;
    QString url;
    QString guid;
    QDateTime added;
    std::vector<qint64> children;
};

// Firefox's own places: their children sit at the top level; the tags
// folder holds tags, not bookmarks.
bool isBrowserPlace(const QString& guid)
{
    // The fixed guids of Firefox's root, menu, toolbar, unfiled and mobile folders.
    return guid == QLatin1String("root________") || guid == QLatin1String("menu________")
        || guid == QLatin1String("toolbar_____") || guid == QLatin1String("unfiled_____")
        || guid == QLatin1String("mobile______");
}

void copyOrFail(const QString& from, const QString& to)
{
    if (!QFile::copy(from, to))
        throw Failure(QStringLiteral("无法复制“%1”。").arg(from));
}

Bookmarks readCopy(const QString& copyPath)
{
    ScopedDatabase places(QStringLiteral("firefox-places"), ScopedDatabase::sqliteFile(copyPath));
    Bookmarks bookmarks;
    {
        if (!places.open())
            throw Failure(QStringLiteral("无法打开 Firefox 的收藏夹数据库：%1").arg(places.errorText()));
        QSqlDatabase db = places.database();
        QSqlQuery query(db);
        query.setForwardOnly(true);
        // The left join keeps folders, which have no moz_places row; their url comes back empty.
        if (!query.exec(QStringLiteral("select b.id, b.type, b.parent, b.position, b.title, b.dateAdded, b.guid, p.url "
                                       "from moz_bookmarks b left join moz_places p on p.id = b.fk "
                                       "order by b.parent, b.position, b.id"))) {
            const QString error = query.lastError().text();
            throw Failure(QStringLiteral("它不是 Firefox 的收藏夹数据库：%1").arg(error));
        }
        QHash<qint64, Node> nodes;
        std::vector<qint64> order;
        while (query.next()) {
            Node n;
            n.type = query.value(1).toInt();
            n.parent = query.value(2).toLongLong();
            n.title = query.value(4).toString();
            const qint64 micros = query.value(5).toLongLong();
            // dateAdded is in microseconds since 1970; 1700000000000000 becomes 1700000000000 ms.
            // A value of zero or below leaves added invalid.
            if (micros > 0)
                n.added = QDateTime::fromMSecsSinceEpoch(micros / 1000);
            n.guid = query.value(6).toString();
            n.url = query.value(7).toString();
            const qint64 id = query.value(0).toLongLong();
            nodes.insert(id, n);
            order.push_back(id);
        }
        // All rows now sit in nodes, so the query and the connection are released before the tree
        // is walked.
        query = QSqlQuery();
        db.close();

        std::vector<qint64> tops;
        for (const qint64 id : order) {
            // A node whose parent id has no row (such as the root, whose parent is 0) or that
            // names itself as parent becomes a top node.
            auto parent = nodes.find(nodes.value(id).parent);
            if (parent != nodes.end() && parent.key() != id)
                parent->children.push_back(id);
            else
                tops.push_back(id);
        }
        struct Pending
        {
            qint64 id;
            QStringList folders;
            QList<int> folderKeys;
        };
        std::vector<Pending> pending;
        // Pushed in reverse so that popping follows query order.
        for (auto it = tops.rbegin(); it != tops.rend(); ++it)
            pending.push_back({*it, {}, {}});
        QSet<qint64> seen;
        while (!pending.empty()) {
            const Pending p = std::move(pending.back());
            pending.pop_back();
            // Each id is expanded at most once, so a parent loop ends instead of looping forever.
            if (seen.contains(p.id))
                continue; // a damaged file whose parents form a loop
            seen.insert(p.id);
            const Node& n = nodes[p.id];
            if (n.type == kBookmark) {
                bookmarks.append({n.title, n.url, p.folders, n.added, p.folderKeys});
            } else if (n.type == kFolder && n.guid != QLatin1String("tags________")) {
                QStringList folders = p.folders;
                QList<int> folderKeys = p.folderKeys;
                // Built-in places add neither name nor key, so their children land at the top
                // level.
                if (!isBrowserPlace(n.guid)) {
                    folders << n.title;
                    // The row id, narrowed to int, serves as the folder key.
                    folderKeys << int(p.id);
                }
                if (folders.size() > BookmarkLimits::kMaxFolderDepth)
                    throw Failure(QStringLiteral("文件夹嵌套超过 %1 层。").arg(BookmarkLimits::kMaxFolderDepth));
                for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
                    pending.push_back({*it, folders, folderKeys});
            }
        }
    }
    return bookmarks;
}

} // namespace

Bookmarks read(const QString& placesPath)
{
    if (!QFileInfo(placesPath).isFile())
        throw Failure(QStringLiteral("找不到“%1”。").arg(placesPath));
    // QTemporaryDir deletes the folder and the copies when it goes out of scope, after readCopy
    // has finished.
    QTemporaryDir folder;
    if (!folder.isValid())
        throw Failure(QStringLiteral("无法建立临时文件夹：%1").arg(folder.errorString()));
    const QString copy = folder.filePath(QStringLiteral("places.sqlite"));
    copyOrFail(placesPath, copy);
    // Recent changes of a running Firefox are still in its write-ahead log.
    if (QFileInfo::exists(placesPath + QStringLiteral("-wal")))
        copyOrFail(placesPath + QStringLiteral("-wal"), copy + QStringLiteral("-wal"));
    // QFile::copy carries over the source's permissions; this makes the copy readable and writable
    // by its owner whatever they were.
    QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return readCopy(copy);
}

} // namespace FirefoxPlaces
