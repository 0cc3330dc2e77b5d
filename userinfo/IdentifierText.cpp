/*
 * Turns identifier bytes into text in three tries. UTF-8 comes first, so ASCII and any valid UTF-8
 * keep their exact text. GB18030 through iconv comes next. Otherwise the result is a U+FFFD marker
 * followed by hex digits, which keeps distinct inputs apart.
 */
#include "IdentifierText.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>
#include <memory>

namespace {

// An identifier column holds 128 characters.
constexpr qsizetype kLongestIdentifier = 128;

bool decodeUtf8(const QByteArray& bytes, QString* text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = decoder.decode(bytes);
    // Any invalid sequence sets hasError(), so the caller discards this text and tries GB18030
    // instead.
    return !decoder.hasError();
}

// GB18030 through the C library's iconv; false when a byte sequence is not
// GB18030 or is cut short.
bool decodeGb18030(const QByteArray& bytes, QString* text)
{
    iconv_t converter = iconv_open("UTF-8", "GB18030");
    if (converter == iconv_t(-1))
        return false;
    std::unique_ptr<void, int (*)(iconv_t)> closer(converter, iconv_close);
    QByteArray input = bytes;
    // The buffer gets four output bytes per input byte plus four, so one iconv call converts
    // everything. A nonzero inLeft then means the input stopped part-way.
    QByteArray output(bytes.size() * 4 + 4, '\0');
    char* in = input.data();
    size_t inLeft = size_t(input.size());
    char* out = output.data();
    size_t outLeft = size_t(output.size());
    if (iconv(converter, &in, &inLeft, &out, &outLeft) == size_t(-1) || inLeft != 0)
        return false;
    output.truncate(output.size() - qsizetype(outLeft));
    return decodeUtf8(output, text);
}

QString undecodable(const QByteArray& bytes)
{
    const QString marker(QChar(0xFFFD));
    const QString hex = QString::fromLatin1(bytes.toHex());
    // Example: 20 bytes give 40 hex digits, or 41 characters with the marker, kept as is. 64 bytes
    // would give 129 characters, so the 64 hex digits of their SHA-256 are used instead.
    if (marker.size() + hex.size() <= kLongestIdentifier)
        return marker + hex;
    return marker + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

QString identifierText(const QByteArray& bytes)
{
    QString text;
    if (decodeUtf8(bytes, &text) || decodeGb18030(bytes, &text))
        return text;
    return undecodable(bytes);
}
