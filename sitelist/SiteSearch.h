#pragma once

#include <QString>

// Whether a site of the machine's list answers a search typed by the user:
// the trimmed query found anywhere in the name, the address or the trade,
// without regard to letter case, or in the pinyin of the name (initials or
// full spelling, Pinyin.h). An empty query finds every site.
namespace SiteSearch {

bool matches(const QString& query, const QString& name, const QString& address, const QString& trade);

} // namespace SiteSearch
