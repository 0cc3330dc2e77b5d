// Build-time tool: turns the Mandarin readings of Unihan (fields kMandarin,
// kHanyuPinyin and kXHC1983 of Unihan_Readings.txt.bz2, as Debian's
// unicode-data ships it) into the compact table of sitelist/PinyinTable.h.
// Each character keeps every reading any of them gives it (行: hang, heng,
// xing), without tone marks; "ü" is written "v", as pinyin input methods
// type it.
//
//   make_pinyin_table Unihan_Readings.txt.bz2 PinyinTable.cpp
#include "PinyinTable.h"

#include <QFile>
#include <QMap>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <bzlib.h>
#include <cstdio>
#include <map>
#include <set>

namespace {

// Reads the whole bzip2 file into memory; an empty result covers both a missing file and a broken
// stream, which main reports alike.
QByteArray decompress(const char* path)
{
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return {};
    int error = BZ_OK;
    BZFILE* bz = BZ2_bzReadOpen(&error, file, 0, 0, nullptr, 0);
    QByteArray text;
    char buffer[65536];
    // Each read sets error, and BZ_STREAM_END or any failure ends the loop.
    while (error == BZ_OK) {
        const int n = BZ2_bzRead(&error, bz, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, n);
    }
    // Only a stream read to its end counts; a partial text is thrown away rather than turned into
    // a short table.
    const bool complete = error == BZ_STREAM_END;
    BZ2_bzReadClose(&error, bz);
    std::fclose(file);
    return complete ? text : QByteArray();
}

// "lǜ" -> "lv", "zhōng" -> "zhong", "ê̄" -> "e".
QString toneless(const QString& reading)
{
    // NFD splits each accented letter into its base letter and combining marks. For example, "lǜ"
    // becomes l, u, U+0308, U+0300.
    const QString decomposed = reading.normalized(QString::NormalizationForm_D);
    QString plain;
    for (int i = 0; i < decomposed.size(); ++i) {
        const QChar c = decomposed.at(i);
        // A diaeresis right after u turns it into v, and the grave is then skipped, so the result
        // is "lv".
        if (c.unicode() == 0x0308 && plain.endsWith(QLatin1Char('u'))) {
            plain.back() = QLatin1Char('v');
            continue;
        }
        // Every other combining mark in this block is dropped, which removes tone marks and the
        // circumflex of ê.
        if (c.unicode() >= 0x0300 && c.unicode() <= 0x036F)
            continue;
        plain += c.toLower();
    }
    return plain;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s Unihan_Readings.txt.bz2 OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    const QByteArray text = decompress(argv[1]);
    if (text.isEmpty()) {
        std::fprintf(stderr, "%s: cannot read %s (Debian package unicode-data)\n", argv[0], argv[1]);
        return 1;
    }
    std::map<uint, std::set<QString>> readings;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 3 || !fields[0].startsWith("U+"))
            continue;
        // kMandarin holds bare readings; the other two fields prefix each group with a reference
        // and a colon.
        const bool mandarin = fields[1] == "kMandarin";
        if (!mandarin && fields[1] != "kHanyuPinyin" && fields[1] != "kXHC1983")
            continue;
        bool ok = false;
        const uint code = fields[0].mid(2).toUInt(&ok, 16);
        if (!ok)
            continue;
        // kMandarin: "xíng"; the others: "0442.080:háng 1290.030:xíng" or
        // "20811.060:háng,xìng,xíng".
        for (const QString& item : QString::fromUtf8(fields[2]).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // section(':', -1) keeps the text after the last colon, and an item without one stays
            // whole.
            const QString spelled = mandarin ? item : item.section(QLatin1Char(':'), -1);
            for (const QString& reading : spelled.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QString syllable = toneless(reading);
                // Only a non-empty syllable made entirely of a–z is kept, so a reading with any
                // leftover character is dropped.
                bool plain = !syllable.isEmpty();
                for (const QChar c : syllable)
                    plain = plain && c >= QLatin1Char('a') && c <= QLatin1Char('z');
                if (plain)
                    readings[code].insert(syllable);
            }
        }
    }
    std::set<QString> distinct;
    std::size_t entryCount = 0;
    // entryCount sums each character's readings, so 行 with hang, heng and xing adds three.
    for (const auto& [code, syllables] : readings) {
        distinct.insert(syllables.begin(), syllables.end());
        entryCount += syllables.size();
    }
    // std::set keeps the syllables sorted and unique, so each syllable's index is its place in
    // alphabetical order.
    const QStringList syllables(distinct.begin(), distinct.end());
    // The syllable index fills the low kSyllableBits bits of an entry, so the count must fit in
    // them. Fewer than 20000 characters means the input is not the expected file.
    if (readings.size() < 20000 || syllables.size() >= (1 << PinyinTable::kSyllableBits)) {
        std::fprintf(stderr, "%s: unexpected data (%zu characters, %lld syllables)\n", argv[0], readings.size(),
                     static_cast<long long>(syllables.size()));
        return 1;
    }

    QByteArray out;
    out += "// Generated at build time by make_pinyin_table from Unihan_Readings.txt\n"
           "// (kMandarin, kHanyuPinyin, kXHC1983).\n"
           "#include \"PinyinTable.h\"\n\nnamespace PinyinTable {\n\nconst char* const kSyllables[] = {\n";
    for (const QString& s : syllables)
        out += "    \"" + s.toLatin1() + "\",\n";
    out += "};\nconst int kSyllableCount = " + QByteArray::number(syllables.size()) + ";\n\n";
    out += "const quint32 kEntries[] = {\n";
    // Eight entries go on each output line.
    int column = 0;
    for (const auto& [code, own] : readings) {
        for (const QString& syllable : own) {
            // Code points come in ascending order from the map and syllables in the same
            // alphabetical order as their indices, so kEntries ends up sorted numerically.
            const quint32 entry = (quint32(code) << PinyinTable::kSyllableBits) | quint32(syllables.indexOf(syllable));
            out += (column == 0 ? "    " : " ") + QByteArray("0x") + QByteArray::number(entry, 16) + ",";
            if (++column == 8) {
                out += "\n";
                column = 0;
            }
        }
    }
    out += "\n};\nconst int kEntryCount = " + QByteArray::number(qulonglong(entryCount)) + ";\n\n} // namespace PinyinTable\n";

    // QSaveFile replaces the output only on commit, so a failed write leaves any earlier table in
    // place.
    QSaveFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
