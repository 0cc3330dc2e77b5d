#include "SiteSearch.h"

#include "Pinyin.h"
#include "Trim.h"

namespace SiteSearch {

bool matches(const QString& query, const QString& name, const QString& address, const QString& trade)
{
    const QString wanted = trimLow(query).toLower();
    if (wanted.isEmpty())
        return true;
    for (const QString* field : {&name, &address, &trade})
        if (field->contains(wanted, Qt::CaseInsensitive))
            return true;
    return Pinyin::contains(Pinyin::spell(name), wanted);
}

} // namespace SiteSearch
