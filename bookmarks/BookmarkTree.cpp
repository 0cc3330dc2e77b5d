/*
 * Rebuilds a folder tree from a flat list of bookmarks, each carrying its path of folder names,
 * and reports it depth-first to a Visitor. walk builds the whole tree in one pass, and
 * Folder::child creates a subfolder the first time its name appears under a parent. visit then
 * replays each folder's recorded order, so subfolders and entries come out interleaved as they
 * were first met.
 */
#include "BookmarkTree.h"

#include <QRegularExpression>

#include <memory>
#include <vector>

namespace BookmarkTree {
namespace {

struct Folder
{
    QString name;
    std::vector<std::unique_ptr<Folder>> folders;
    std::vector<const Bookmark*> entries;
    // Without this record, a folder's subfolders and entries could only be emitted as two separate
    // runs, losing their interleaving in the source list.
    std::vector<std::pair<bool, std::size_t>> order; // (is folder, index) in order of appearance

    // Folders are matched by name alone, so two source folders of one name under one parent merge
    // into a single folder here.
    Folder* child(const QString& childName)
    {
        for (auto& f : folders)
            if (f->name == childName)
                return f.get();
        folders.push_back(std::make_unique<Folder>());
        folders.back()->name = childName;
        order.emplace_back(true, folders.size() - 1);
        return folders.back().get();
    }
};

// Recursion depth follows folder nesting; each subfolder is announced, filled at depth + 1, then
// closed at its own depth.
void visit(const Folder& folder, int depth, Visitor& visitor)
{
    for (const auto& [isFolder, index] : folder.order) {
        if (isFolder) {
            const Folder& inner = *folder.folders[index];
            visitor.beginFolder(inner.name, depth);
            visit(inner, depth + 1, visitor);
            visitor.endFolder(depth);
        } else {
            visitor.bookmark(*folder.entries[index], depth);
        }
    }
}

} // namespace

void walk(const Bookmarks& entries, Visitor& visitor)
{
    Folder top;
    for (const Bookmark& entry : entries) {
        Folder* folder = &top;
        for (const QString& name : entry.folders)
            folder = folder->child(name);
        folder->entries.push_back(&entry);
        folder->order.emplace_back(false, folder->entries.size() - 1);
    }
    visit(top, 0, visitor);
}

QString browserAddress(const QString& address)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+\\-]*:"));
    return scheme.match(address).hasMatch() ? address : QStringLiteral("http://") + address;
}

} // namespace BookmarkTree
