#pragma once

#include <QString>

// What a maintainer may put into the catalogue, and when two addresses are
// the same site.
namespace AddressRules {

// Column widths of the catalogue schema.
constexpr int kNameWidth = 100;    // Net.NetName, GG.GGName
constexpr int kAddressWidth = 255; // Net.NetAddress, GG.GGURL, Edition.Down
constexpr int kGroupWidth = 50;    // BigType.BigType, Net.BigType
constexpr int kCategoryWidth = 50; // NetType.Type, Net.NetType

// The empty text when the trimmed address is acceptable, else the reason:
// an http, https or ftp address, or a bare host name (with an optional port
// and path), without blanks, at most kAddressWidth characters.
QString addressProblem(const QString& address);

// The empty text when the trimmed text is non-empty and fits width.
QString nameProblem(const QString& what, const QString& text, int width);

// One key per site: an address and its alternate form ("www.x" and
// "http://www.x"), the letter case of the scheme and host, and trailing "/"
// all give the same key.
QString siteKey(const QString& address);

} // namespace AddressRules
