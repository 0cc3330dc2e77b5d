// The user count of the status bar on every server the program runs on: the
// number of start-up records of all machines, every record of a machine that
// has more than one included, counted by the server, so that a start carries
// one row for it however many installations there are.
#include "IntegrationSupport.h"

#include "TADOQuery.h"

#include <QLabel>
#include <QtTest>

using namespace Integration;

namespace {

const QString kMachine = QStringLiteral("TEST-DRIVE-0001"); // the test build of libUserINFO's default

std::unique_ptr<CatalogueFixture> makeCatalogue(const QString& server)
{
    if (server == QLatin1String("SQLite"))
        return std::make_unique<SqliteCatalogue>();
    return std::make_unique<PostgresCatalogue>(PostgresCatalogue::kindOf(server));
}

// Start-up records: `records` rows for each machine, in statements of up to
// 400 rows.
void addStartRecords(CatalogueFixture& catalogue, const QList<QPair<QString, int>>& records)
{
    QVariantList values;
    auto flush = [&] {
        if (values.isEmpty())
            return;
        QStringList tuples(values.size(), QStringLiteral("(?, '2020-01-01 00:00:00')"));
        catalogue.exec(QStringLiteral("insert into LoadInfo(UseID, LoadTime) values ") + tuples.join(','), values);
        values.clear();
    };
    for (const auto& [machine, count] : records) {
        for (int i = 0; i < count; ++i) {
            values << machine;
            if (values.size() == 400)
                flush();
        }
    }
    flush();
}

} // namespace

class TestUserCount : public QObject
{
    Q_OBJECT

private slots:
    void countsEveryRecord_data();
    void countsEveryRecord();
};

void TestUserCount::countsEveryRecord_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("ownRecords");
    QTest::addColumn<QList<int>>("otherMachines"); // records of each other machine
    QTest::addColumn<int>("expected");

    for (const QString& server : {QStringLiteral("SQLite"), QStringLiteral("QPSQL"), QStringLiteral("QODBC")}) {
        auto row = [&](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(server + QStringLiteral(": ") + name));
        };
        row("first start of the first machine") << server << 0 << QList<int>{} << 1;
        row("first start, others with duplicates") << server << 0 << QList<int>{3, 1, 2} << 7;
        row("own duplicates are all counted") << server << 2 << QList<int>{1, 4} << 7;
        row("thousands of records") << server << 1 << QList<int>{2, 2500, 1, 1} << 2505;
    }
}

void TestUserCount::countsEveryRecord()
{
    QFETCH(QString, server);
    QFETCH(int, ownRecords);
    QFETCH(QList<int>, otherMachines);
    QFETCH(int, expected);

    std::unique_ptr<CatalogueFixture> catalogue = makeCatalogue(server);
    QList<QPair<QString, int>> records{{kMachine, ownRecords}};
    for (int m = 0; m < otherMachines.size(); ++m)
        records << qMakePair(QStringLiteral("OTHER-%1").arg(m), otherMachines[m]);
    addStartRecords(*catalogue, records);

    Window w(catalogue->settings());
    QCOMPARE(w.messages.texts(), QStringList());
    const int stored = catalogue->scalar("select count(*) from LoadInfo").toInt();
    QCOMPARE(stored, expected);
    QCOMPARE(w.child<QLabel>("StatusBar1Panel1")->text(),
             QStringLiteral("   您是使用本软件的第%1人").arg(expected));

    // The count came as one row, not as the records themselves.
    QCOMPARE(w.child<TADOQuery>("ADOQuery6")->recordCount(), 1);
}

QTEST_MAIN(TestUserCount)
#include "test_user_count.moc"
