// Selects on SQLite through SQLite's own library (SqliteSelect), against the
// same statements through Qt's SQLite driver on the same file: the values
// bound, the rows and value types read, the errors; and the statements kept
// prepared by the connection across a schema change elsewhere, a reopening,
// and the closing of the file.
#include "Failure.h"
#include "FailureKinds.h"
#include "ScopedDatabase.h"
#include "Snapshot.h"
#include "SqliteSelect.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Settings for the program's own connection to the file: the SQLite server kind with Qt's QSQLITE
// driver name. No connect options are set here; lockedFile adds a busy timeout on top.
ConnectionSettings sqliteSettings(const QString& path)
{
    ConnectionSettings settings;
    settings.server = ServerKind::Sqlite;
    settings.driver = QStringLiteral("QSQLITE");
    settings.databaseName = path;
    return settings;
}

// Every cell as "type:value", a NULL as "null", with the column names first.
QStringList cellsOf(const Snapshot& rows)
{
    // Column names come first as "column:name", then the cells row by row. The type name is kept,
    // so qlonglong 42 and QString "42" differ. Bytes are shown as hex, so x'00ff10' becomes
    // "QByteArray:00ff10". Doubles use 17 significant digits, so 0.1 shows as 0.10000000000000001,
    // and two doubles that agree only to the default precision still differ.
    QStringList cells;
    for (int c = 0; c < rows.columnCount(); ++c)
        cells << QStringLiteral("column:") + rows.columnName(c);
    for (int r = 0; r < rows.rowCount(); ++r) {
        for (int c = 0; c < rows.columnCount(); ++c) {
            const QVariant value = rows.value(r, c);
            if (rows.isNull(r, c) || value.isNull()) {
                cells << QStringLiteral("null");
                continue;
            }
            const QString shown = value.typeId() == QMetaType::QByteArray ? QString::fromLatin1(value.toByteArray().toHex())
                                  : value.typeId() == QMetaType::Double
                                      ? QString::number(value.toDouble(), 'g', 17)
                                      : value.toString();
            cells << QString::fromLatin1(value.typeName()) + QLatin1Char(':') + shown;
        }
    }
    return cells;
}

// The process's open descriptors of that file.
int descriptorsOf(const QString& path)
{
    // Counts entries under /proc/self/fd whose link target is the file's canonical path. It works
    // only where that Linux directory exists, and it counts descriptors of the main file only, not
    // of its -wal or journal.
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        if (QFile::symLinkTarget(fds.filePath(fd)) == target)
            ++count;
    }
    return count;
}

} // namespace

// Qt Test runs init before and cleanup after every test function and every data row, so each case
// starts on a fresh folder, a freshly filled Cells table and a newly opened program connection.
class TestSqliteSelect : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sameAsQtDriver_data();
    void sameAsQtDriver();
    void sameFailuresAsQtDriver_data();
    void sameFailuresAsQtDriver();
    void columnAddedElsewhere_data();
    void columnAddedElsewhere();
    void keptStatementsAcrossReopening();
    void closingReleasesTheFile_data();
    void closingReleasesTheFile();
    void keepsAtMostSixteen();
    void lockedFile();
    void notASelect();

private:
    // Runs the statement through Qt's driver on the file's own connection.
    std::unique_ptr<Snapshot> throughQt(const QString& text, const QVariantList& values, QSqlError* error,
                                        bool* failedPreparing);
    QString path() const { return m_folder->filePath(QStringLiteral("select.sqlite")); }
    QSqlDatabase qtDatabase() const { return m_qt->database(); }

    // Holds the temporary folder with the database file; it is removed when this goes.
    std::unique_ptr<QTemporaryDir> m_folder;
    // Qt driver connection to the same file. It gives the expected results and errors, and it acts
    // as "another connection" that alters or updates the file.
    std::unique_ptr<ScopedDatabase> m_qt;
    // The program's connection under test; its sqliteSelect() is what the comparisons run through.
    std::unique_ptr<TADOConnection> m_connection;
};

