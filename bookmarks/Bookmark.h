#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// One bookmark as a browser or a bookmark file holds it: its name, its
// address as written, the names of the folders it sits in (outermost
// first; the browser's own top places such as the bookmarks bar are no
// folders), and when it was added, where the source says so.
struct Bookmark
{
    QString title;
    QString address;
    QStringList folders;
    QDateTime added;
    // One key per folder of folders, telling apart two folders of one name
    // in the same folder (keys differ between folders of one source);
    // empty where the source tells none.
    QList<int> folderKeys;

    bool operator==(const Bookmark& other) const
    {
        return title == other.title && address == other.address && folders == other.folders;
    }
};

using Bookmarks = QList<Bookmark>;

// Limits every reader keeps, so that a hostile file gets a clear message
// instead of exhausting the program.
namespace BookmarkLimits {
constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;
constexpr int kMaxFolderDepth = 100;
} // namespace BookmarkLimits
