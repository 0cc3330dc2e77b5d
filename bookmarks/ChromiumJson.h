#pragma once

#include "Bookmark.h"

#include <QByteArray>

// The "Bookmarks" file of a Chromium or Chrome profile: a JSON object whose
// "roots" (bookmark_bar, other, synced, ...) hold nodes of type "folder"
// with "children" and of type "url" with "url" and "name".
namespace ChromiumJson {

bool looksLike(const QByteArray& bytes);

// Throws Failure for malformed or cut-short JSON, or a document without roots.
Bookmarks read(const QByteArray& bytes);

} // namespace ChromiumJson
