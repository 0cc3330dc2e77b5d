#include "TextDecoding.h"

#include "EncodingLabels.h"
#include "Failure.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace TextDecoding {
namespace {

constexpr qsizetype kHeadBytes = 4096;
constexpr char16_t kReplacement = 0xFFFD;
constexpr char16_t kIcuSubstitute = 0x001A; // what some ICU converters put in place of a bad byte

bool isCharsetChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
}

// Browsers read a lone byte 0x80 in GBK and gb18030 text as "€" (as
// Windows' code page 936 does); ICU's gb18030 does not. Such a byte, where a
// character begins, becomes gb18030's own two bytes for "€" (A2 E3).
QByteArray withEuroSign(const QByteArray& bytes)
{
    if (!bytes.contains('\x80'))
        return bytes;
    QByteArray out;
    out.reserve(bytes.size() + 16);
    const qsizetype n = bytes.size();
    auto at = [&](qsizetype i) { return i < n ? static_cast<unsigned char>(bytes.at(i)) : 0u; };
    for (qsizetype i = 0; i < n;) {
        const unsigned b = at(i);
        if (b == 0x80) {
            out += "\xA2\xE3";
            ++i;
            continue;
        }
        qsizetype length = 1;
        if (b >= 0x81 && b <= 0xFE && i + 1 < n) {
            const unsigned second = at(i + 1);
            const bool digit = second >= 0x30 && second <= 0x39;
            if (digit && i + 3 < n && at(i + 2) >= 0x81 && at(i + 2) <= 0xFE && at(i + 3) >= 0x30 && at(i + 3) <= 0x39)
                length = 4;
            else if (second >= 0x40 && second != 0x7F)
                length = 2; // a trail byte, or a bad one that is not ASCII (taken with its lead)
        }
        out += bytes.mid(i, length);
        i += length;
    }
    return out;
}

// Decodes the whole text with ICU's converter of that name. A sequence cut
// short at the very end is a bad sequence too: a line break after the last
// byte makes the converter give it back as one.
QString decodeAll(const QByteArray& bytes, const QByteArray& name, bool* known)
{
    QStringDecoder decoder(name.constData(), QStringConverter::Flag::Stateless);
    *known = decoder.isValid();
    if (!*known)
        return {};
    const bool wide = name.startsWith("UTF-16");
    QString text = decoder.decode(wide ? bytes : bytes + '\n');
    if (!wide && text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (decoder.hasError() && !bytes.contains('\x1A'))
        text.replace(QChar(kIcuSubstitute), QChar(kReplacement));
    return text;
}

// U+FFFD the bytes themselves hold (validly encoded), which are no error.
int encodedReplacements(const QByteArray& bytes, const QByteArray& name)
{
    QStringEncoder encoder(name.constData());
    if (!encoder.isValid())
        return 0;
    const QByteArray pattern = encoder.encode(QString(QChar(kReplacement)));
    if (encoder.hasError() || pattern.isEmpty() || pattern == "?")
        return 0;
    return int(bytes.count(pattern));
}

[[noreturn]] void refuseLabel(const QByteArray& label)
{
    throw Failure(QStringLiteral("它声明的编码“%1”无法识别。").arg(QString::fromLatin1(label)));
}

// The bytes in that encoding (one of EncodingLabels' names); false when ICU
// has no converter for it.
bool decodeAs(const QByteArray& bytes, const QByteArray& encoding, Decoded* result)
{
    // GBK text is read with the gb18030 decoder, which takes every GBK
    // sequence and gb18030's four-byte ones as well, as browsers do.
    const bool gb = encoding == "GBK" || encoding == "gb18030";
    const QByteArray converter = gb ? QByteArray("gb18030") : encoding;
    const QByteArray input = gb ? withEuroSign(bytes) : bytes;
    bool known = false;
    result->text = decodeAll(input, converter, &known);
    result->encoding = encoding;
    result->undecodable = known ? int(result->text.count(QChar(kReplacement))) - encodedReplacements(input, converter) : 0;
    return known;
}

} // namespace

QByteArray declaredHtmlCharset(const QByteArray& bytes)
{
    const QByteArray head = bytes.left(kHeadBytes).toLower();
    qsizetype at = 0;
    while ((at = head.indexOf("charset", at)) >= 0) {
        qsizetype p = at + 7;
        while (p < head.size() && (head.at(p) == ' ' || head.at(p) == '\t'))
            ++p;
        if (p < head.size() && head.at(p) == '=') {
            ++p;
            while (p < head.size() && (head.at(p) == ' ' || head.at(p) == '"' || head.at(p) == '\''))
                ++p;
            qsizetype end = p;
            while (end < head.size() && isCharsetChar(head.at(end)))
                ++end;
            if (end > p)
                return head.mid(p, end - p);
        }
        at = p;
    }
    return {};
}

Decoded decode(const QByteArray& bytes, const QByteArray& declaredCharset)
{
    Decoded result;
    const std::pair<const char*, const char*> marks[] = {
        {"\xEF\xBB\xBF", "UTF-8"}, {"\xFF\xFE", "UTF-16LE"}, {"\xFE\xFF", "UTF-16BE"}};
    for (const auto& [mark, encoding] : marks) {
        if (bytes.startsWith(mark)) {
            decodeAs(bytes.mid(qstrlen(mark)), encoding, &result);
            return result;
        }
    }

    if (declaredCharset.isEmpty()) {
        // Nothing declared: UTF-8, and only UTF-8; guessing another
        // encoding would put wrong characters in the list.
        QStringDecoder utf8(QStringConverter::Utf8);
        result.text = utf8.decode(bytes);
        if (utf8.hasError())
            throw Failure(QStringLiteral("它的内容不是有效的 UTF-8 编码文本，文件里也没有声明别的编码。"));
        result.encoding = "UTF-8";
        return result;
    }

    QByteArray encoding = EncodingLabels::encodingFor(declaredCharset);
    if (encoding.isEmpty())
        refuseLabel(declaredCharset);
    if (encoding == "replacement")
        throw Failure(QStringLiteral("它声明的编码“%1”不安全，浏览器也不读取这种编码的文件。")
                          .arg(QString::fromLatin1(declaredCharset)));
    if (encoding == "UTF-16LE" || encoding == "UTF-16BE")
        encoding = "UTF-8"; // a <META> is only readable when the bytes are ASCII-compatible
    if (encoding == "x-user-defined")
        encoding = "windows-1252";

    if (!decodeAs(bytes, encoding, &result))
        refuseLabel(declaredCharset);
    return result;
}

bool looksBinary(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return false;
    const QByteArray head = bytes.left(kHeadBytes);
    for (const char c : head) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 && b != '\t' && b != '\n' && b != '\r' && b != '\f')
            return true;
    }
    return false;
}

} // namespace TextDecoding
