/*
 * Matches a query against Chinese text by pronunciation. spell() turns the text into units, each
 * either a range of reading entries or a literal character, and matchingForm() normalizes the
 * query. contains() then tries each possible start unit with a memoized depth-first Walk, in which
 * every unit consumes a non-empty prefix of one of its readings. Reading entries are found by
 * binary search in the sorted packed table.
 */
#include "Pinyin.h"

#include "PinyinTable.h"

#include <QStringList>

#include <algorithm>
#include <optional>

namespace Pinyin {
namespace {

constexpr quint32 kSyllableMask = (1u << PinyinTable::kSyllableBits) - 1;

// The entries of one character: [first, first + count) of kEntries.
std::pair<int, int> entriesOf(char32_t character)
{
    const quint32* begin = PinyinTable::kEntries;
    const quint32* end = begin + PinyinTable::kEntryCount;
    // The smallest entry a character can have is its code point shifted with syllable index 0, so
    // lower_bound lands on its first reading. A character with no reading gets count 0.
    const quint32 key = quint32(character) << PinyinTable::kSyllableBits;
    const quint32* first = std::lower_bound(begin, end, key);
    const quint32* last = first;
    while (last != end && (*last >> PinyinTable::kSyllableBits) == quint32(character))
        ++last;
    return {int(first - begin), int(last - first)};
}

const char* syllableOf(int entry)
{
    return PinyinTable::kSyllables[PinyinTable::kEntries[entry] & kSyllableMask];
}

bool skipped(char32_t c)
{
    // Blank, tab, the ASCII and typographic apostrophes, and the ideographic space.
    return c == U' ' || c == U'\t' || c == U'\'' || c == 0x2019 || c == 0x3000;
}

bool sameLetter(char reading, QChar typed)
{
    return typed == QLatin1Char(reading) || (reading == 'v' && typed == QLatin1Char('u'));
}

// A depth-first walk over (character, query position), remembering the
// pairs already known to fail so that no pair is walked twice.
class Walk
{
public:
    Walk(const Spelling& spelling, const QString& query) : m_units(spelling.units), m_query(query)
    {
        // One flag per (unit, position) pair, end positions included. A 31-letter query over 15
        // units needs 16 × 32 = 512 flags, which still fit the inline storage.
        m_failed.resize((m_units.size() + 1) * (m_query.size() + 1));
        std::fill(m_failed.begin(), m_failed.end(), false);
    }

    bool from(int unit, int position)
    {
        // Reaching the query's end succeeds wherever the text stands, because the query need only
        // be found inside the text.
        if (position == m_query.size())
            return true;
        if (unit == m_units.size())
            return false;
        bool& failed = m_failed[unit * (m_query.size() + 1) + position];
        if (failed)
            return false;
        const Spelling::Unit& u = m_units[unit];
        if (u.readingCount == 0) {
            if (char32_t(m_query.at(position).unicode()) == u.literal && from(unit + 1, position + 1))
                return true;
        } else {
            for (int entry = u.firstReading; entry < u.firstReading + u.readingCount; ++entry) {
                const char* syllable = syllableOf(entry);
                // Each reading offers prefixes of length 1, 2 and so on up to the whole syllable,
                // stopping at the first letter that differs. For 招 read "zhao" and the query
                // "zhaosyh", lengths 1 to 4 are tried, and length 4 leaves "syh" for the following
                // characters. No character can be passed over.
                for (int taken = 0; syllable[taken] && position + taken < m_query.size()
                                    && sameLetter(syllable[taken], m_query.at(position + taken));
                     ++taken) {
                    if (from(unit + 1, position + taken + 1))
                        return true;
                }
            }
        }
        // Marked only after every choice has failed. A pair's outcome does not depend on how it
        // was reached, so the mark also holds for later starts.
        failed = true;
        return false;
    }

private:
    const QVarLengthArray<Spelling::Unit, 16>& m_units;
    const QString& m_query;
    QVarLengthArray<bool, 512> m_failed;
};

// Whether the query's first letter can begin at this character.
bool canBegin(const Spelling::Unit& unit, QChar first)
{
    if (unit.readingCount == 0)
        return char32_t(first.unicode()) == unit.literal;
    for (int entry = unit.firstReading; entry < unit.firstReading + unit.readingCount; ++entry)
        if (sameLetter(syllableOf(entry)[0], first))
            return true;
    return false;
}

} // namespace

QStringList readingsOf(char32_t character)
{
    const auto [first, count] = entriesOf(character);
    QStringList readings;
    for (int entry = first; entry < first + count; ++entry)
        readings << QString::fromLatin1(syllableOf(entry));
    return readings;
}

Spelling spell(const QString& text)
{
    Spelling spelling;
    for (const char32_t character : text.toUcs4()) {
        if (skipped(character))
            continue;
        Spelling::Unit unit;
        // Characters below this code point are never looked up and stay literal.
        if (character >= 0x2E80) {
            const auto [first, count] = entriesOf(character);
            unit.firstReading = first;
            unit.readingCount = count;
        }
        if (unit.readingCount == 0) {
            const QString lower = QString::fromUcs4(&character, 1).toLower();
            // A character whose lower case is not a single UTF-16 unit keeps its own form.
            unit.literal = lower.size() == 1 ? char32_t(lower.at(0).unicode()) : character;
        }
        spelling.units.append(unit);
    }
    return spelling;
}

QString matchingForm(const QString& query)
{
    QString form;
    form.reserve(query.size());
    for (const QChar c : query.toLower()) {
        if (skipped(c.unicode()))
            continue;
        form += c == QChar(0x00FC) ? QLatin1Char('v') : c;
    }
    return form;
}

bool contains(const Spelling& spelling, const QString& query)
{
    if (query.isEmpty())
        return true;
    std::optional<Walk> walk;
    for (int start = 0; start < spelling.units.size(); ++start) {
        if (!canBegin(spelling.units[start], query.at(0)))
            continue;
        // Built lazily, only once some unit can begin the query, and shared by all later starts.
        if (!walk)
            walk.emplace(spelling, query);
        if (walk->from(start, 0))
            return true;
    }
    return false;
}

} // namespace Pinyin
