#pragma once

#include <QList>
#include <QString>

// Chinese text spelled in pinyin, for finding a site by the sound of its
// name. The readings come from Unihan (PinyinTable.h), one per character.
namespace Pinyin {

// The toneless reading of a character ("zhong" for 中), or the empty text
// when it has none.
QString readingOf(char32_t character);

// A text spelled out: every Chinese character by its reading, every other
// character as it is, all in lower case. "中国铁路12306" gives the initials
// "zgtl12306" and the full spelling "zhongguotielu12306"; starts holds the
// position in full where each character's spelling begins.
struct Spelling
{
    QString initials;
    QString full;
    QList<int> starts;
};

Spelling spell(const QString& text);

// Whether a lower-case query is found in the spelling: within the initials,
// or within the full spelling from the start of a character's spelling on
// ("baidu" and "du" find 百度, "aidu" does not).
bool contains(const Spelling& spelling, const QString& query);

} // namespace Pinyin