void TestSqliteSelect::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    // The Qt connection opens first and creates the table, so the program's connection below opens
    // a file that already holds the schema and rows.
    m_qt = std::make_unique<ScopedDatabase>(QStringLiteral("test-sqlite-select"), ScopedDatabase::sqliteFile(path()));
    QVERIFY(m_qt->open());
    QSqlQuery query(qtDatabase());
    QVERIFY(query.exec(QStringLiteral("create table Cells(k integer primary key, v)")));
    // Twelve rows, one or more per storage class and edge: both 64-bit integer extremes, a real, a
    // huge real, negative zero, ASCII, non-ASCII and empty text, a blob, an empty blob, and a
    // NULL.
    QVERIFY(query.exec(QStringLiteral(
        "insert into Cells(k, v) values (1, 42), (2, -9223372036854775808), (3, 1.5), (4, 1e300), (5, 'text'), "
        "(6, '网址 text'), (7, ''), (8, x'00ff10'), (9, x''), (10, null), (11, -0.0), (12, 9223372036854775807)")));
    m_connection = std::make_unique<TADOConnection>(sqliteSettings(path()));
    m_connection->open();
    // The select object exists only while the connection is open (keptStatementsAcrossReopening
    // sees it null after close), so this check must follow open().
    QVERIFY(m_connection->sqliteSelect());
}

void TestSqliteSelect::cleanup()
{
    // The program's connection goes first, then the Qt connection, so the folder is removed last,
    // after both connections that held its file are gone.
    m_connection.reset();
    m_qt.reset();
    m_folder.reset();
}

std::unique_ptr<Snapshot> TestSqliteSelect::throughQt(const QString& text, const QVariantList& values,
                                                      QSqlError* error, bool* failedPreparing)
{
    QSqlQuery query(qtDatabase());
    // The rows are read once from start to end, so forward-only suffices.
    query.setForwardOnly(true);
    // A prepare failure is reported with failedPreparing set to true, which sameFailuresAsQtDriver
    // compares against SqliteSelect::Refused::whilePreparing.
    if (!query.prepare(text)) {
        *error = query.lastError();
        *failedPreparing = true;
        return nullptr;
    }
    // Values are bound by position, in the order the placeholders appear.
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec()) {
        *error = query.lastError();
        *failedPreparing = false;
        return nullptr;
    }
    QStringList columns;
    for (int c = 0; c < query.record().count(); ++c)
        columns << query.record().fieldName(c);
    auto rows = std::make_unique<Snapshot>(columns);
    rows->readAll(query);
    *error = query.lastError();
    *failedPreparing = false;
    return error->isValid() ? nullptr : std::move(rows);
}

