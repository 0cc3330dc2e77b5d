#include "DroppedLink.h"

#include <QMimeData>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {

// True for an address the list can open: http, https or ftp with a host,
// or a bare host name with a dot ("www.example.cn/path").
bool isWebAddress(const QString& text)
{
    if (text.isEmpty() || text.size() > 4096 || text.contains(QRegularExpression(QStringLiteral("\\s"))))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp"))
        return url.isValid() && !url.host().isEmpty();
    if (!scheme.isEmpty() && text.contains(QStringLiteral("://")))
        return false;
    // A bare host, as typed into the form: letters, digits, dots and dashes
    // before the first slash, with at least one dot and no scheme of its own.
    static const QRegularExpression bareHost(
        QStringLiteral("^(?:[\\p{L}\\p{N}-]+\\.)+[\\p{L}\\p{N}-]{2,}(?::\\d{1,5})?(?:[/?#].*)?$"));
    return bareHost.match(text).hasMatch();
}

QString hostOf(const QString& address)
{
    QUrl url(address);
    if (url.host().isEmpty())
        url = QUrl(QStringLiteral("http://") + address);
    return url.host();
}

// The first line of the text, and the second as the title.
DroppedLink siteFromLines(const QString& text)
{
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = normalised.split(QLatin1Char('\n'));
    DroppedLink link;
    const QString address = lines.value(0).trimmed();
    if (!isWebAddress(address))
        return link;
    link.kind = DroppedLink::Kind::Site;
    link.address = address;
    link.name = lines.value(1).trimmed();
    return link;
}

// The addresses of a text/uri-list: one per line, lines starting with '#'
// are comments.
QStringList uriListEntries(const QByteArray& bytes)
{
    QStringList entries;
    const QString text = QString::fromUtf8(bytes);
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        line.remove(QChar(0));
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            entries << line;
    }
    return entries;
}

DroppedLink fromUriList(const QByteArray& bytes)
{
    DroppedLink link;
    const QStringList entries = uriListEntries(bytes);
    if (entries.isEmpty())
        return link;
    QStringList files;
    for (const QString& entry : entries) {
        const QUrl url(entry);
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    if (!files.isEmpty() && files.size() == entries.size()) {
        link.kind = DroppedLink::Kind::LocalFiles;
        link.files = files;
        return link;
    }
    return siteFromLines(entries.constFirst());
}

} // namespace

QString DroppedLink::decodeWideText(const QByteArray& bytes)
{
    QByteArray data = bytes;
    bool wide = data.size() % 2 == 0 && !data.isEmpty();
    bool bom = false;
    if (data.size() >= 2 && uchar(data[0]) == 0xFF && uchar(data[1]) == 0xFE)
        bom = true;
    else if (wide) {
        // ASCII text in UTF-16LE has a NUL in every second byte; an address
        // always starts with ASCII.
        wide = data.at(1) == '\0';
    }
    QString text;
    if (bom || wide) {
        const int from = bom ? 2 : 0;
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(data.constData() + from), (data.size() - from) / 2);
    } else {
        text = QString::fromUtf8(data);
    }
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

DroppedLink DroppedLink::read(const QMimeData* data)
{
    DroppedLink link;
    if (!data)
        return link;

    // Files first: a file manager's drag is a list of file: addresses.
    if (data->hasFormat(QStringLiteral("text/uri-list"))) {
        const DroppedLink fromList = fromUriList(data->data(QStringLiteral("text/uri-list")));
        if (fromList.kind == Kind::LocalFiles)
            return fromList;
    }

    if (data->hasFormat(QStringLiteral("text/x-moz-url")))
        link = siteFromLines(decodeWideText(data->data(QStringLiteral("text/x-moz-url"))));
    if (link.kind == Kind::Nothing && data->hasFormat(QStringLiteral("_NETSCAPE_URL")))
        link = siteFromLines(QString::fromUtf8(data->data(QStringLiteral("_NETSCAPE_URL"))));
    if (link.kind == Kind::Nothing && data->hasFormat(QStringLiteral("text/uri-list")))
        link = fromUriList(data->data(QStringLiteral("text/uri-list")));
    if (link.kind == Kind::Nothing && data->hasText())
        link = siteFromLines(data->text().trimmed());
    if (link.kind != Kind::Site)
        return {};

    if (link.name.isEmpty() && data->hasFormat(QStringLiteral("text/x-moz-url-desc")))
        link.name = decodeWideText(data->data(QStringLiteral("text/x-moz-url-desc"))).trimmed();
    // A title that only repeats the address (Chromium sends the address when
    // the page has no title) says nothing: the host names the site instead.
    if (link.name.isEmpty() || link.name == link.address)
        link.name = hostOf(link.address);
    return link;
}
