#include "TextDecoding.h"

#include "Failure.h"

#include <QStringDecoder>

namespace TextDecoding {
namespace {

constexpr qsizetype kHeadBytes = 4096;

bool isCharsetChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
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

QString decode(const QByteArray& bytes, const QByteArray& declaredCharset)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decode(bytes.mid(3), "utf-8");
    if (bytes.startsWith("\xFF\xFE"))
        return decode(bytes.mid(2), "utf-16le");
    if (bytes.startsWith("\xFE\xFF"))
        return decode(bytes.mid(2), "utf-16be");

    const QByteArray name = declaredCharset.isEmpty() ? QByteArray("utf-8") : declaredCharset;
    QStringDecoder decoder(name.constData());
    if (!decoder.isValid())
        throw Failure(QStringLiteral("它声明的编码“%1”无法识别。").arg(QString::fromLatin1(name)));
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw Failure(QStringLiteral("它的内容不是有效的 %1 编码文本。").arg(QString::fromLatin1(name).toUpper()));
    return text;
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