void TestSqliteSelect::sameAsQtDriver_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantList>("values");

    // Each value bound three times: how SQLite stores it, its exact
    // content, and the value as it reads back.
    const QString bound = QStringLiteral("select typeof(?) as kind, quote(?) as content, ? as back");
    // Binds the same value to all three placeholders of the statement above.
    const auto row = [&](const char* name, const QVariant& value) {
        QTest::newRow(name) << bound << QVariantList{value, value, value};
    };
    row("empty variant", QVariant());
    // A typed but null QVariant, as opposed to the untyped empty one above.
    row("null int", QVariant(QMetaType::fromType<int>()));
    row("null text", QVariant(QString()));
    row("empty text", QVariant(QString("")));
    row("text", QVariant(QStringLiteral("网址 \"a\" 'b'")));
    row("text with NUL", QVariant(QString::fromUtf16(u"a\0b", 3)));
    row("null bytes", QVariant(QByteArray()));
    row("empty bytes", QVariant(QByteArray("")));
    row("bytes", QVariant(QByteArray("\x00\xff\x10", 3)));
    row("int", QVariant(-42));
    row("bool true", QVariant(true));
    row("bool false", QVariant(false));
    row("double", QVariant(0.1));
    row("double huge", QVariant(1e308));
    // Infinity, NaN and the integer extremes below are compared only against what Qt's driver
    // binds and reads back; no particular stored form is assumed.
    row("double infinite", QVariant(std::numeric_limits<double>::infinity()));
    row("double NaN", QVariant(std::nan("")));
    row("uint", QVariant(4000000000u));
    row("long long", QVariant(qlonglong(-9223372036854775807LL)));
    row("unsigned long long", QVariant(qulonglong(18446744073709551615ULL)));
    row("float", QVariant(1.25f));
    row("short", QVariant::fromValue<short>(-3));
    row("char", QVariant(QChar(u'网')));
    // Date and time values are checked only for matching Qt's driver, whatever text or number it
    // binds them as.
    row("local date and time", QVariant(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 7))));
    row("UTC date and time", QVariant(QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3), Qt::UTC)));
    row("offset date and time", QVariant(QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3), Qt::OffsetFromUTC, 28800)));
    row("invalid date and time", QVariant(QDateTime()));
    row("date", QVariant(QDate(1999, 12, 31)));
    row("invalid date", QVariant(QDate()));
    row("time", QVariant(QTime(8, 9, 10, 11)));
    row("invalid time", QVariant(QTime()));
    row("uuid", QVariant(QUuid(QStringLiteral("{67c8770b-44f1-410a-ab9a-f9b5446f13ee}"))));
    row("null uuid", QVariant(QUuid()));
    row("string list", QVariant(QStringList{QStringLiteral("a")}));

    // The cells of each storage class as the table holds them.
    QTest::newRow("every storage class") << QStringLiteral("select k, v, typeof(v) from Cells order by k")
                                         << QVariantList{};
    // One key is bound as an int and one as text, so both binding paths must select rows exactly
    // as Qt's driver does.
    QTest::newRow("bound key") << QStringLiteral("select * from Cells where k = ? or k = ?")
                               << QVariantList{5, QStringLiteral("8")};
    QTest::newRow("no rows") << QStringLiteral("select * from Cells where k < 0") << QVariantList{};
    // Checks reported column names: a quoted alias with a doubled quote (a"b), an unquoted
    // non-ASCII alias, an unaliased expression whose name SQLite derives, and a bracketed name
    // passed through a subquery.
    QTest::newRow("column names") << QStringLiteral("select k as \"a\"\"b\", v \"网址\", k + 1, [x y] from "
                                                    "(select k, v, 1 as [x y] from Cells) where k = 1")
                                  << QVariantList{};
    // A trailing semicolon and spaces leave only whitespace after the statement. This must run,
    // unlike "two statements" in sameFailuresAsQtDriver_data.
    QTest::newRow("trailing separator") << QStringLiteral("select count(*) from Cells;  ") << QVariantList{};
}

void TestSqliteSelect::sameAsQtDriver()
{
    QFETCH(QString, text);
    QFETCH(QVariantList, values);

    QSqlError qtError;
    bool qtFailedPreparing = false;
    const std::unique_ptr<Snapshot> expected = throughQt(text, values, &qtError, &qtFailedPreparing);
    // The Qt run must succeed, or the row compares nothing.
    QVERIFY2(expected && !qtError.isValid(), qPrintable(qtError.text()));
    for (int run = 1; run <= 2; ++run) { // the second through the kept statement
        std::unique_ptr<Snapshot> rows;
        try {
            rows = m_connection->sqliteSelect()->run(text, values);
        } catch (const SqliteSelect::Refused& refused) {
            QFAIL(qPrintable(refused.error.text()));
        }
        QVERIFY(rows);
        // Both runs are compared with the same expected cells, so values bound or rows read in the
        // first run must not leak into the second.
        QCOMPARE(cellsOf(*rows), cellsOf(*expected));
    }
}

