// Finding a site by the pinyin of its name: every reading of a character
// counts, queries may mix full syllables and initials, and the result is
// checked against an independent pinyin library on real site names
// (tests/data/pinyin_reference.tsv, made by tests/tools/make_pinyin_reference.mjs).
#include "Pinyin.h"
#include "SiteSearch.h"

#include <QFile>
#include <QtTest>

// Tests the character readings table, the query matcher on fixed cases, and the matcher's hit
// rates over the reference names.
class TestPinyinSearch : public QObject
{
    Q_OBJECT

private slots:
    void readings_data();
    void readings();
    void queries_data();
    void queries();
    void referenceNames();
};

// Each row lists readings that must be among a character's readings. The check is for inclusion,
// so extra readings are allowed.
void TestPinyinSearch::readings_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<QStringList>("includes");

    QTest::newRow("行") << "行" << QStringList{"hang", "xing"};
    QTest::newRow("长") << "长" << QStringList{"chang", "zhang"};
    QTest::newRow("重") << "重" << QStringList{"chong", "zhong"};
    QTest::newRow("厦") << "厦" << QStringList{"sha", "xia"};
    QTest::newRow("乐") << "乐" << QStringList{"le", "yue"};
    // ü is written as v in the readings, so 绿 must give lv.
    QTest::newRow("ü as v") << "绿" << QStringList{"lv"};
    QTest::newRow("one reading") << "百" << QStringList{"bai"};
}

void TestPinyinSearch::readings()
{
    QFETCH(QString, character);
    QFETCH(QStringList, includes);
    // toUcs4 gives the whole code point, so a character outside the basic plane would be looked up
    // as one value rather than as half a surrogate pair.
    const QStringList readings = Pinyin::readingsOf(character.toUcs4().at(0));
    for (const QString& reading : includes)
        QVERIFY2(readings.contains(reading), qPrintable(readings.join(' ')));
    // A Latin letter has no readings at all.
    QVERIFY(Pinyin::readingsOf(U'a').isEmpty());
}

// found says whether the query must match the name.
void TestPinyinSearch::queries_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");

    QTest::newRow("full") << "zhaoshangyinhang" << "招商银行" << true;
    QTest::newRow("initials") << "zsyh" << "招商银行" << true;
    QTest::newRow("first full, rest initials") << "zhaosyh" << "招商银行" << true;
    QTest::newRow("initials, last full") << "zsyinhang" << "招商银行" << true;
    QTest::newRow("full, last initial") << "zhaoshangyh" << "招商银行" << true;
    // A query may start at any character's syllable, not only the first.
    QTest::newRow("from a later character") << "yinhang" << "招商银行" << true;
    // Initials may split a syllable, as zh and sh do, so a prefix of a reading is enough.
    QTest::newRow("initials in a syllable") << "zhsh" << "招商银行" << true;
    QTest::newRow("syllable being typed") << "zhaoshangyinh" << "招商银行" << true;
    // 行 read as hang still gives h, so every reading is tried.
    QTest::newRow("second reading of 行") << "yh" << "中国银行" << true;
    QTest::newRow("first reading of 行 still") << "xingzheng" << "行政服务中心" << true;
    QTest::newRow("长沙 chang") << "changsha" << "长沙银行" << true;
    QTest::newRow("长春 zhang still") << "zhangchun" << "长春市人民政府" << true;
    QTest::newRow("重庆") << "chongqing" << "重庆大学" << true;
    QTest::newRow("厦门") << "xiamen" << "厦门航空" << true;
    QTest::newRow("音乐") << "yinyue" << "QQ音乐" << true;
    // Spaces and apostrophes in the query are separators and must not be matched against the name.
    QTest::newRow("spaces") << "bai du" << "百度" << true;
    QTest::newRow("spaced initials") << "b d" << "百度" << true;
    QTest::newRow("apostrophe") << "xi'an" << "西安交通大学" << true;
    QTest::newRow("capitals") << "ZSYH" << "招商银行" << true;
    QTest::newRow("ü typed v") << "lvyou" << "途牛旅游网" << true;
    QTest::newRow("ü typed u") << "luyou" << "途牛旅游网" << true;
    QTest::newRow("ü typed ü") << "lüyou" << "途牛旅游网" << true;
    QTest::newRow("nv") << "nv" << "女装" << true;
    QTest::newRow("nu for ü") << "nuzhuang" << "女装" << true;
    // Latin letters and digits in a name match themselves, in between pinyin syllables.
    QTest::newRow("latin letters with pinyin") << "qqyy" << "QQ音乐" << true;
    QTest::newRow("digits with pinyin") << "zgtl12306" << "中国铁路12306" << true;
    QTest::newRow("blank in the name") << "zgyh" << "中国 银行" << true;
    // Chinese text in the query matches the name's own characters.
    QTest::newRow("Chinese text") << "银行" << "招商银行" << true;
    // A query must start at a syllable boundary. aidu begins inside bai.
    QTest::newRow("not within a syllable") << "aidu" << "百度" << false;
    QTest::newRow("more than the name") << "zsyhx" << "招商银行" << false;
    QTest::newRow("not in order") << "yhzs" << "招商银行" << false;
    // Leaving out shang breaks the run, so matched syllables must be consecutive.
    QTest::newRow("letters skipped") << "zhaoyinhang" << "招商银行" << false;
    // v stands only for ü, so it cannot match the u of guo.
    QTest::newRow("v is not any u") << "gv" << "中国" << false;
    // Latin letters in a name give no pinyin, so g does not match Q.
    QTest::newRow("latin is no pinyin") << "g" << "QQ音乐" << false;
}

