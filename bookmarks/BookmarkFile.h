#pragma once

#include "Bookmark.h"

#include <QString>

// A bookmark file chosen by the user: a Netscape bookmark HTML file, XBEL or
// a Chromium "Bookmarks" JSON file, told apart by its content. Every way a
// file can be unusable (missing, unreadable, empty, too large, binary, of no
// known format, malformed, cut short, in an unknown encoding, nested too
// deep) throws Failure with a text for the user that names the file.
namespace BookmarkFile {

Bookmarks read(const QString& path);

} // namespace BookmarkFile
