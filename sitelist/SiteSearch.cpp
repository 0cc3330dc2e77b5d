/*
 * Lower-cases a site's texts and spells its name once, then matches a typed query by substring in
 * any text or, failing that, in the name's pinyin.
 */
#include "SiteSearch.h"

#include "Pinyin.h"
#include "Trim.h"

namespace SiteSearch {

bool matches(const QString& query, const QString& name, const QString& address, const QString& trade)
{
    return Query(query).matches(prepare(name, address, trade));
}

Site prepare(const QString& name, const QString& address, const QString& trade)
{
    return Site{name.toLower(), address.toLower(), trade.toLower(), Pinyin::spell(name)};
}

// m_text is declared before m_pinyin, so it is already set when matchingForm reads it.
Query::Query(const QString& typed) : m_text(trimLow(typed).toLower()), m_pinyin(Pinyin::matchingForm(m_text))
{
}

bool Query::matches(const Site& site) const
{
    if (m_text.isEmpty())
        return true;
    for (const QString* field : {&site.name, &site.address, &site.trade})
        if (field->contains(m_text))
            return true;
    return Pinyin::contains(site.spelling, m_pinyin);
}

} // namespace SiteSearch
