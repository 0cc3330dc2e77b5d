/*
 * Works out, for each bookmark in list order, what an import will do with it and the texts it will
 * store. The constructor trims the name, address and folder path (the path built by Trades). It
 * then gives each entry the fate of the first test that fails, in a fixed order: no address,
 * unsupported address, already listed, repeated within this import, address too wide, path too
 * wide. Duplicates are judged through SiteIdentities, one holding the listed addresses and one
 * holding only the entries to be imported. Counters tally the fates for summary, notes and
 * actionText.
 */
#include "ImportPlan.h"

#include "SiteIdentity.h"
#include "Trim.h"

#include <QHash>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace {

// Line breaks and other control characters inside a name (an anchor's text
// spread over lines, a hostile file's NUL) become spaces.
QString withoutControls(const QString& text)
{
    // Only code units below 32 are replaced; DEL and other controls are kept.
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() < 32)
            c = QLatin1Char(' ');
    return out;
}

bool hasControls(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 32)
            return true;
    return false;
}

// The trade separates folders with "/"; a "/" inside a folder's name
// becomes the division slash, which looks the same and is no separator.
// Two folders of one name in the same folder stay two: the second one met
// is named "名称（2）", the third "名称（3）", and so on.
class Trades
{
public:
    QString of(const Bookmark& bookmark)
    {
        // Folder keys are used only when there is exactly one per folder name; otherwise namesakes
        // merge into one trade.
        const bool keyed = bookmark.folderKeys.size() == bookmark.folders.size();
        QStringList parts;
        QString parent; // the keys of the folders around, as text
        for (qsizetype i = 0; i < bookmark.folders.size(); ++i) {
            QString part = trimLow(withoutControls(bookmark.folders.at(i)));
            part.replace(QLatin1Char('/'), QChar(0x2215));
            // For example, two top-level folders "新闻" with keys 3 and 7 share the slot "|新闻": key
            // 3 ranks 0 and keeps "新闻", while key 7 ranks 1 and becomes "新闻（2）". A folder "体育"
            // under key 3 is looked up as "3/|体育".
            if (keyed && !part.isEmpty()) {
                const int key = bookmark.folderKeys.at(i);
                QList<int>& namesakes = m_namesakes[parent + QLatin1Char('|') + part];
                if (!namesakes.contains(key))
                    namesakes << key;
                const qsizetype rank = namesakes.indexOf(key);
                if (rank > 0)
                    part += QStringLiteral("（%1）").arg(rank + 1);
                // A folder whose name trims to empty is dropped from the path and adds no key, so
                // its children are ranked as if they sat in the folder around it.
                parent += QString::number(key) + QLatin1Char('/');
            }
            if (!part.isEmpty())
                parts << part;
        }
        return parts.join(QLatin1Char('/'));
    }

private:
    // The keys of the folders of one name in one folder, in order of appearance.
    QHash<QString, QList<int>> m_namesakes;
};

// Width is counted in UTF-16 code units; a negative width means no limit.
bool tooWide(const QString& text, int width)
{
    return width >= 0 && text.size() > width;
}

} // namespace

ImportPlan::ImportPlan(const Bookmarks& bookmarks, const QSet<QString>& listed, const Limits& limits)
    : m_limits(limits)
{
    SiteIdentities inList(limits.listIgnoresCase);
    for (const QString& address : listed)
        inList.insert(address);
    SiteIdentities planned(limits.listIgnoresCase);
    Trades trades;

    m_entries.reserve(bookmarks.size());
    for (const Bookmark& b : bookmarks) {
        ImportEntry e;
        e.address = trimLow(b.address);
        e.name = trimLow(withoutControls(b.title));
        if (e.name.isEmpty())
            e.name = e.address;
        e.trade = trades.of(b);
        // The order of the tests sets each entry's fate: an address that is both listed and too
        // long counts as a duplicate, not as refused.
        if (e.address.isEmpty())
            e.fate = ImportEntry::Fate::NoAddress;
        else if (hasControls(e.address) || !isSupportedAddress(e.address))
            e.fate = ImportEntry::Fate::UnsupportedAddress;
        else if (inList.contains(e.address))
            e.fate = ImportEntry::Fate::AlreadyListed;
        else if (planned.contains(e.address))
            e.fate = ImportEntry::Fate::Repeated;
        else if (tooWide(e.address, limits.addressWidth))
            e.fate = ImportEntry::Fate::AddressTooLong;
        else if (tooWide(e.trade, limits.tradeWidth))
            e.fate = ImportEntry::Fate::TradeTooLong;

        switch (e.fate) {
        case ImportEntry::Fate::Import:
            // Only entries to be imported go into planned, so a refused bookmark never turns a
            // later one with the same site into a repeat.
            planned.insert(e.address);
            if (tooWide(e.name, limits.nameWidth)) {
                e.fullName = e.name;
                e.name = shortenedTo(e.name, limits.nameWidth);
                e.shortened = true;
                ++m_shortened;
            }
            ++m_toImport;
            break;
        case ImportEntry::Fate::AlreadyListed:
        case ImportEntry::Fate::Repeated: ++m_duplicates; break;
        case ImportEntry::Fate::AddressTooLong:
        // Refused entries fall through and are counted as invalid too, so toImport + duplicates +
        // invalid always equals the number of entries.
        case ImportEntry::Fate::TradeTooLong: ++m_refused; [[fallthrough]];
        case ImportEntry::Fate::NoAddress:
        case ImportEntry::Fate::UnsupportedAddress: ++m_invalid; break;
        }
        m_entries.append(e);
    }
}

