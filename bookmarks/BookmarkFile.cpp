/*
 * Reads the bookmark file at a path and turns it into bookmarks. The bytes are first checked for
 * existence, size, blankness and binary content, then given to the first reader whose looksLike
 * accepts them, tried in the order Chromium JSON, XBEL, Netscape HTML. Every refusal, including a
 * Failure thrown by a reader, becomes a Failure naming the file, giving the reason and saying that
 * no address was written.
 */
#include "BookmarkFile.h"

#include "ChromiumJson.h"
#include "Failure.h"
#include "NetscapeHtml.h"
#include "TextDecoding.h"
#include "Xbel.h"

#include <QFile>
#include <QFileInfo>

namespace BookmarkFile {
namespace {

// Keeps only the file name of the path, so the message shows no folders.
[[noreturn]] void refuse(const QString& path, const QString& reason)
{
    throw Failure(QStringLiteral("无法导入“%1”：%2\n没有写入任何网址。").arg(QFileInfo(path).fileName(), reason));
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile())
        refuse(path, QStringLiteral("文件不存在。"));
    if (file.size() > BookmarkLimits::kMaxFileBytes)
        refuse(path, QStringLiteral("文件太大（%1 MB），收藏夹文件最大 %2 MB。")
                         .arg(file.size() / (1024 * 1024))
                         .arg(BookmarkLimits::kMaxFileBytes / (1024 * 1024)));
    if (!file.open(QIODevice::ReadOnly))
        refuse(path, file.errorString());
    // Reading one byte past the limit catches a file that grew after the size check, since that
    // size can be stale.
    QByteArray bytes = file.read(BookmarkLimits::kMaxFileBytes + 1);
    if (bytes.size() > BookmarkLimits::kMaxFileBytes)
        refuse(path, QStringLiteral("文件太大，收藏夹文件最大 %1 MB。").arg(BookmarkLimits::kMaxFileBytes / (1024 * 1024)));
    return bytes;
}

// Every byte up to 32 (controls and space) counts as blank, so a file of only newlines is refused
// as empty.
bool blank(const QByteArray& bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) > 32)
            return false;
    return true;
}

} // namespace

Bookmarks read(const QString& path, TextDecoding::Decoded* decoding)
{
    // Cleared first so a caller never keeps a decoding from an earlier file when this one is
    // refused or read as JSON or XBEL, which leave it untouched.
    if (decoding)
        *decoding = {};
    const QByteArray bytes = contentOf(path);
    if (blank(bytes))
        refuse(path, QStringLiteral("文件是空的。"));
    if (TextDecoding::looksBinary(bytes))
        refuse(path, QStringLiteral("它不是文本文件，不是收藏夹文件。"));
    try {
        if (ChromiumJson::looksLike(bytes))
            return ChromiumJson::read(bytes);
        if (Xbel::looksLike(bytes))
            return Xbel::read(bytes);
        if (NetscapeHtml::looksLike(bytes))
            return NetscapeHtml::read(bytes, decoding);
    } catch (const Failure& failure) {
        refuse(path, failure.text());
    }
    // Reached when no reader claims the bytes.
    refuse(path, QStringLiteral("它不是收藏夹文件。可以导入的是浏览器导出的收藏夹 HTML 文件、XBEL 文件和 Chromium 的 Bookmarks 文件。"));
}

} // namespace BookmarkFile
