/*
 * Reads and writes XBEL bookmark files with Qt's streaming XML reader and writer. read() walks the
 * element events once, keeping stacks of the open folders' titles and keys, so that each bookmark
 * takes the folder path around it when its end tag arrives. write() lets BookmarkTree::walk drive
 * an XmlWriter visitor between the <xbel> start and end tags. It stores an address that
 * browserAddress changed in a metadata element, which read() puts back.
 */
#include "Xbel.h"

#include "BookmarkTree.h"
#include "Failure.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace Xbel {
namespace {

const QString kOwner = QStringLiteral("velmora");

} // namespace

bool looksLike(const QByteArray& bytes)
{
    // Only the first 4096 bytes are searched, so a file whose <xbel tag comes later is not
    // recognised.
    const QByteArray head = bytes.left(4096);
    return head.contains("<xbel");
}

Bookmarks read(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    Bookmarks bookmarks;
    QStringList folders;        // the folders open around the reader
    QList<bool> titled;         // per open folder: its title was read
    QList<int> folderKeys;      // per open folder: its key
    // Counts every folder opened in the file, so each folder gets its own key in document order:
    // the first is 1, and a sibling opened after it closes is 2.
    int foldersOpened = 0;
    qsizetype current = -1;      // the bookmark being read
    bool sawRoot = false;
    int depth = 0;

    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            // Counts every open element, not just folders, so deep nesting of other elements is
            // refused too; the bound is wider than the folder limit because titles, bookmarks and
            // metadata add levels.
            if (depth > 4 * BookmarkLimits::kMaxFolderDepth + 16)
                throw Failure(QStringLiteral("文件的嵌套层次太深。"));
            const auto name = xml.name();
            if (!sawRoot) {
                if (name != QLatin1String("xbel"))
                    throw Failure(QStringLiteral("它的根元素是 <%1>，不是 <xbel>。").arg(name.toString()));
                sawRoot = true;
            } else if (name == QLatin1String("folder")) {
                folders << QString();
                titled << false;
                folderKeys << ++foldersOpened;
                if (folders.size() > BookmarkLimits::kMaxFolderDepth)
                    throw Failure(QStringLiteral("文件夹嵌套超过 %1 层。").arg(BookmarkLimits::kMaxFolderDepth));
            } else if (name == QLatin1String("bookmark")) {
                Bookmark b;
                b.address = xml.attributes().value(QLatin1String("href")).toString();
                b.added = QDateTime::fromString(xml.attributes().value(QLatin1String("added")).toString(), Qt::ISODate);
                bookmarks.append(b);
                current = bookmarks.size() - 1;
            } else if (name == QLatin1String("title")) {
                // readElementText consumes the closing </title>, so the end-element branch never
                // sees it and depth is lowered here instead.
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth;
                // A title inside a bookmark names that bookmark. Otherwise only the first title of
                // the innermost open folder names the folder, and a title outside both is dropped.
                if (current >= 0)
                    bookmarks[current].title = text;
                else if (!folders.isEmpty() && !titled.last()) {
                    folders.last() = text;
                    titled.last() = true;
                }
            } else if (name == QLatin1String("metadata") && current >= 0
                       && xml.attributes().value(QLatin1String("owner")) == kOwner) {
                const QString kept = xml.attributes().value(QLatin1String("address")).toString();
                if (!kept.isEmpty())
                    bookmarks[current].address = kept;
            }
        } else if (xml.isEndElement()) {
            --depth;
            const auto name = xml.name();
            if (name == QLatin1String("folder")) {
                folders.removeLast();
                titled.removeLast();
                folderKeys.removeLast();
            } else if (name == QLatin1String("bookmark") && current >= 0) {
                // The folder stacks are copied when the bookmark closes, which is the path still
                // open around it.
                bookmarks[current].folders = folders;
                bookmarks[current].folderKeys = folderKeys;
                current = -1;
            }
        }
    }
    // A file cut off mid-element is told apart from other malformed XML, so the user hears that it
    // may be truncated.
    if (xml.hasError()) {
        if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            throw Failure(QStringLiteral("文件不完整：XML 在第 %1 行提前结束，文件可能被截断了。").arg(xml.lineNumber()));
        throw Failure(QStringLiteral("XML 格式错误（第 %1 行，第 %2 列）：%3")
                          .arg(xml.lineNumber())
                          .arg(xml.columnNumber())
                          .arg(xml.errorString()));
    }
    if (!sawRoot)
        throw Failure(QStringLiteral("文件里没有 <xbel> 元素。"));
    return bookmarks;
}

namespace {

// Receives walk()'s callbacks in tree order; the folder's title element is written right after its
// start tag, before any of its contents.
class XmlWriter : public BookmarkTree::Visitor
{
public:
    explicit XmlWriter(QByteArray* out) : xml(out) {}
    QXmlStreamWriter xml;

    void beginFolder(const QString& name, int) override
    {
        xml.writeStartElement(QStringLiteral("folder"));
        xml.writeTextElement(QStringLiteral("title"), name);
    }
    void endFolder(int) override { xml.writeEndElement(); }
    void bookmark(const Bookmark& b, int) override
    {
        const QString href = BookmarkTree::browserAddress(b.address);
        xml.writeStartElement(QStringLiteral("bookmark"));
        xml.writeAttribute(QStringLiteral("href"), href);
        if (b.added.isValid())
            xml.writeAttribute(QStringLiteral("added"), b.added.toString(Qt::ISODate));
        xml.writeTextElement(QStringLiteral("title"), b.title);
        // The original is written in metadata only when browserAddress changed the address, e.g.
        // by adding a scheme.
        if (href != b.address) {
            xml.writeStartElement(QStringLiteral("info"));
            xml.writeStartElement(QStringLiteral("metadata"));
            xml.writeAttribute(QStringLiteral("owner"), kOwner);
            xml.writeAttribute(QStringLiteral("address"), b.address);
            xml.writeEndElement();
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
};

} // namespace

QByteArray write(const Bookmarks& entries)
{
    QByteArray out;
    XmlWriter writer(&out);
    writer.xml.setAutoFormatting(true);
    writer.xml.writeStartDocument();
    writer.xml.writeDTD(QStringLiteral("<!DOCTYPE xbel PUBLIC \"+//IDN python.org//DTD XML Bookmark Exchange Language 1.0//EN//XML\" "
                                       "\"http://pyxml.sourceforge.net/topics/dtds/xbel-1.0.dtd\">"));
    writer.xml.writeStartElement(QStringLiteral("xbel"));
    writer.xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    BookmarkTree::walk(entries, writer);
    writer.xml.writeEndElement();
    writer.xml.writeEndDocument();
    return out;
}

} // namespace Xbel
