#pragma once

#include <QString>
#include <QUrl>

// Where a site's icon is looked for: the origin (scheme, host, port) of an
// address as the list stores it ("www.sina.com.cn", "http://a.cn/x"), and
// the cache key of that host. Addresses that name no web host
// (javascript:, file:, mailto:, "http://", words) have no origin.
//
// VELMORA_SITE_ICONS limits where icons may be fetched from: "off" fetches
// none, "loopback" only from 127.0.0.1, ::1 and localhost (the tests set
// it, so that no test reaches a public address).
namespace SiteIconOrigin {

// http(s)://host[:port]/, or an empty URL.
QUrl of(const QString& address);

// "host" or "host_port", lower case: the cache's file name for the origin.
QString cacheKey(const QUrl& origin);

// Whether VELMORA_SITE_ICONS allows fetching from the origin.
bool fetchAllowed(const QUrl& origin);

} // namespace SiteIconOrigin
