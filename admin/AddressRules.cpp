/*
 * Checks catalogue text before it is stored, and gives the key by which two addresses count as the
 * same site. addressProblem and nameProblem return an empty string for acceptable input and
 * otherwise a reason fit to show the maintainer. siteKey normalises an address so that its
 * variants compare equal. Each function trims its input first and works on its own, sharing only
 * the compiled patterns held in function-local statics.
 */
#include "AddressRules.h"

#include <QRegularExpression>

namespace AddressRules {

QString addressProblem(const QString& address)
{
    const QString a = address.trimmed();
    if (a.isEmpty())
        return QStringLiteral("the address is empty");
    // The length is checked on the trimmed text, so blanks around the address do not count toward
    // kAddressWidth.
    if (a.size() > kAddressWidth)
        return QStringLiteral("the address is longer than %1 characters").arg(kAddressWidth);
    // The test below 32 catches control characters that isSpace does not report.
    for (const QChar c : a)
        if (c.isSpace() || c.unicode() < 32)
            return QStringLiteral("the address holds a blank or control character");
    // The host is everything after "://" up to the first "/", "?" or "#".
    static const QRegularExpression withScheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://([^/?#]+)"));
    const QRegularExpressionMatch m = withScheme.match(a);
    QString host;
    if (m.hasMatch()) {
        const QString scheme = m.captured(1).toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("ftp"))
            return QStringLiteral("the address is not http, https or ftp");
        host = m.captured(2);
    } else {
        host = a.section(QLatin1Char('/'), 0, 0).section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
    }
    static const QRegularExpression hostPort(QStringLiteral(R"(^[\w.-]+(:\d{1,5})?$)"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    // The character class allows a leading "." or "-", so those are refused separately here.
    if (host.isEmpty() || !hostPort.match(host).hasMatch() || host.startsWith(QLatin1Char('.')) ||
        host.startsWith(QLatin1Char('-')))
        return QStringLiteral("\"%1\" is not a host name").arg(host);
    return QString();
}

QString nameProblem(const QString& what, const QString& text, int width)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QStringLiteral("the %1 is empty").arg(what);
    if (t.size() > width)
        return QStringLiteral("the %1 is longer than %2 characters").arg(what).arg(width);
    return QString();
}

QString siteKey(const QString& address)
{
    QString a = address.trimmed();
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    const QRegularExpressionMatch m = scheme.match(a);
    QString prefix;
    if (m.hasMatch()) {
        prefix = m.captured(1).toLower() + QStringLiteral("://");
        a = a.mid(m.capturedLength());
        if (prefix == QLatin1String("http://"))
            prefix.clear();
    }
    qsizetype hostEnd = a.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (hostEnd < 0)
        hostEnd = a.size();
    a = a.left(hostEnd).toLower() + a.mid(hostEnd);
    // Every trailing "/" is removed, so "x//" and "x" give one key.
    while (a.endsWith(QLatin1Char('/')))
        a.chop(1);
    return prefix + a;
}

} // namespace AddressRules
