#pragma once

#include <QByteArray>
#include <QString>

// Turning the bytes of a bookmark file into text: a byte-order mark wins,
// then the encoding the file declares, then UTF-8. Throws Failure when the
// declared encoding is unknown or the bytes are not valid in it.
namespace TextDecoding {

// The charset named in the first kilobytes of an HTML file, e.g. from
// <META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=GBK">; empty
// when there is none.
QByteArray declaredHtmlCharset(const QByteArray& bytes);

QString decode(const QByteArray& bytes, const QByteArray& declaredCharset);

// True when the bytes hold a NUL, or other control bytes no text holds,
// in their first kilobytes (and carry no UTF-16 byte-order mark).
bool looksBinary(const QByteArray& bytes);

} // namespace TextDecoding
