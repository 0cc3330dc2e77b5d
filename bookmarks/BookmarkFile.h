#pragma once

#include "Bookmark.h"
#include "TextDecoding.h"

#include <QString>

// A bookmark file chosen by the user: a Netscape bookmark HTML file, XBEL or
// a Chromium "Bookmarks" JSON file, told apart by its content. Every way a
// file can be unusable (missing, unreadable, empty, too large, binary, of no
// known format, malformed, cut short, in an unknown encoding, nested too
// deep) throws Failure with a text for the user that names the file.
namespace BookmarkFile {

// decoding, when given, receives the encoding a Netscape HTML file was read
// in and the places that could not be decoded (none for the other formats).
Bookmarks read(const QString& path, TextDecoding::Decoded* decoding = nullptr);

} // namespace BookmarkFile
