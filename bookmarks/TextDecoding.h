#pragma once

#include <QByteArray>
#include <QString>

// Turning the bytes of a bookmark file into text the way browsers do: a
// byte-order mark wins, then the encoding the file declares, read through
// the WHATWG labels (EncodingLabels: "gb2312" is GBK, "iso-8859-1" is
// windows-1252), else UTF-8. The decoding itself is Qt's, backed by ICU.
namespace TextDecoding {

struct Decoded
{
    QString text;
    QByteArray encoding; // the encoding read in: "UTF-8", "GBK", "windows-1252", ...
    // Places where the bytes could not be decoded in that encoding; each is
    // a U+FFFD in the text.
    int undecodable = 0;
};

// The charset named in the first kilobytes of an HTML file, e.g. from
// <META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=GBK">; empty
// when there is none.
QByteArray declaredHtmlCharset(const QByteArray& bytes);

// With a declared charset, bytes that are not valid in it become U+FFFD and
// are counted. Throws Failure with a text for the user when the declared
// charset is unknown or one browsers refuse (ISO-2022-KR, HZ-GB-2312, ...),
// and when a file that declares nothing is not valid UTF-8. As in an HTML
// <META>, a declared UTF-16 means UTF-8 and x-user-defined windows-1252.
Decoded decode(const QByteArray& bytes, const QByteArray& declaredCharset);

// True when the bytes hold a NUL, or other control bytes no text holds,
// in their first kilobytes (and carry no UTF-16 byte-order mark).
bool looksBinary(const QByteArray& bytes);

} // namespace TextDecoding
