#pragma once

#include "Pinyin.h"

#include <QString>

// Whether a site of the machine's list answers a search typed by the user:
// the trimmed query found anywhere in the name, the address or the trade,
// without regard to letter case, or in the pinyin of the name by any of its
// readings (full syllables, initials or a mix of them, Pinyin.h). An empty
// query finds every site.
namespace SiteSearch {

bool matches(const QString& query, const QString& name, const QString& address, const QString& trade);

// The same search made ready once for many sites: a site's texts in lower
// case with the spelling of its name, and a typed query in the forms it is
// compared in.
struct Site
{
    QString name;
    QString address;
    QString trade;
    Pinyin::Spelling spelling;
};

Site prepare(const QString& name, const QString& address, const QString& trade);

class Query
{
public:
    explicit Query(const QString& typed = QString());
    bool isEmpty() const { return m_text.isEmpty(); }
    bool matches(const Site& site) const;

private:
    QString m_text;   // trimmed, lower case
    QString m_pinyin; // Pinyin::matchingForm
};

} // namespace SiteSearch
