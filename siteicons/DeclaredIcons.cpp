/*
 * Parses a page's HTML with gumbo and returns the addresses of the icons its <link> elements
 * declare, best first. read() walks the parse tree in document order. It collects the link
 * elements and takes the last non-empty <base href> it meets, resolved against the page address.
 * Every link is then resolved against that final base, even a link that came before the <base>.
 * Icon links whose address is http or https with a host are ranked by rankOf. A stable sort keeps
 * document order among equal ranks, and a repeated address keeps only its best place.
 */
#include "DeclaredIcons.h"

#include <QStringList>

#include <algorithm>
#include <gumbo.h>
#include <memory>
#include <vector>

namespace DeclaredIcons {
namespace {

struct OutputDeleter
{
    // The parse output has to be freed with the same options it was parsed with, so the unique_ptr
    // in read() owns it through this deleter.
    void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

QString attribute(const GumboNode* node, const char* name)
{
    const GumboAttribute* a = gumbo_get_attribute(&node->v.element.attributes, name);
    return a ? QString::fromUtf8(a->value).trimmed() : QString();
}

struct Candidate
{
    QUrl url;
    int rank; // lower is better
    int order;
};

// How well a declared icon suits a list row: plain icons of 16 to 32
// pixels first, then other icons by size, then touch icons.
int rankOf(const QStringList& rel, const QString& sizes, const QString& type)
{
    int rank = 0;
    if (rel.contains(QStringLiteral("apple-touch-icon")) || rel.contains(QStringLiteral("apple-touch-icon-precomposed")))
        rank += 100;
    if (rel.contains(QStringLiteral("mask-icon")))
        rank += 200; // a one-colour SVG drawn in the tab's colour
    if (type.contains(QStringLiteral("svg")))
        rank += 5;
    int size = 0;
    for (const QString& pair : sizes.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (pair == QLatin1String("any"))
            continue;
        // Only the width of each "WxH" entry counts, and the largest one wins, so "16x16 48x48"
        // gives 48; "any" adds nothing.
        size = std::max(size, pair.section(QLatin1Char('x'), 0, 0).toInt());
    }
    // Worked ranks: 32 gives 0, 8 gives 10, 48 gives 3, 256 gives 16 and 1024 is capped at 50. A
    // touch icon of "180x180" gives 100 + 11 = 111, so it comes after any plain icon under 1600
    // pixels.
    if (size > 0)
        rank += size >= 16 && size <= 32 ? 0 : size < 16 ? 10 : std::min(50, size / 16);
    return rank;
}

} // namespace

QList<QUrl> read(const QByteArray& html, const QUrl& pageUrl)
{
    std::unique_ptr<GumboOutput, OutputDeleter> output(
        gumbo_parse_with_options(&kGumboDefaultOptions, html.constData(), size_t(html.size())));
    // Input that gumbo cannot parse yields no icons, not even a fallback; falling back is left to
    // the caller.
    if (!output)
        return {};

    QUrl base = pageUrl;
    std::vector<const GumboNode*> links;
    std::vector<const GumboNode*> pending{output->root};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT)
            continue;
        if (node->v.element.tag == GUMBO_TAG_LINK)
            links.push_back(node);
        else if (node->v.element.tag == GUMBO_TAG_BASE && !attribute(node, "href").isEmpty())
            base = pageUrl.resolved(QUrl(attribute(node, "href")));
        const GumboVector& children = node->v.element.children;
        // Children are pushed last-first so that the first child is popped next; this keeps the
        // walk in document order, which later sets the order among equal ranks.
        for (unsigned i = children.length; i > 0; --i)
            pending.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }

    std::vector<Candidate> candidates;
    for (const GumboNode* link : links) {
        const QStringList rel = attribute(link, "rel").toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const bool isIcon = rel.contains(QStringLiteral("icon")) || rel.contains(QStringLiteral("apple-touch-icon")) ||
                            rel.contains(QStringLiteral("apple-touch-icon-precomposed")) ||
                            rel.contains(QStringLiteral("mask-icon"));
        const QString href = attribute(link, "href");
        if (!isIcon || href.isEmpty())
            continue;
        // A relative href is resolved here. A data: address fails the scheme test below and is
        // skipped, as is any address without a host.
        const QUrl url = base.resolved(QUrl(href));
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
            continue;
        candidates.push_back({url, rankOf(rel, attribute(link, "sizes"), attribute(link, "type").toLower()),
                              int(candidates.size())});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
    QList<QUrl> urls;
    // The list is in rank order, so the first time an address appears is its best-ranked place;
    // later copies are dropped.
    for (const Candidate& c : candidates)
        if (!urls.contains(c.url))
            urls << c.url;
    return urls;
}

} // namespace DeclaredIcons
