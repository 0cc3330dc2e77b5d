/*
 * Normalizes a stored address to the origin an icon is fetched from, names that origin's cache
 * entry, and checks an environment switch before any fetch. cacheKey and fetchAllowed expect an
 * origin made by of(), or the empty URL that fetchAllowed refuses.
 */
#include "SiteIconOrigin.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace SiteIconOrigin {

QUrl of(const QString& address)
{
    QString text = address.trimmed();
    if (text.isEmpty() || text.contains(QRegularExpression(QStringLiteral("\\s"))))
        return {};
    static const QRegularExpression withScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    static const QRegularExpression otherScheme(QStringLiteral("^(javascript|file|mailto|data|about|ftp|tel|news):"),
                                                QRegularExpression::CaseInsensitiveOption);
    if (!withScheme.match(text).hasMatch()) {
        if (otherScheme.match(text).hasMatch())
            return {};
        text.prepend(QStringLiteral("http://"));
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return {};
    // A host is a name with a dot, an IP address or localhost; a lone word
    // ("百度", "intranet") is no site to ask.
    const QString host = url.host();
    if (!host.contains(QLatin1Char('.')) && !host.contains(QLatin1Char(':')) && host != QLatin1String("localhost"))
        return {};
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(url.host().toLower());
    origin.setPort(url.port());
    origin.setPath(QStringLiteral("/"));
    return origin;
}

QString cacheKey(const QUrl& origin)
{
    QString key = origin.host(QUrl::FullyEncoded).toLower();
    // IPv6 hosts lose their brackets and their colons become dashes, so "[::1]:8080" gives the key
    // "--1_8080". An internationalized host is keyed in its encoded ASCII form.
    key.remove(QLatin1Char('[')).remove(QLatin1Char(']')).replace(QLatin1Char(':'), QLatin1Char('-'));
    if (origin.port() != -1)
        key += QLatin1Char('_') + QString::number(origin.port());
    return key;
}

bool fetchAllowed(const QUrl& origin)
{
    if (origin.isEmpty())
        return false;
    // Read on each call. Unset, or any value but the two below, allows every origin.
    const QByteArray policy = qgetenv("VELMORA_SITE_ICONS").trimmed().toLower();
    if (policy == "off")
        return false;
    if (policy == "loopback") {
        const QString host = origin.host();
        if (host == QLatin1String("localhost"))
            return true;
        // A host name other than localhost parses to a null address and is refused.
        const QHostAddress address(host);
        return !address.isNull() && address.isLoopback();
    }
    return true;
}

} // namespace SiteIconOrigin
