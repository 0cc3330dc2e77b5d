/*
 * Turns a Chromium "Bookmarks" JSON document into the flat bookmark list, each entry carrying its
 * folder names and matching folder keys. looksLike only checks the first non-blank byte. read
 * parses the whole document and turns parse errors into user messages. It then walks each root
 * with an explicit stack instead of recursion, so deep nesting cannot exhaust the call stack.
 * Entries come out in document order, roots in the order bookmark_bar, other, synced, then any
 * others.
 */
#include "ChromiumJson.h"

#include "Failure.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

namespace ChromiumJson {
namespace {

// Chromium counts microseconds from 1601-01-01 UTC.
QDateTime fromChromiumTime(const QJsonValue& value)
{
    bool ok = false;
    // Chromium stores the time as a decimal string. For example, "13300000000000000" µs gives
    // 13300000000 s − 11644473600 = 1655526400 s since 1970.
    const qint64 micros = value.toString().toLongLong(&ok);
    if (!ok || micros <= 0)
        return {};
    constexpr qint64 kSecondsFrom1601To1970 = 11644473600LL;
    return QDateTime::fromSecsSinceEpoch(micros / 1000000 - kSecondsFrom1601To1970);
}

} // namespace

// Empty or all-blank input gives false, and so does any leading byte other than blanks and "{" (a
// byte order mark, for one).
bool looksLike(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        return c == '{';
    }
    return false;
}

Bookmarks read(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        // A document cut short fails where its bytes end.
        qsizetype end = bytes.size();
        // Bytes up to 32 (blanks, newlines, controls) are dropped from the end. An error at or
        // past the last remaining byte means the text stopped mid-document, and it is reported as
        // cut short rather than malformed.
        while (end > 0 && static_cast<unsigned char>(bytes.at(end - 1)) <= 32)
            --end;
        if (error.offset >= end - 1)
            throw Failure(QStringLiteral("文件不完整：JSON 在第 %1 个字节处提前结束，文件可能被截断了。").arg(error.offset));
        if (error.error == QJsonParseError::DeepNesting)
            throw Failure(QStringLiteral("文件的嵌套层次太深。"));
        throw Failure(QStringLiteral("JSON 格式错误（第 %1 个字节）：%2").arg(error.offset).arg(error.errorString()));
    }
    const QJsonObject roots = document.object().value(QLatin1String("roots")).toObject();
    if (roots.isEmpty())
        throw Failure(QStringLiteral("它不是 Chromium 收藏夹文件（没有 \"roots\"）。"));

    // A node waiting to be visited, together with the folder path and keys of the folders around
    // it.
    struct Pending
    {
        QJsonObject node;
        QStringList folders;
        // Each folder's key is its sequence number in the file, so two folders of one name stay
        // apart for the writers downstream.
        QList<int> folderKeys;
    };
    Bookmarks bookmarks;
    int foldersOpened = 0;
    // The roots are the browser's places (bookmarks bar, other, mobile):
    // their children sit at the top level. Chromium's own order of them.
    QStringList order{QStringLiteral("bookmark_bar"), QStringLiteral("other"), QStringLiteral("synced")};
    // QJsonObject keys come sorted, so unknown roots follow the three known ones in alphabetical
    // order.
    for (const QString& key : roots.keys())
        if (!order.contains(key))
            order << key;
    for (const QString& key : order) {
        const QJsonObject root = roots.value(key).toObject();
        if (root.isEmpty())
            continue;
        std::vector<Pending> pending;
        const QJsonArray children = root.value(QLatin1String("children")).toArray();
        // Children are pushed last-first so that popping yields them in document order.
        for (auto it = children.end(); it != children.begin();)
            pending.push_back({(--it)->toObject(), {}, {}});
        while (!pending.empty()) {
            const Pending p = std::move(pending.back());
            pending.pop_back();
            const QString type = p.node.value(QLatin1String("type")).toString();
            const QString name = p.node.value(QLatin1String("name")).toString();
            // Nodes of any other type, or with no type, are skipped together with whatever they
            // contain.
            if (type == QLatin1String("url")) {
                bookmarks.append({name, p.node.value(QLatin1String("url")).toString(), p.folders,
                                  fromChromiumTime(p.node.value(QLatin1String("date_added"))), p.folderKeys});
            } else if (type == QLatin1String("folder")) {
                QStringList folders = p.folders;
                folders << name;
                QList<int> folderKeys = p.folderKeys;
                // Keys start at 1 and keep counting across all roots, so no two folders in one
                // file share a key.
                folderKeys << ++foldersOpened;
                // The depth is checked when a folder is entered, before any of its children are
                // queued.
                if (folders.size() > BookmarkLimits::kMaxFolderDepth)
                    throw Failure(QStringLiteral("文件夹嵌套超过 %1 层。").arg(BookmarkLimits::kMaxFolderDepth));
                const QJsonArray inner = p.node.value(QLatin1String("children")).toArray();
                for (auto it = inner.end(); it != inner.begin();)
                    pending.push_back({(--it)->toObject(), folders, folderKeys});
            }
        }
    }
    return bookmarks;
}

} // namespace ChromiumJson
