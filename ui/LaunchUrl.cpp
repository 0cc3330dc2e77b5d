#include "LaunchUrl.h"

#include <QRegularExpression>

namespace LaunchUrl {
namespace {

const QString kHttp = QStringLiteral("http://");

// "scheme:" at the start, not followed by a port number ("localhost:8080"
// is a host and its port, "ftp://" and "javascript:" are schemes).
QString ownScheme(const QString& text)
{
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(?![0-9]+(/|$))"));
    const QRegularExpressionMatch match = scheme.match(text);
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

bool opensAWebSite(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp");
}

} // namespace

QUrl fromLaunchForm(const QString& launchForm)
{
    QString text = launchForm.trimmed();
    if (text.startsWith(kHttp)) {
        const QString stored = text.mid(kHttp.size());
        const QString scheme = ownScheme(stored);
        if (!scheme.isEmpty()) {
            if (!opensAWebSite(scheme))
                return QUrl();
            text = stored;
        }
    }
    const QString scheme = ownScheme(text);
    if (scheme.isEmpty())
        text.prepend(kHttp);
    else if (!opensAWebSite(scheme))
        return QUrl();

    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty() || !opensAWebSite(url.scheme().toLower()))
        return QUrl();
    return url;
}

QString refusal(const QString& launchForm)
{
    return QStringLiteral("网址格式不正确：") + launchForm.trimmed();
}

} // namespace LaunchUrl
