// Every kind of value PostgreSQL gives through both drivers, read whole by
// the query object: its text, its reading as a number, NULL and the empty
// text, and a large result of long multi-byte text round trip.
#include "IntegrationSupport.h"

#include "Failure.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QtTest>

using namespace Integration;

// Each slot runs once per driver on a catalogue of its own.
class TestValueKinds : public QObject
{
    Q_OBJECT

private slots:
    void valueKinds_data();
    void valueKinds();
    void manyRowsRoundTrip_data();
    void manyRowsRoundTrip();
    void failuresNameTheQueryObject_data();
    void failuresNameTheQueryObject();
};

// Each case pairs an expression with the text fieldAsText must give and the number fieldAsFloat
// must give. NaN marks values for which fieldAsFloat must throw Failure instead.
void TestValueKinds::valueKinds_data()
{
    addDriverColumn();
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("number"); // fieldAsFloat; NaN: not a number

    const double nan = qQNaN();
    // NULL and the empty text both read as "" and 0, so only isNull tells them apart.
    // 9007199254740993 is 2^53+1, which no double holds: fieldAsFloat must give the nearest
    // double, 2^53, while the text keeps every digit. A boolean reads "1", and char(4) keeps its
    // padding.
    const struct
    {
        const char* name;
        const char* expression;
        QString text;
        double number;
    } cases[] = {
        {"NULL", "null::text", "", 0},
        {"empty text", "''::text", "", 0},
        {"smallint", "7::smallint", "7", 7},
        {"integer", "-42::integer", "-42", -42},
        {"bigint", "9007199254740993::bigint", "9007199254740993", 9007199254740992.0},
        {"real", "2.5::real", "2.5", 2.5},
        {"double", "0.1::float8", "0.1", 0.1},
        {"numeric", "12.5::numeric(10,1)", "12.5", 12.5},
        {"boolean", "true", "1", 1},
        {"text", "'网站 http://x.cn'::text", "网站 http://x.cn", nan},
        {"character padded", "'ab'::char(4)", "ab  ", nan},
        {"varchar", "'ab'::varchar(5)", "ab", nan},
        {"date", "date '2026-03-04'", "2026-03-04", nan},
        {"timestamp", "timestamp '2026-03-04 05:06:07'", "2026-03-04 05:06:07", nan},
        {"bytes", "'\\xe7bd91'::bytea", "网", nan},
    };
    // One row per driver and case, named "driver, case".
    for (const QString& driver : drivers()) {
        for (const auto& c : cases)
            QTest::addRow("%s, %s", qPrintable(driver), c.name) << driver << c.expression << c.text << c.number;
    }
}

void TestValueKinds::valueKinds()
{
    QFETCH(QString, driver);
    QFETCH(QString, expression);
    QFETCH(QString, text);
    QFETCH(double, number);

    PostgresCatalogue catalogue(PostgresCatalogue::kindOf(driver));
    TADOConnection connection(catalogue.settings());
    TADOQuery query(connection, "ADOQuery1");
    // The alias is read as "V" and as "v", so field lookup must ignore letter case; PostgreSQL
    // folds the unquoted alias to lower case.
    query.setStatement({QStringLiteral("select %1 as v").arg(expression)});
    query.open();
    QCOMPARE(query.recordCount(), 1);
    QCOMPARE(query.fieldAsText("V"), text);
    // Only the expression starting with "null" may read as NULL in the snapshot; the empty text
    // must not.
    QCOMPARE(query.snapshot()->isNull(0, 0), expression.startsWith("null"));
    if (qIsNaN(number)) {
        QVERIFY_THROWS_EXCEPTION(Failure, query.fieldAsFloat("v"));
    } else {
        QCOMPARE(query.fieldAsFloat("v"), number);
    }
}

void TestValueKinds::manyRowsRoundTrip_data()
{
    addDriverColumn();
    for (const QString& driver : drivers())
        QTest::newRow(qPrintable(driver)) << driver;
}

