#pragma once

#include <QByteArray>

// The names a file may give its character encoding ("gb2312", "latin1",
// "x-gbk", ...) mapped to the encoding browsers actually read it in, after
// the labels table of the WHATWG Encoding Standard: every GB 2312 label
// means GBK, "iso-8859-1", "us-ascii" and their kin mean windows-1252, and
// so on. Only the names are ours; the decoding is ICU's (TextDecoding).
namespace EncodingLabels {

// The encoding's name for the label (compared without regard to case and
// leading or trailing blanks): "GBK", "windows-1252", "UTF-8", ...;
// "replacement" for the labels browsers refuse to decode (ISO-2022-KR,
// HZ-GB-2312, ...); empty for a label no browser knows.
QByteArray encodingFor(const QByteArray& label);

} // namespace EncodingLabels