void TestSqliteSelect::sameFailuresAsQtDriver_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantList>("values");

    QTest::newRow("missing table") << QStringLiteral("select * from Missing") << QVariantList{};
    QTest::newRow("missing column") << QStringLiteral("select Missing from Cells") << QVariantList{};
    QTest::newRow("syntax") << QStringLiteral("select from where") << QVariantList{};
    // Every row here relies on Qt's driver failing it (checked in sameFailuresAsQtDriver), and
    // SqliteSelect must fail it with the same text, code and phase.
    QTest::newRow("two statements") << QStringLiteral("select 1; select 2") << QVariantList{};
    QTest::newRow("too few values") << QStringLiteral("select * from Cells where k = ? or k = ?") << QVariantList{1};
    QTest::newRow("too many values") << QStringLiteral("select * from Cells where k = ?") << QVariantList{1, 2};
    QTest::newRow("values for none") << QStringLiteral("select * from Cells") << QVariantList{1};
    // -9223372036854775807 - 1 is the lowest 64-bit integer, whose abs overflows, so the error
    // arrives while stepping, not while preparing.
    QTest::newRow("fails on the first row") << QStringLiteral("select abs(-9223372036854775807 - ?)")
                                            << QVariantList{1};
    // Rows k = 1..11 return plain k; only k = 12, the last in key order, computes the lowest
    // integer and overflows, so the failure comes after eleven rows were read.
    QTest::newRow("fails on a later row")
        << QStringLiteral("select abs(case when k = 12 then -9223372036854775807 - 1 else k end) from Cells order by k")
        << QVariantList{};
}

void TestSqliteSelect::sameFailuresAsQtDriver()
{
    QFETCH(QString, text);
    QFETCH(QVariantList, values);

    QSqlError expected;
    bool expectedWhilePreparing = false;
    throughQt(text, values, &expected, &expectedWhilePreparing);
    QVERIFY(expected.isValid());
    // The second run must be refused the same way, so a failed statement must not leave anything
    // behind that changes the outcome.
    for (int run = 1; run <= 2; ++run) {
        try {
            m_connection->sqliteSelect()->run(text, values);
            QFAIL("the statement ran");
        } catch (const SqliteSelect::Refused& refused) {
            QCOMPARE(refused.error.text(), expected.text());
            QCOMPARE(refused.error.nativeErrorCode(), expected.nativeErrorCode());
            QCOMPARE(refused.whilePreparing, expectedWhilePreparing);
        }
    }
}

void TestSqliteSelect::columnAddedElsewhere_data()
{
    QTest::addColumn<bool>("ranBefore"); // the select is kept prepared from an earlier run
    QTest::newRow("kept statement") << true;
    QTest::newRow("new statement") << false;
}

// Another connection adds a column: "select *" reads it, with its default.
void TestSqliteSelect::columnAddedElsewhere()
{
    QFETCH(bool, ranBefore);
    const QString text = QStringLiteral("select * from Cells where k = ?");
    // With ranBefore, "select *" is prepared and kept while the table has two columns. Otherwise
    // an unrelated select runs, so the connection is in use but holds no such statement.
    if (ranBefore)
        QCOMPARE(m_connection->sqliteSelect()->run(text, {1})->columnCount(), 2);
    else
        QCOMPARE(m_connection->sqliteSelect()->run(QStringLiteral("select count(*) from Cells"), {})->rowCount(), 1);
    QSqlQuery alter(qtDatabase());
    QVERIFY(alter.exec(QStringLiteral("alter table Cells add column Extra text default '新列'")));
    QVERIFY(alter.exec(QStringLiteral("alter table Cells add column More blob")));
    const std::unique_ptr<Snapshot> rows = m_connection->sqliteSelect()->run(text, {1});
    // Row 1 reads k = 1 and v = 42, the new Extra column gives its default, and More has no
    // default, so it is null.
    QCOMPARE(cellsOf(*rows), (QStringList{"column:k", "column:v", "column:Extra", "column:More", "qlonglong:1",
                                          "qlonglong:42", "QString:新列", "null"}));
}