// 10^5 rows read back whole: every cell
// in its place, long multi-byte text and NULLs included.
void TestValueKinds::manyRowsRoundTrip()
{
    QFETCH(QString, driver);
    const int rows = 100000;
    const QString longRemark = QStringLiteral("网站管理").repeated(5000);
    PostgresCatalogue catalogue(PostgresCatalogue::kindOf(driver));
    // Rows i run from 0 to 99999. Every seventh row (i % 7 == 0, row 0 included) has a NULL
    // machine, and LoadTime is i seconds after midnight, so ordering by LoadTime returns them by
    // i.
    catalogue.exec(QStringLiteral("insert into LoadInfo(UseID, LoadTime) "
                                  "select case when i % 7 = 0 then null else 'MACHINE-' || i || '-网' end, "
                                  "timestamp '2026-01-01 00:00:00' + i * interval '1 second' "
                                  "from generate_series(0, %1) as i").arg(rows - 1));

    TADOConnection connection(catalogue.settings());
    TADOQuery query(connection, "ADOQuery6");
    query.setStatement({"select *from LoadInfo order by LoadTime"});
    query.open();
    QCOMPARE(query.recordCount(), rows);
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
    // row and the cursor advance together, and each cell is checked against values derived from
    // row alone. For example, row 14 expects NULL and 00:00:14, row 15 "MACHINE-15-网" and
    // 00:00:15. The first wrong row ends the test with its values.
    for (int row = 0; row < rows; ++row, query.next()) {
        const QString machine = row % 7 ? QStringLiteral("MACHINE-%1-网").arg(row) : QString();
        const QString time = start.addSecs(row).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (query.fieldAsText("UseID") != machine || query.fieldAsText("LoadTime") != time ||
            query.snapshot()->isNull(row, 0) != (row % 7 == 0))
            QFAIL(qPrintable(QStringLiteral("row %1 reads back wrong: %2 %3")
                                 .arg(row).arg(query.fieldAsText("UseID"), query.fieldAsText("LoadTime"))));
    }

    // 20000 multi-byte characters in one cell, which must come back whole.
    query.setStatement({"select repeat('网站管理', 5000) as Remark"});
    query.open();
    QCOMPARE(query.fieldAsText("Remark"), longRemark);
}

void TestValueKinds::failuresNameTheQueryObject_data()
{
    addDriverColumn();
    QTest::addColumn<QString>("statement");
    // select chooses open() over execute(), and words is matched without regard to case.
    QTest::addColumn<bool>("select");
    QTest::addColumn<QString>("words"); // of the server, in the failure
    for (const QString& driver : drivers()) {
        QTest::addRow("%s, no such table", qPrintable(driver)) << driver << "select * from NoSuchTable" << true << "nosuchtable";
        QTest::addRow("%s, select refused", qPrintable(driver)) << driver << "select * from LeaveWord" << true << "permission denied";
        QTest::addRow("%s, update refused", qPrintable(driver))
            << driver << "update Edition set Down = 'x'" << false << "permission denied";
    }
}

// A statement the server refuses fails with the query object's name in
// front of the server's own words, on both drivers.
void TestValueKinds::failuresNameTheQueryObject()
{
    QFETCH(QString, driver);
    QFETCH(QString, statement);
    QFETCH(bool, select);
    QFETCH(QString, words);

    PostgresCatalogue catalogue(PostgresCatalogue::kindOf(driver));
    TADOConnection connection(catalogue.settings());
    TADOQuery query(connection, "ADOQuery2");
    query.setStatement({statement});
    QString thrown;
    try {
        // QFAIL is reached only when no Failure is thrown.
        select ? query.open() : query.execute();
        QFAIL("the server ran the statement");
    } catch (const Failure& failure) {
        thrown = failure.text();
    }
    // The query object's name must come first, followed by the server's own words.
    QVERIFY2(thrown.startsWith(QStringLiteral("ADOQuery2: ")), qPrintable(thrown));
    QVERIFY2(thrown.contains(words, Qt::CaseInsensitive), qPrintable(thrown));
}

QTEST_MAIN(TestValueKinds)
#include "test_pg_value_kinds.moc"
