#pragma once

#include <QString>
#include <QVarLengthArray>

// Chinese text spelled in pinyin, for finding a site by the sound of its
// name. The readings come from Unihan (PinyinTable.h): every Mandarin reading
// of a character counts, so 行 is hang as well as xing.
namespace Pinyin {

// The toneless readings of a character ("hang", "heng", "xing" for 行), in
// alphabetical order; none for a character without a reading.
QStringList readingsOf(char32_t character);

// A text ready for matching: each character either spelled by its readings
// (a range of the reading table) or kept as itself in lower case. Blanks and
// apostrophes are left out.
struct Spelling
{
    struct Unit
    {
        char32_t literal = 0; // the character itself, when it has no reading
        int firstReading = 0; // its readings: entries [firstReading, firstReading + readingCount)
        int readingCount = 0;
    };
    QVarLengthArray<Unit, 16> units;
};

Spelling spell(const QString& text);

// The query as matched against a spelling: lower case, without blanks and
// apostrophes, "ü" written "v" ("Xi'an" gives "xian", "lü you" "lvyou").
QString matchingForm(const QString& query);

// Whether a query in matching form is found in the spelling, starting at
// one of its characters: each character in turn takes the start of one of its
// readings (the whole syllable, its initial, or more of it) or, if it has no
// reading, itself. So 招商银行 answers "zhaoshangyinhang", "zsyh",
// "zhaosyh", "zsyinhang" and "yinhang"; 百度 answers "du" but not "aidu".
// A "v" of a reading may be typed "u" ("lvyou" and "luyou" find 旅游).
bool contains(const Spelling& spelling, const QString& query);

} // namespace Pinyin
