#include "Pinyin.h"

#include "PinyinTable.h"

#include <algorithm>

namespace Pinyin {

QString readingOf(char32_t character)
{
    const quint32* begin = PinyinTable::kEntries;
    const quint32* end = begin + PinyinTable::kEntryCount;
    const quint32 key = quint32(character) << PinyinTable::kSyllableBits;
    const quint32* found = std::lower_bound(begin, end, key);
    if (found == end || (*found >> PinyinTable::kSyllableBits) != quint32(character))
        return QString();
    const quint32 syllable = *found & ((1u << PinyinTable::kSyllableBits) - 1);
    return QString::fromLatin1(PinyinTable::kSyllables[syllable]);
}

Spelling spell(const QString& text)
{
    Spelling spelling;
    for (const char32_t character : text.toUcs4()) {
        const QString reading = readingOf(character);
        spelling.starts << int(spelling.full.size());
        if (reading.isEmpty()) {
            const QString plain = QString::fromUcs4(&character, 1).toLower();
            spelling.initials += plain;
            spelling.full += plain;
        } else {
            spelling.initials += reading.at(0);
            spelling.full += reading;
        }
    }
    return spelling;
}

bool contains(const Spelling& spelling, const QString& query)
{
    if (query.isEmpty())
        return true;
    if (spelling.initials.contains(query))
        return true;
    for (const int start : spelling.starts)
        if (QStringView(spelling.full).mid(start).startsWith(query))
            return true;
    return false;
}

} // namespace Pinyin
