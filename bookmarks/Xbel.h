#pragma once

#include "Bookmark.h"

#include <QByteArray>

// XBEL, the XML bookmark exchange language: <xbel> holding <folder> and
// <bookmark href=...> elements, each with a <title>.
namespace Xbel {

bool looksLike(const QByteArray& bytes);

// Throws Failure for malformed or cut-short XML, another root element, or
// folders nested deeper than the limit.
Bookmarks read(const QByteArray& bytes);

// The same tree as NetscapeHtml::write; an address without a scheme is
// kept as written in the bookmark's <info><metadata owner="velmora">.
QByteArray write(const Bookmarks& entries);

} // namespace Xbel
