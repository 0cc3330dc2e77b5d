#include "ImportPlan.h"

#include "Trim.h"

#include <QRegularExpression>

namespace {

QString tradeOf(const QStringList& folders)
{
    QStringList parts;
    for (const QString& folder : folders) {
        const QString part = trimLow(folder);
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QLatin1Char('/'));
}

} // namespace

ImportPlan::ImportPlan(const Bookmarks& bookmarks, const QSet<QString>& listed)
{
    QSet<QString> seen;
    m_entries.reserve(bookmarks.size());
    for (const Bookmark& b : bookmarks) {
        ImportEntry e;
        e.address = trimLow(b.address);
        e.name = trimLow(b.title);
        if (e.name.isEmpty())
            e.name = e.address;
        e.trade = tradeOf(b.folders);
        if (e.address.isEmpty())
            e.fate = ImportEntry::Fate::NoAddress;
        else if (!isSupportedAddress(e.address))
            e.fate = ImportEntry::Fate::UnsupportedAddress;
        else if (listed.contains(e.address))
            e.fate = ImportEntry::Fate::AlreadyListed;
        else if (seen.contains(e.address))
            e.fate = ImportEntry::Fate::Repeated;
        seen.insert(e.address);

        switch (e.fate) {
        case ImportEntry::Fate::Import: ++m_toImport; break;
        case ImportEntry::Fate::AlreadyListed:
        case ImportEntry::Fate::Repeated: ++m_duplicates; break;
        case ImportEntry::Fate::NoAddress:
        case ImportEntry::Fate::UnsupportedAddress: ++m_invalid; break;
        }
        m_entries.append(e);
    }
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
    }
    return {};
}
