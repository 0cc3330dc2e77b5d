/*
 * Reduces an address to a scheme and a normal-form rest, and keeps a set of schemes for each rest
 * so that later addresses can be tested against those inserted. identityOf parses with QUrl,
 * dropping the scheme's default port and a lone "/" path. insert and contains both go through it
 * with the same ignoreCase flag, so stored keys and tested keys are built alike.
 */
#include "SiteIdentity.h"

#include "Trim.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace {

int defaultPort(const QString& scheme)
{
    if (scheme == QLatin1String("https"))
        return 443;
    if (scheme == QLatin1String("ftp"))
        return 21;
    return 80; // http, and an address without a scheme
}

} // namespace

SiteIdentities::Identity SiteIdentities::identityOf(const QString& address, bool ignoreCase)
{
    static const QRegularExpression schemePrefix(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*://"));
    const QString text = trimLow(address);
    const bool hasScheme = schemePrefix.match(text).hasMatch();
    QUrl url(hasScheme ? text : QStringLiteral("http://") + text, QUrl::TolerantMode);

    Identity identity;
    if (!url.isValid() || url.host().isEmpty()) {
        // Not an address QUrl can read: only the same text is the same.
        identity.scheme = hasScheme ? text.section(QLatin1Char(':'), 0, 0).toLower() : QString();
        identity.rest = hasScheme ? text.section(QStringLiteral("://"), 1) : text;
    } else {
        identity.scheme = hasScheme ? url.scheme() : QString();
        if (url.port() == defaultPort(identity.scheme))
            url.setPort(-1);
        if (url.path() == QLatin1String("/"))
            url.setPath(QString());
        identity.rest = url.toString(QUrl::FullyEncoded | QUrl::RemoveScheme).mid(2); // after "//"
    }
    if (ignoreCase)
        identity.rest = identity.rest.toLower();
    return identity;
}

void SiteIdentities::insert(const QString& address)
{
    const Identity identity = identityOf(address, m_ignoreCase);
    m_schemesByRest[identity.rest].insert(identity.scheme);
}

bool SiteIdentities::contains(const QString& address) const
{
    const Identity identity = identityOf(address, m_ignoreCase);
    const auto found = m_schemesByRest.constFind(identity.rest);
    if (found == m_schemesByRest.constEnd())
        return false;
    if (found->contains(identity.scheme))
        return true;
    const auto web = [](const QString& scheme) { return scheme == QLatin1String("http") || scheme == QLatin1String("https"); };
    // A rest stored only as "https" still matches a query without a scheme, and an entry without a
    // scheme matches an http or https query; ftp never crosses over.
    if (identity.scheme.isEmpty())
        return std::any_of(found->cbegin(), found->cend(), web);
    return web(identity.scheme) && found->contains(QString());
}
