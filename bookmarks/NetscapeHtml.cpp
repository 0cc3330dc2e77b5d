#include "NetscapeHtml.h"

#include "BookmarkTree.h"
#include "Failure.h"
#include "TextDecoding.h"

#include <gumbo.h>

#include <memory>
#include <vector>

namespace NetscapeHtml {
namespace {

// The element nesting a reader follows: a folder level takes two or three
// elements (<DT>, <DL>, <p>), so this leaves room for the folder limit.
constexpr std::size_t kMaxElementDepth = 4 * BookmarkLimits::kMaxFolderDepth + 16;

struct GumboDeleter
{
    void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

QString attribute(const GumboNode* node, const char* name)
{
    const GumboAttribute* a = gumbo_get_attribute(&node->v.element.attributes, name);
    return a ? QString::fromUtf8(a->value) : QString();
}

bool hasAttribute(const GumboNode* node, const char* name)
{
    return gumbo_get_attribute(&node->v.element.attributes, name) != nullptr;
}

// The text inside an element, its descendants' text joined in order.
QString textOf(const GumboNode* node)
{
    QString text;
    std::vector<const GumboNode*> pending{node};
    while (!pending.empty()) {
        const GumboNode* n = pending.back();
        pending.pop_back();
        if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA) {
            text += QString::fromUtf8(n->v.text.text);
        } else if (n->type == GUMBO_NODE_ELEMENT) {
            const GumboVector& children = n->v.element.children;
            for (unsigned i = children.length; i > 0; --i)
                pending.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
        }
    }
    return text;
}

const GumboVector& childrenOf(const GumboNode* node)
{
    return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
}

struct Heading
{
    QString name;
    bool isBrowserPlace = false; // the bookmarks bar or "other bookmarks": no folder
    bool present = false;
};

// One element whose children are being read.
struct Frame
{
    const GumboNode* node;
    unsigned next = 0;
    QStringList folders;
    Heading heading; // the last <H3> among the children read so far, not yet given to a <DL>
    bool insideList = false;
    QList<int> folderKeys;
};

QDateTime fromSeconds(const QString& text)
{
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok);
    return ok && seconds > 0 ? QDateTime::fromSecsSinceEpoch(seconds) : QDateTime();
}

} // namespace

bool looksLike(const QByteArray& bytes)
{
    const QByteArray head = bytes.left(4096).toLower();
    return head.contains("<!doctype netscape-bookmark-file") || bytes.toLower().contains("<dl");
}

