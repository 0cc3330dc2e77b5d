// The counters (Net.UserCount, Net.SumCount, UsersM.UseCount,
// NetType.N_Count) under the program's login: raising one by 1 works,
// every other change to it is refused by the catalogue and changes nothing,
// on PostgreSQL and in the embedded SQLite catalogue alike. The owner of the
// tables may still set them.
#include "IntegrationSupport.h"

#include "Dialect.h"
#include "Failure.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QtTest>

using namespace Integration;

namespace {

// Both names are pasted into statement text as they stand, never bound as values.
struct Counter
{
    const char* table;
    const char* column;
};

// The four counters that every backend and every change in changes_data, and the owner's check,
// walk through.
const Counter kCounters[] = {{"Net", "UserCount"}, {"Net", "SumCount"}, {"UsersM", "UseCount"}, {"NetType", "N_Count"}};

// Runs on the fixture's own connection, before the program's login connects, and seeds non-zero
// counters (N_Count 5, UseCount 3, the site's 9 and 40), so "set to zero" differs from the
// starting value and a refused change can be told from one that ran.
void addRows(CatalogueFixture& catalogue)
{
    catalogue.exec("insert into NetType(BigType, Type, N_Count) values ('综合', '门户', 5)");
    catalogue.addSite("新浪", "http://www.sina.com.cn", "综合", "门户", 9, 40);
    catalogue.exec("insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Remark, UseCount) "
                   "values ('M', '', '新浪', 'http://www.sina.com.cn', '门户', '不推荐', 3)");
}

// "SQLite" picks the embedded catalogue; any other name is taken as a PostgreSQL driver name
// ("QPSQL" or "QODBC") for kindOf.
std::unique_ptr<CatalogueFixture> catalogueOf(const QString& backend)
{
    if (backend == QLatin1String("SQLite"))
        return std::make_unique<SqliteCatalogue>();
    return std::make_unique<PostgresCatalogue>(PostgresCatalogue::kindOf(backend));
}

} // namespace

class TestCounterGuards : public QObject
{
    Q_OBJECT

private slots:
    void changes_data();
    void changes();
    void ownerSetsCounters();
};

void TestCounterGuards::changes_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("assignment");
    QTest::addColumn<int>("value");
    // A growth of 0 or more is the rise the counter must show after the change.
    QTest::addColumn<int>("growth"); // -1: refused
    const struct
    {
        const char* name;
        const char* assignment;
        int value;
        int growth;
    } changes[] = {
        {"plus one", "%1=%1+:v", 1, 1},
        {"unchanged", "%1=%1+:v", 0, 0},
        {"plus 1000", "%1=%1+:v", 1000, -1},
        {"minus one", "%1=%1+:v", -1, -1},
        {"set to the maximum", "%1=:v", 2147483647, -1},
        {"set to zero", "%1=:v", 0, -1},
    };
    // Gives 3 backends by 4 counters by 6 changes, 72 rows; e.g. "QPSQL Net.UserCount plus 1000"
    // runs "UserCount=UserCount+:v" with v 1000 and expects a refusal.
    for (const char* backend : {"SQLite", "QPSQL", "QODBC"})
        for (const Counter& counter : kCounters)
            for (const auto& change : changes)
                QTest::addRow("%s %s.%s %s", backend, counter.table, counter.column, change.name)
                    << backend << counter.table << counter.column
                    << QString::fromLatin1(change.assignment).arg(QLatin1String(counter.column)) << change.value << change.growth;
}

void TestCounterGuards::changes()
{
    QFETCH(QString, backend);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, assignment);
    QFETCH(int, value);
    QFETCH(int, growth);

    // Each row gets a catalogue of its own, so one row's changes cannot reach another's reading of
    // before.
    auto catalogue = catalogueOf(backend);
    addRows(*catalogue);
    const QString read = QStringLiteral("select %1 from %2").arg(column, table);
    const int before = catalogue->scalar(read).toInt();

    // The program's own connection and query object, with its dialect, carry the change, so the
    // guard is met as the windows would meet it.
    TADOConnection connection(catalogue->settings());
    installDialect(connection);
    TADOQuery query(connection, QStringLiteral("ADOQuery2"));
    query.setStatement({QStringLiteral("update %1 set %2").arg(table, assignment)});
    query.setParameter(QStringLiteral("v"), value);
    QString refusal;
    // Only a Failure is caught; any other exception ends the row as an error.
    try {
        query.execute();
    } catch (const Failure& failure) {
        refusal = failure.text();
    }

    // Refused: the text must name the rule and the value must stay, e.g. NetType.N_Count remains 5
    // after "minus one"; accepted: "plus one" turns 5 into 6 and "unchanged" leaves 5.
    if (growth < 0) {
        QVERIFY2(refusal.contains(QLatin1String("may only grow by 1")), qPrintable(refusal));
        QCOMPARE(catalogue->scalar(read).toInt(), before);
    } else {
        QCOMPARE(refusal, QString());
        QCOMPARE(catalogue->scalar(read).toInt(), before + growth);
    }
}

// The owner's fixture connection, and a maintainer's login through the program's query object.
void TestCounterGuards::ownerSetsCounters()
{
    // A catalogue for the velmora_keeper login over the native driver; both the fixture's exec and
    // the program's query object set each counter to 77 and then to 5, values that changes() shows
    // refused for the program's login.
    PostgresCatalogue catalogue(PostgresCatalogue::Kind::Native, QStringLiteral("velmora_keeper"));
    addRows(catalogue);
    TADOConnection maintainer(catalogue.settings());
    TADOQuery query(maintainer, QStringLiteral("ADOQuery2"));
    for (const Counter& counter : kCounters) {
        const QString read = QStringLiteral("select %1 from %2").arg(counter.column, counter.table);
        catalogue.exec(QStringLiteral("update %1 set %2 = 77").arg(counter.table, counter.column));
        QCOMPARE(catalogue.scalar(read).toInt(), 77);
        query.setStatement({QStringLiteral("update %1 set %2=:v").arg(counter.table, counter.column)});
        query.setParameter(QStringLiteral("v"), 5);
        query.execute();
        QCOMPARE(catalogue.scalar(read).toInt(), 5);
    }
}

QTEST_MAIN(TestCounterGuards)
#include "test_counter_guards.moc"