void TestPinyinSearch::queries()
{
    QFETCH(QString, query);
    QFETCH(QString, name);
    QFETCH(bool, found);
    // The last two arguments are passed empty so that only the name can match.
    QCOMPARE(SiteSearch::matches(query, name, QString(), QString()), found);
}

namespace {

// A name from the reference file, paired with its syllables in name order.
struct Reference
{
    QString name;
    QStringList syllables;
};

// Reads one name per line as name, tab, space-separated syllables. If the file cannot be opened it
// returns an empty list, and the caller's count check then fails, naming the path.
QList<Reference> referenceNames()
{
    QFile file(QStringLiteral(VELMORA_PINYIN_REFERENCE));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Reference> names;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // A line with any other number of tab fields is skipped, such as the empty line after a
        // final newline.
        if (fields.size() == 2)
            names << Reference{QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1]).split(' ', Qt::SkipEmptyParts)};
    }
    return names;
}

// Takes the first letter of each syllable. at(0) needs a non-empty syllable, which holds because
// the loader drops empty parts.
QString initials(const QStringList& syllables)
{
    QString text;
    for (const QString& s : syllables)
        text += s.at(0);
    return text;
}

// Counts the checks and the hits for one query form, and keeps the names that missed for the
// report.
class Score
{
public:
    explicit Score(const char* what) : m_what(what) {}
    void check(const Reference& r, const QString& query)
    {
        ++m_total;
        if (SiteSearch::matches(query, r.name, QString(), QString()))
            ++m_found;
        else
            m_misses << r.name + " \"" + query + "\"";
    }
    // With no checks the result is 0, not a division by zero.
    double percent() const { return m_total ? 100.0 * m_found / m_total : 0.0; }
    void report() const
    {
        // Prints the tally, and the list of misses when there are any, whether or not the later
        // threshold passes.
        qInfo("%s: %d of %d found (%.1f %%)%s%s", m_what, m_found, m_total, percent(), m_misses.isEmpty() ? "" : "; missed: ",
              qPrintable(m_misses.join(", ")));
    }

private:
    const char* m_what;
    int m_total = 0;
    int m_found = 0;
    QStringList m_misses;
};

} // namespace

void TestPinyinSearch::referenceNames()
{
    const QList<Reference> names = ::referenceNames();
    // At least 300 names are required so the percentages rest on enough samples. On failure the
    // message is the path.
    QVERIFY2(names.size() >= 300, VELMORA_PINYIN_REFERENCE);

    Score full("full pinyin"), firstLetters("initials"), mixed("mixed");
    for (const Reference& r : names) {
        const QStringList& s = r.syllables;
        full.check(r, s.join(QString()));
        firstLetters.check(r, initials(s));
        // A single-syllable name would give only the full and initial forms already checked, so it
        // skips the mixed forms.
        if (s.size() < 2)
            continue;
        // the first syllable in full, the rest as initials ("zhaosyh")
        mixed.check(r, s.first() + initials(s.mid(1)));
        // initials, the last syllable in full ("zsyinhang")
        mixed.check(r, initials(s.mid(0, s.size() - 1)) + s.last());
        // full but the last, which is an initial ("zhaoshangyh" for two, "zhaoshangyinh")
        mixed.check(r, s.mid(0, s.size() - 1).join(QString()) + s.last().at(0));
        // spaced ("zhao shang yin hang") and the later part alone ("yinhang")
        mixed.check(r, s.join(' '));
        // For 4 syllables, mid(2) keeps the last two. For 3 syllables mid(1) also keeps the last
        // two, and for 2 it keeps only the last.
        mixed.check(r, s.mid(s.size() / 2).join(QString()));
    }
    full.report();
    firstLetters.report();
    mixed.report();
    // Full and initial forms must hit at least 99 %. Mixed forms get 95 %, leaving room for
    // readings that the reference and the table choose differently.
    QVERIFY2(full.percent() >= 99.0, "full pinyin");
    QVERIFY2(firstLetters.percent() >= 99.0, "initials");
    QVERIFY2(mixed.percent() >= 95.0, "mixed");
}

QTEST_MAIN(TestPinyinSearch)
#include "test_pinyin_search.moc"