Bookmarks read(const QByteArray& bytes, TextDecoding::Decoded* decoding)
{
    TextDecoding::Decoded decoded = TextDecoding::decode(bytes, TextDecoding::declaredHtmlCharset(bytes));
    const QByteArray utf8 = decoded.text.toUtf8();
    if (decoding) {
        decoded.text.clear();
        *decoding = std::move(decoded);
    }
    std::unique_ptr<GumboOutput, GumboDeleter> output(
        gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), std::size_t(utf8.size())));
    if (!output)
        throw Failure(QStringLiteral("它不是可读的 HTML 文件。"));

    Bookmarks bookmarks;
    bool sawList = false;
    std::vector<Frame> stack;
    int foldersOpened = 0;
    stack.push_back({output->document, 0, {}, {}, false});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const GumboVector& children = childrenOf(frame.node);
        if (frame.next >= children.length) {
            // A folder's heading may close its <DT> before its list starts (a
            // <DD> description between them): the next sibling takes it.
            const Heading left = frame.node->type == GUMBO_NODE_ELEMENT && frame.node->v.element.tag == GUMBO_TAG_DT
                                     ? frame.heading
                                     : Heading{};
            stack.pop_back();
            if (!stack.empty() && left.present)
                stack.back().heading = left;
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(children.data[frame.next++]);
        if (child->type != GUMBO_NODE_ELEMENT)
            continue;

        const GumboTag tag = child->v.element.tag;
        if (tag == GUMBO_TAG_H3) {
            frame.heading = {textOf(child),
                             hasAttribute(child, "personal_toolbar_folder") || hasAttribute(child, "unfiled_bookmarks_folder"),
                             true};
            continue;
        }
        if (tag == GUMBO_TAG_A) {
            const QString kept = attribute(child, "velmora_address");
            const QString address = kept.isEmpty() ? attribute(child, "href") : kept;
            bookmarks.append({textOf(child), address, frame.folders, fromSeconds(attribute(child, "add_date")),
                              frame.folderKeys});
            continue;
        }

        Frame inner{child, 0, frame.folders, {}, frame.insideList, frame.folderKeys};
        if (tag == GUMBO_TAG_DL) {
            sawList = true;
            if (!frame.insideList && child->v.element.original_end_tag.length == 0)
                throw Failure(QStringLiteral("文件不完整：收藏夹列表没有结束，文件可能被截断了。"));
            if (frame.heading.present && !frame.heading.isBrowserPlace) {
                inner.folders << frame.heading.name;
                inner.folderKeys << ++foldersOpened;
            }
            frame.heading = {};
            inner.insideList = true;
            if (inner.folders.size() > BookmarkLimits::kMaxFolderDepth)
                throw Failure(QStringLiteral("文件夹嵌套超过 %1 层。").arg(BookmarkLimits::kMaxFolderDepth));
        } else if (tag == GUMBO_TAG_DD) {
            inner.heading = frame.heading;
            frame.heading = {};
        } else if (tag == GUMBO_TAG_DT) {
            frame.heading = {};
        }
        if (stack.size() >= kMaxElementDepth)
            throw Failure(QStringLiteral("文件的嵌套层次太深（超过 %1 层）。").arg(kMaxElementDepth));
        stack.push_back(std::move(inner));
    }
    if (!sawList)
        throw Failure(QStringLiteral("文件里没有收藏夹列表（<DL>）。"));
    return bookmarks;
}

namespace {

QString escaped(const QString& text)
{
    QString out = text.toHtmlEscaped(); // & < > "
    out.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    return out;
}

class HtmlWriter : public BookmarkTree::Visitor
{
public:
    QString text;

    void beginFolder(const QString& name, int depth) override
    {
        text += indent(depth) + QStringLiteral("<DT><H3>") + escaped(name) + QStringLiteral("</H3>\n");
        text += indent(depth) + QStringLiteral("<DL><p>\n");
    }
    void endFolder(int depth) override { text += indent(depth) + QStringLiteral("</DL><p>\n"); }
    void bookmark(const Bookmark& b, int depth) override
    {
        const QString href = BookmarkTree::browserAddress(b.address);
        text += indent(depth) + QStringLiteral("<DT><A HREF=\"") + escaped(href) + QLatin1Char('"');
        if (href != b.address)
            text += QStringLiteral(" VELMORA_ADDRESS=\"") + escaped(b.address) + QLatin1Char('"');
        if (b.added.isValid())
            text += QStringLiteral(" ADD_DATE=\"%1\"").arg(b.added.toSecsSinceEpoch());
        text += QLatin1Char('>') + escaped(b.title) + QStringLiteral("</A>\n");
    }

private:
    static QString indent(int depth) { return QString(4 * (depth + 1), QLatin1Char(' ')); }
};

} // namespace

QByteArray write(const Bookmarks& entries)
{
    HtmlWriter writer;
    writer.text = QStringLiteral(
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
        "<!-- This is an automatically generated file.\n"
        "     It will be read and overwritten.\n"
        "     DO NOT EDIT! -->\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
        "<TITLE>Bookmarks</TITLE>\n"
        "<H1>Bookmarks</H1>\n"
        "<DL><p>\n");
    BookmarkTree::walk(entries, writer);
    writer.text += QStringLiteral("</DL><p>\n");
    return writer.text.toUtf8();
}

} // namespace NetscapeHtml