// Statements kept on the connection are of that opening: after it closes and
// opens again, the same select runs on the new opening and reads the file as
// it is now.
void TestSqliteSelect::keptStatementsAcrossReopening()
{
    TADOQuery query(*m_connection, QStringLiteral("ADOQuery1"));
    // A named :K parameter set by name on the query; row 5 holds 'text'.
    query.setStatement({QStringLiteral("select v from Cells where k = :K")});
    query.setParameter(QStringLiteral("K"), 5);
    query.open();
    QCOMPARE(query.fieldAsText(QStringLiteral("v")), QStringLiteral("text"));
    QCOMPARE(m_connection->sqliteSelect()->keptCount(), 1);

    m_connection->close();
    // Closing drops the select object together with everything it kept.
    QVERIFY(!m_connection->sqliteSelect());
    QSqlQuery update(qtDatabase());
    QVERIFY(update.exec(QStringLiteral("update Cells set v = 'changed' where k = 5")));

    query.open(); // opens the connection again
    QVERIFY(m_connection->connected());
    QCOMPARE(query.fieldAsText(QStringLiteral("v")), QStringLiteral("changed"));
    // The count is 1 again on the new opening's select object, and it read the update made while
    // the connection was closed.
    QCOMPARE(m_connection->sqliteSelect()->keptCount(), 1);
}

void TestSqliteSelect::closingReleasesTheFile_data()
{
    QTest::addColumn<bool>("destroy"); // the connection object goes, rather than only closing
    QTest::newRow("closed") << false;
    QTest::newRow("destroyed") << true;
}

// With selects kept prepared, closing the connection still closes the file:
// no descriptor of it is left, and its write-ahead log is folded back and
// removed as SQLite does when the last connection closes.
void TestSqliteSelect::closingReleasesTheFile()
{
    QFETCH(bool, destroy);
    m_qt.reset(); // the test's own connection, so that the program's is the last one
    // With the Qt connection gone, exactly one descriptor of the main file is left, held by the
    // program's connection.
    QCOMPARE(descriptorsOf(path()), 1);
    {
        TADOQuery query(*m_connection, QStringLiteral("ADOQuery1"));
        for (const QString& text : {QStringLiteral("select * from Cells"), QStringLiteral("select v from Cells")}) {
            query.setStatement({text});
            query.open();
        }
        QCOMPARE(m_connection->sqliteSelect()->keptCount(), 2);
    }
    // A -wal file beside the database shows the file is in write-ahead-log mode, which makes its
    // removal below a sign that the last connection really closed.
    QVERIFY(QFileInfo::exists(path() + QStringLiteral("-wal")));
    if (destroy)
        m_connection.reset();
    else
        m_connection->close();
    QCOMPARE(descriptorsOf(path()), 0);
    QVERIFY(!QFileInfo::exists(path() + QStringLiteral("-wal")));
}

// At most sixteen statements are kept; the one run longest ago goes first,
// and a dropped one is prepared again when it runs again.
void TestSqliteSelect::keepsAtMostSixteen()
{
    SqliteSelect& select = *m_connection->sqliteSelect();
    for (int k = 1; k <= 20; ++k) {
        // k % 12 + 1 cycles through keys 1..12, giving twelve distinct texts. For k = 13..20 the
        // texts repeat (keys 2..9), so the count stays at 12: a rerun reuses its statement instead
        // of adding another.
        const std::unique_ptr<Snapshot> rows = select.run(QStringLiteral("select k from Cells where k = %1").arg(k % 12 + 1), {});
        QCOMPARE(rows->rowCount(), 1);
        QCOMPARE(rows->value(0, 0).toInt(), k % 12 + 1);
        QCOMPARE(select.keptCount(), std::min(k, 12));
    }
    // Twenty more distinct statements, "select 100" to "select 119", fill the store to its cap.
    for (int k = 100; k < 120; ++k)
        select.run(QStringLiteral("select %1").arg(k), {});
    QCOMPARE(select.keptCount(), SqliteSelect::kMaxKept);
    // The key-1 select last ran at k = 12, before the twenty newer ones, so with a cap of sixteen
    // it has been dropped. It is prepared again, and another statement goes to keep the count at
    // the cap.
    QCOMPARE(select.run(QStringLiteral("select k from Cells where k = 1"), {})->rowCount(), 1);
    QCOMPARE(select.keptCount(), SqliteSelect::kMaxKept);
}

