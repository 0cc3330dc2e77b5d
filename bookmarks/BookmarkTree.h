#pragma once

#include "Bookmark.h"

// The entries of a flat list regrouped into their folders, for the writers:
// folders in order of first appearance, entries in list order within each.
namespace BookmarkTree {

class Visitor
{
public:
    virtual ~Visitor() = default;
    virtual void beginFolder(const QString& name, int depth) = 0;
    virtual void endFolder(int depth) = 0;
    virtual void bookmark(const Bookmark& entry, int depth) = 0;
};

// Visits the folders and entries; depth 0 is the top level.
void walk(const Bookmarks& entries, Visitor& visitor);

// The address a browser takes: the address itself when it has a scheme
// ("http:", "ftp:", ...), otherwise "http://" in front of it.
QString browserAddress(const QString& address);

} // namespace BookmarkTree
