#pragma once

#include "Bookmark.h"
#include "TextDecoding.h"

#include <QByteArray>

// The Netscape bookmark file that every browser exports and imports: nested
// <DL> lists of <DT><H3>folder</H3> and <DT><A HREF=...>name</A> entries.
namespace NetscapeHtml {

// True when the bytes look like such a file (its DOCTYPE, or a <DL> list).
bool looksLike(const QByteArray& bytes);

// Reads the file with the gumbo HTML parser, in the encoding its <META>
// declares (UTF-8 when it declares none), as browsers read that charset
// (TextDecoding); decoding, when given, receives the encoding and the count
// of undecodable places. Throws Failure with a text for the user when the
// encoding is unknown, the file is cut short, holds no list or nests its
// folders deeper than the limit.
Bookmarks read(const QByteArray& bytes, TextDecoding::Decoded* decoding = nullptr);

// Writes the entries as a UTF-8 Netscape bookmark file, one folder level per
// part of each entry's folder path, folders in order of first appearance.
// An address without a scheme gets "http://" in HREF, so browsers take it,
// and is kept as written in VELMORA_ADDRESS, which read() prefers.
QByteArray write(const Bookmarks& entries);

} // namespace NetscapeHtml