// A file that another connection holds exclusively (a rollback journal and
// an exclusive transaction: readers wait too) refuses the select as it
// refuses it through Qt's driver, of the same kind; the connection stays
// open, and the select runs once the file is free.
void TestSqliteSelect::lockedFile()
{
    // A fresh file, apart from Cells. The holder writes inside an exclusive transaction, so other
    // connections can neither read nor write it until it ends.
    const QString lockedPath = m_folder->filePath(QStringLiteral("locked.sqlite"));
    ScopedDatabase holder(QStringLiteral("test-sqlite-select-holder"), ScopedDatabase::sqliteFile(lockedPath));
    QVERIFY(holder.open());
    QSqlQuery hold(holder.database());
    QVERIFY(hold.exec(QStringLiteral("create table Net(NetName text)")));
    QVERIFY(hold.exec(QStringLiteral("insert into Net values('a')")));
    QVERIFY(hold.exec(QStringLiteral("begin exclusive")));
    QVERIFY(hold.exec(QStringLiteral("insert into Net values('b')")));

    const QString text = QStringLiteral("select NetName from Net");
    // A 50 ms busy timeout keeps both refused reads below short rather than waiting long.
    const QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=50");
    QSqlError expected;
    {
        ScopedDatabase other(QStringLiteral("test-sqlite-select-other"), ScopedDatabase::sqliteFile(lockedPath, options));
        QVERIFY(other.open());
        QSqlQuery query(other.database());
        QVERIFY(!query.exec(text));
        expected = query.lastError();
    }
    QCOMPARE(expected.nativeErrorCode(), QStringLiteral("5")); // SQLITE_BUSY

    ConnectionSettings settings = sqliteSettings(lockedPath);
    settings.connectOptions = options;
    TADOConnection connection(settings);
    TADOQuery query(connection, QStringLiteral("ADOQuery1"));
    query.setStatement({text});
    try {
        query.open();
        QFAIL("a select ran on a file another connection holds");
    } catch (const Failure& failure) {
        // The program's failure must be classified exactly as Qt's own busy error would be, and
        // must carry SQLite's message text.
        QCOMPARE(failure.kind(), FailureKinds::ofStatement(expected, QStringLiteral("QSQLITE"), false));
        QVERIFY2(failure.text().contains(expected.databaseText()), qPrintable(failure.text()));
    }
    QVERIFY(connection.connected());

    QVERIFY(hold.exec(QStringLiteral("rollback")));
    query.open();
    // Only 'a' is read, because 'b' was inserted inside the exclusive transaction that was rolled
    // back.
    QCOMPARE(query.recordCount(), 1);
    QCOMPARE(query.fieldAsText(QStringLiteral("NetName")), QStringLiteral("a"));
}

// A statement with no result opened as a select runs, as through Qt's
// driver, and is reported as returning no rows.
void TestSqliteSelect::notASelect()
{
    TADOQuery query(*m_connection, QStringLiteral("ADOQuery1"));
    // An update with a named parameter, opened as if it were a select.
    query.setStatement({QStringLiteral("update Cells set v = 'changed' where k = :K")});
    query.setParameter(QStringLiteral("K"), 1);
    try {
        query.open();
        QFAIL("an update opened as a select");
    } catch (const Failure& failure) {
        QVERIFY2(failure.text().contains(QStringLiteral("The statement returned no result set")),
                 qPrintable(failure.text()));
    }
    // The update was still applied through the program's connection: row 1 now holds 'changed',
    // even though open() reported no result set.
    QSqlQuery check(qtDatabase());
    QVERIFY(check.exec(QStringLiteral("select v from Cells where k = 1")) && check.next());
    QCOMPARE(check.value(0).toString(), QStringLiteral("changed"));
    QVERIFY(m_connection->connected());
}

// QTEST_MAIN supplies main(), and the moc include is needed because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_MAIN(TestSqliteSelect)
#include "test_sqlite_select.moc"