QString ImportPlan::notes() const
{
    QStringList lines;
    if (m_shortened > 0)
        lines << QStringLiteral("%1 个名称超过 %2 个字符，将截短后导入。").arg(m_shortened).arg(m_limits.nameWidth);
    if (m_refused > 0)
        lines << QStringLiteral("%1 个收藏的网址或文件夹路径太长，无法保存，不导入。").arg(m_refused);
    if (m_undecodable > 0)
        lines << QStringLiteral("文件按 %1 编码读取，其中 %2 处字节无法解码，已显示为“\uFFFD”。")
                     .arg(QString::fromLatin1(m_encoding))
                     .arg(m_undecodable);
    return lines.join(QLatin1Char('\n'));
}

void ImportPlan::setDecoding(const TextDecoding::Decoded& decoding)
{
    // Only recorded here; notes() reports the encoding and the count only when some bytes could
    // not be decoded.
    m_undecodable = decoding.undecodable;
    m_encoding = decoding.encoding;
}

QString ImportPlan::actionText(const ImportEntry& entry) const
{
    switch (entry.fate) {
    case ImportEntry::Fate::Import:
        return entry.shortened ? QStringLiteral("导入（名称已截短）") : fateText(entry.fate);
    case ImportEntry::Fate::AddressTooLong:
        return QStringLiteral("不导入：网址超过 %1 个字符，无法保存").arg(m_limits.addressWidth);
    case ImportEntry::Fate::TradeTooLong:
        return QStringLiteral("不导入：文件夹路径超过 %1 个字符，无法保存为行业").arg(m_limits.tradeWidth);
    default:
        return fateText(entry.fate);
    }
}

// For example, width 5 and "abcde" followed by a combining accent (6 units): position 5 sits
// between the "e" and its accent, so the cut falls back to 4, giving "abcd". When no boundary lies
// above 0, the text is cut at width instead, stepping back one unit so a surrogate pair is not
// split. The final trim can shorten the result further.
QString ImportPlan::shortenedTo(const QString& text, int width)
{
    if (width < 0 || text.size() <= width)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(int(width));
    qsizetype cut = graphemes.isAtBoundary() ? width : graphemes.toPreviousBoundary();
    if (cut <= 0) {
        // One character longer than the whole width: cut between code points.
        cut = width;
        if (cut > 0 && text.at(cut - 1).isHighSurrogate())
            --cut;
    }
    return trimLow(text.left(cut));
}

QString ImportPlan::summary() const
{
    return QStringLiteral("将导入 %1 个，跳过 %2 个重复，%3 个无效").arg(m_toImport).arg(m_duplicates).arg(m_invalid);
}

bool ImportPlan::isSupportedAddress(const QString& address)
{
    // A scheme is letters, digits, "+", "-" and "." before the first ":",
    // and a host name holds a dot; "www.x.cn:8080" is a host with a port.
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):"));
    // A bare host needs a dot and no blanks or "/:?#@", may have a port of up to five digits and a
    // path, query or fragment. "news.163.com/world" matches; "localhost" does not.
    static const QRegularExpression bareHost(QStringLiteral("^[^\\s/:?#@]+\\.[^\\s/:?#@]+(:[0-9]{1,5})?([/?#].*)?$"));
    const QRegularExpressionMatch m = scheme.match(address);
    if (m.hasMatch() && !m.captured(1).contains(QLatin1Char('.'))) {
        const QString s = m.captured(1).toLower();
        return (s == QLatin1String("http") || s == QLatin1String("https") || s == QLatin1String("ftp"))
            && address.mid(m.capturedLength()).startsWith(QLatin1String("//"))
            && address.size() > m.capturedLength() + 2;
    }
    return bareHost.match(address).hasMatch();
}

QString ImportPlan::fateText(ImportEntry::Fate fate)
{
    switch (fate) {
    case ImportEntry::Fate::Import: return QStringLiteral("导入");
    case ImportEntry::Fate::AlreadyListed: return QStringLiteral("已在列表中");
    case ImportEntry::Fate::Repeated: return QStringLiteral("重复");
    case ImportEntry::Fate::NoAddress: return QStringLiteral("没有网址");
    case ImportEntry::Fate::UnsupportedAddress: return QStringLiteral("不支持的网址");
    case ImportEntry::Fate::AddressTooLong: return QStringLiteral("网址太长");
    case ImportEntry::Fate::TradeTooLong: return QStringLiteral("文件夹路径太长");
    }
    // Reached only for a value outside the enum, which gets an empty text.
    return {};
}
