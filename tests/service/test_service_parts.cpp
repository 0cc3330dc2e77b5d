// The service's parts that need no server: the rate of statements and
// enrolments, the shared rows kept in memory, its configuration file as the
// package ships it, and the values of a result on the wire.
#include "Failure.h"
#include "KnownKeys.h"
#include "ProgramStatements.h"
#include "RateLimiter.h"
#include "ServiceConfig.h"
#include "ServiceWire.h"
#include "SharedResults.h"
#include "Snapshot.h"
#include "StatementGate.h"
#include "TADOConnection.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

// (seconds after the start, tokens taken)
using Takes = QList<QPair<double, double>>;

class TestServiceParts : public QObject
{
    Q_OBJECT

private slots:
    void rate_data();
    void rate();
    void keysHaveBucketsOfTheirOwn();
    void shippedExampleLoads();
    void catalogueAddressLoadsWhole_data();
    void catalogueAddressLoadsWhole();
    void sharedResultsExpire();
    void sharedResultsNeverPastTheirTime();
    void sharedResultsRefreshInBackground();
    void sharedResultsBounded();
    void sharedResultsKeepNoFailure();
    void sharedResultsReadOnceForManyWorkers();
    void sharedResultsOff();
    void sharedResultKey_data();
    void sharedResultKey();
    void sharedStatementsNameNoMachine();
    void sharedResultsSettings_data();
    void sharedResultsSettings();
    void resultValuesCrossTheWire_data();
    void resultValuesCrossTheWire();
    void knownKeysExpire();
    void knownKeysBounded();
};

namespace {

// Rows of one integer column holding value, padded with a text of padding bytes.
SharedResults::Rows rowsOf(qlonglong value, int padding = 0)
{
    auto rows = std::make_shared<Snapshot>(QStringList{QStringLiteral("Users"), QStringLiteral("Pad")});
    rows->appendRow({value, QString(padding, QLatin1Char('x'))});
    return rows;
}

qlonglong valueOf(const SharedResults::Rows& rows)
{
    bool ok = false;
    return rows->toInteger(0, 0, &ok);
}

// A clock the test moves.
struct TestClock
{
    SharedResults::Clock::time_point now = SharedResults::Clock::now();
    void advance(double seconds)
    {
        now += std::chrono::duration_cast<SharedResults::Clock::duration>(std::chrono::duration<double>(seconds));
    }
};

} // namespace

void TestServiceParts::rate_data()
{
    QTest::addColumn<double>("perSecond");
    QTest::addColumn<double>("burst");
    // Takes of (seconds after start, count), and the answer of each: 0 taken, else Retry-After.
    QTest::addColumn<Takes>("takes");
    QTest::addColumn<QList<int>>("answers");
    QTest::newRow("burst spent, then the rate")
        << 10.0 << 20.0 << Takes{{0, 20}, {0, 1}, {0.15, 1}, {0.16, 1}} << QList<int>{0, 1, 0, 1};
    QTest::newRow("a refused take takes nothing")
        << 1.0 << 5.0 << Takes{{0, 4}, {0, 3}, {0, 1}, {0, 1}} << QList<int>{0, 2, 0, 1};
    QTest::newRow("refill stops at the burst")
        << 1.0 << 5.0 << Takes{{0, 5}, {1000, 5}, {1000, 1}} << QList<int>{0, 0, 1};
    QTest::newRow("wait of a slow rate")
        << 2.0 / 3600 << 2.0 << Takes{{0, 1}, {0, 1}, {0, 1}} << QList<int>{0, 0, 1800};
}

void TestServiceParts::rate()
{
    QFETCH(double, perSecond);
    QFETCH(double, burst);
    QFETCH(Takes, takes);
    QFETCH(QList<int>, answers);
    RateLimiter limiter(perSecond, burst);
    const RateLimiter::Clock::time_point start = RateLimiter::Clock::now();
    for (int i = 0; i < takes.size(); ++i) {
        const auto at = start + std::chrono::duration_cast<RateLimiter::Clock::duration>(
                                    std::chrono::duration<double>(takes[i].first));
        QCOMPARE(limiter.take(QStringLiteral("key"), takes[i].second, at), answers[i]);
    }
}

void TestServiceParts::keysHaveBucketsOfTheirOwn()
{
    RateLimiter limiter(1, 3);
    const auto now = RateLimiter::Clock::now();
    QCOMPARE(limiter.take(QStringLiteral("a"), 3, now), 0);
    QVERIFY(limiter.take(QStringLiteral("a"), 1, now) > 0);
    QCOMPARE(limiter.take(QStringLiteral("b"), 3, now), 0);
}

// The catalogue's address comes out of the file as written, also with the
// commas of several hosts, which QSettings reads as a list.
void TestServiceParts::catalogueAddressLoadsWhole_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("catalogue");
    QTest::newRow("one host") << "postgresql://velmora@db1.example.cn:5432" << "postgresql://velmora@db1.example.cn:5432";
    QTest::newRow("two hosts") << "postgresql://velmora@db1.example.cn:5432,db2.example.cn:5432"
                               << "postgresql://velmora@db1.example.cn:5432,db2.example.cn:5432";
    QTest::newRow("three hosts, blanks after the commas") << "postgresql://velmora@10.0.0.1:5432, 10.0.0.2:5432, 10.0.0.3"
                                                          << "postgresql://velmora@10.0.0.1:5432,10.0.0.2:5432,10.0.0.3";
    QTest::newRow("quoted") << "\"postgresql://velmora@db1:5432,db2:5433\"" << "postgresql://velmora@db1:5432,db2:5433";
}

void TestServiceParts::catalogueAddressLoadsWhole()
{
    QFETCH(QString, line);
    QFETCH(QString, catalogue);
    QTemporaryDir folder;
    QFile password(folder.filePath(QStringLiteral("password")));
    QVERIFY(password.open(QIODevice::WriteOnly));
    password.write("secret\n");
    password.close();
    QFile config(folder.filePath(QStringLiteral("service.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("catalogue=%1\npassword-file=%2\nlisten=127.0.0.1:8080\n")
                     .arg(line, password.fileName())
                     .toUtf8());
    config.close();
    QCOMPARE(ServiceConfig::load(config.fileName()).catalogue, catalogue);
}

// packaging/service.ini.example, with its files made here, loads with every key as written.
void TestServiceParts::shippedExampleLoads()
{
    QFile example(QStringLiteral(VELMORA_SERVICE_EXAMPLE));
    QVERIFY(example.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(example.readAll());
    QTemporaryDir folder;
    const QMap<QString, QString> files{
        {QStringLiteral("/run/credentials/velmora-service.service/db-password"), QStringLiteral("secret\n")},
        {QStringLiteral("/etc/velmora/service.pem"), QStringLiteral("-----BEGIN CERTIFICATE-----\nx\n-----END CERTIFICATE-----\n")},
        {QStringLiteral("/run/credentials/velmora-service.service/service.key"),
         QStringLiteral("-----BEGIN PRIVATE KEY-----\nx\n-----END PRIVATE KEY-----\n")}};
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QVERIFY2(text.contains(it.key()), qPrintable(it.key()));
        const QString local = folder.filePath(QFileInfo(it.key()).fileName());
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(it.value().toUtf8());
        text.replace(it.key(), local);
    }
    QFile config(folder.filePath(QStringLiteral("service.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(text.toUtf8());
    config.close();
    const ServiceConfig loaded = ServiceConfig::load(config.fileName());
    QCOMPARE(loaded.catalogue, QStringLiteral("postgresql://velmora@127.0.0.1:5432"));
    QCOMPARE(loaded.password, QStringLiteral("secret"));
    QCOMPARE(loaded.listenHost, QStringLiteral("0.0.0.0"));
    QCOMPARE(loaded.listenPort, quint16(443));
    QVERIFY(loaded.usesTls());
    QCOMPARE(loaded.statementsPerMinute, 1200.0);
    QCOMPARE(loaded.statementBurst, 25000.0);
    QCOMPARE(loaded.maxStatements, 500);
    QCOMPARE(loaded.maxBodyBytes, qint64(4194304));
    QVERIFY(!loaded.standbyReads);
    QCOMPARE(loaded.sharedResultsSeconds, 5);
    QCOMPARE(loaded.sharedResultsMegabytes, 64);
}

// Rows are answered from memory for their lifetime counted from when their
// read began; past half of it the next caller reads them again while the
// others still get the rows kept; each key has rows of its own.
void TestServiceParts::sharedResultsExpire()
{
    SharedResults shared(5, 1 << 20);
    TestClock clock;
    shared.setClock([&clock] { return clock.now; });
    int reads = 0;
    qlonglong inCatalogue = 1;
    auto read = [&] {
        ++reads;
        clock.advance(1); // the read takes a second
        return rowsOf(inCatalogue);
    };
    bool fromMemory = true;
    QCOMPARE(valueOf(shared.fetch("count", read, &fromMemory)), 1); // read at 0, kept until 5
    QVERIFY(!fromMemory);
    inCatalogue = 2; // a write lands in the catalogue
    clock.advance(1.4); // 2.4
    QCOMPARE(valueOf(shared.fetch("count", read, &fromMemory)), 1);
    QVERIFY(fromMemory);
    QCOMPARE(valueOf(shared.fetch("other", [&] {
                 ++reads;
                 return rowsOf(inCatalogue);
             })),
             2);
    QCOMPARE(reads, 2);

    clock.advance(0.1); // 2.5: half their time
    qlonglong meanwhile = 0;
    bool meanwhileFromMemory = false;
    QCOMPARE(valueOf(shared.fetch(
                 "count",
                 [&] {
                     // While this worker reads them again, another is answered with the rows kept.
                     meanwhile = valueOf(shared.fetch("count", read, &meanwhileFromMemory));
                     return read();
                 },
                 &fromMemory)),
             2); // read at 2.5, kept until 7.5
    QVERIFY(!fromMemory);
    QCOMPARE(meanwhile, 1);
    QVERIFY(meanwhileFromMemory);
    QCOMPARE(reads, 3);

    inCatalogue = 3;
    clock.advance(1.4); // 4.9
    QCOMPARE(valueOf(shared.fetch("count", read)), 2);
    clock.advance(2.6); // 7.5
    QCOMPARE(valueOf(shared.fetch("count", read)), 3);
    QCOMPARE(reads, 4);
    const SharedResults::Figures figures = shared.figures();
    QCOMPARE(figures.hits, quint64(3));
    QCOMPARE(figures.misses, quint64(4));
    QCOMPARE(figures.entries, 1); // "other" was read at 2.4: its time is up, and it went
    QCOMPARE(valueOf(shared.fetch("other", read)), 3);
}

// Rows past their time are never answered, not even while a worker reads
// them again: the others wait for its rows.
void TestServiceParts::sharedResultsNeverPastTheirTime()
{
    SharedResults shared(5, 1 << 20);
    TestClock clock;
    shared.setClock([&clock] { return clock.now; });
    shared.fetch("count", [] { return rowsOf(1); }); // kept until 5
    clock.advance(2.6);
    std::atomic<qlonglong> other{0};
    std::thread waiting;
    const auto rows = shared.fetch("count", [&] {
        clock.advance(2.45); // 5.05: the old rows' time ends while they are read again
        waiting = std::thread([&] { other = valueOf(shared.fetch("count", [] { return rowsOf(99); })); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return rowsOf(2);
    });
    waiting.join();
    QCOMPARE(valueOf(rows), 2);
    QCOMPARE(other.load(), 2);
}

// With a background refresh, rows past half their time are read again on the
// refresher's thread and connection; every request meanwhile is answered
// from memory at once.
void TestServiceParts::sharedResultsRefreshInBackground()
{
    ConnectionSettings settings;
    settings.server = ServerKind::Sqlite;
    settings.driver = QStringLiteral("QSQLITE");
    settings.databaseName = QStringLiteral(":memory:");
    TADOConnection refresherConnection(settings);
    SharedResults shared(5, 1 << 20);
    std::atomic<TADOConnection*> usedConnection{nullptr};
    std::atomic<bool> onCallersThread{false};
    const std::thread::id caller = std::this_thread::get_id();
    shared.refreshInBackground([&]() -> TADOConnection& { return refresherConnection; });
    TestClock clock;
    shared.setClock([&clock] { return clock.now; });
    int foregroundReads = 0;
    auto foreground = [&] {
        ++foregroundReads;
        return rowsOf(1);
    };
    const SharedResults::ReadOn background = [&](TADOConnection& connection) {
        usedConnection = &connection;
        onCallersThread = std::this_thread::get_id() == caller;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        return rowsOf(2);
    };
    QCOMPARE(valueOf(shared.fetch("count", foreground, nullptr, background)), 1);
    clock.advance(3);
    QElapsedTimer answered;
    answered.start();
    QCOMPARE(valueOf(shared.fetch("count", foreground, nullptr, background)), 1);
    QVERIFY(answered.elapsed() < 700); // not held up by the refresh
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(shared.fetch("count", foreground, nullptr, background)), 2, 5000);
    QCOMPARE(foregroundReads, 1);
    QCOMPARE(usedConnection.load(), &refresherConnection);
    QVERIFY(!onCallersThread);
    QCOMPARE(shared.figures().refreshes, quint64(1));
}

// What is kept never passes the bound: the oldest go, rows larger than the
// bound are answered and not kept.
void TestServiceParts::sharedResultsBounded()
{
    const qint64 bound = 40000;
    SharedResults shared(60, bound);
    int reads = 0;
    for (int i = 0; i < 20; ++i) {
        shared.fetch(QByteArray::number(i), [&] {
            ++reads;
            return rowsOf(i, 10000);
        });
        QVERIFY2(shared.figures().bytes <= bound, qPrintable(QString::number(shared.figures().bytes)));
    }
    QVERIFY(shared.figures().entries >= 2);
    QVERIFY(shared.figures().entries < 20);
    // The newest is still there, the first is gone.
    shared.fetch("19", [&] { ++reads; return rowsOf(19); });
    QCOMPARE(reads, 20);
    shared.fetch("0", [&] { ++reads; return rowsOf(0); });
    QCOMPARE(reads, 21);

    const qint64 before = shared.figures().bytes;
    QCOMPARE(valueOf(shared.fetch("huge", [] { return rowsOf(7, 100000); })), 7);
    QCOMPARE(valueOf(shared.fetch("huge", [] { return rowsOf(8, 100000); })), 8);
    QVERIFY(shared.figures().bytes <= before);
}

// A failed read reaches its caller and leaves nothing behind: the next one reads.
void TestServiceParts::sharedResultsKeepNoFailure()
{
    SharedResults shared(5, 1 << 20);
    bool threw = false;
    try {
        shared.fetch("count", []() -> SharedResults::Rows { throw Failure(QStringLiteral("lost"), Failure::Kind::ConnectionLost); });
    } catch (const Failure& failure) {
        threw = failure.kind() == Failure::Kind::ConnectionLost;
    }
    QVERIFY(threw);
    QCOMPARE(valueOf(shared.fetch("count", [] { return rowsOf(3); })), 3);
    QCOMPARE(valueOf(shared.fetch("count", [] { return rowsOf(4); })), 3);
}

// Workers asking at once for rows nobody holds: one reads, the others get its rows.
void TestServiceParts::sharedResultsReadOnceForManyWorkers()
{
    SharedResults shared(5, 1 << 20);
    std::atomic<int> reads{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i) {
        workers.emplace_back([&] {
            const auto rows = shared.fetch("count", [&] {
                ++reads;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return rowsOf(42);
            });
            if (valueOf(rows) != 42)
                ++wrong;
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    QCOMPARE(reads.load(), 1);
    QCOMPARE(wrong.load(), 0);
    QCOMPARE(shared.figures().hits, quint64(7));
}

void TestServiceParts::sharedResultsOff()
{
    SharedResults shared(0, 1 << 20);
    QVERIFY(!shared.enabled());
    QCOMPARE(valueOf(shared.fetch("count", [] { return rowsOf(1); })), 1);
    QCOMPARE(valueOf(shared.fetch("count", [] { return rowsOf(2); })), 2);
    QCOMPARE(shared.figures().entries, 0);
    QCOMPARE(shared.figures().misses, quint64(2));
}

void TestServiceParts::sharedResultKey_data()
{
    const QString categories =
        QStringLiteral("select distinct Type,N_Count from NetType where BigType=:BigType order by N_Count Desc");
    const QString sites = QStringLiteral("select * from Net where BigType=:BigType and NetType=:NetType order by SumCount Desc");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("namesA");
    QTest::addColumn<QVariantList>("valuesA");
    QTest::addColumn<QStringList>("namesB");
    QTest::addColumn<QVariantList>("valuesB");
    QTest::addColumn<bool>("same");
    QTest::newRow("same value") << categories << QStringList{"BigType"} << QVariantList{"综合"}
                                << QStringList{"BigType"} << QVariantList{"综合"} << true;
    QTest::newRow("another value") << categories << QStringList{"BigType"} << QVariantList{"综合"}
                                   << QStringList{"BigType"} << QVariantList{"娱乐"} << false;
    QTest::newRow("names in another case") << categories << QStringList{"BigType"} << QVariantList{"综合"}
                                           << QStringList{"bigtype"} << QVariantList{"综合"} << true;
    QTest::newRow("names in another order") << sites << QStringList{"BigType", "NetType"} << QVariantList{"综合", "门户"}
                                            << QStringList{"NetType", "BigType"} << QVariantList{"门户", "综合"} << true;
    QTest::newRow("values swapped") << sites << QStringList{"BigType", "NetType"} << QVariantList{"综合", "门户"}
                                    << QStringList{"BigType", "NetType"} << QVariantList{"门户", "综合"} << false;
    QTest::newRow("a name the text has not") << categories << QStringList{"BigType"} << QVariantList{"综合"}
                                             << QStringList{"BigType", "Other"} << QVariantList{"综合", 1} << true;
    QTest::newRow("the last value given wins") << categories << QStringList{"BigType", "BigType"} << QVariantList{"x", "综合"}
                                               << QStringList{"BigType"} << QVariantList{"综合"} << true;
    QTest::newRow("a text and a number") << categories << QStringList{"BigType"} << QVariantList{"1"}
                                         << QStringList{"BigType"} << QVariantList{1} << false;
    QTest::newRow("a null and an empty text") << categories << QStringList{"BigType"} << QVariantList{QVariant()}
                                              << QStringList{"BigType"} << QVariantList{QString("")} << false;
}

void TestServiceParts::sharedResultKey()
{
    QFETCH(QString, text);
    QFETCH(QStringList, namesA);
    QFETCH(QVariantList, valuesA);
    QFETCH(QStringList, namesB);
    QFETCH(QVariantList, valuesB);
    QFETCH(bool, same);
    ServiceWire::Statement a{text, namesA, valuesA, true, 0};
    ServiceWire::Statement b{text, namesB, valuesB, true, 0};
    QCOMPARE(StatementGate::sharedResultKey(text, a) == StatementGate::sharedResultKey(text, b), same);
    ServiceWire::Statement other = a;
    other.text = QStringLiteral("select * from Edition");
    QVERIFY(StatementGate::sharedResultKey(other.text, other) != StatementGate::sharedResultKey(text, a));
}

// Rows kept for every installation hold nothing of one machine, and only reads are kept.
void TestServiceParts::sharedStatementsNameNoMachine()
{
    int shared = 0;
    for (const ProgramStatements::Entry& entry : ProgramStatements::all()) {
        if (!entry.sharedResult)
            continue;
        ++shared;
        QVERIFY2(entry.machineParameters.isEmpty(), qPrintable(entry.name));
        QVERIFY2(entry.text.startsWith(QLatin1String("select "), Qt::CaseInsensitive), qPrintable(entry.name));
        QVERIFY2(!entry.text.contains(QLatin1String("UserID"), Qt::CaseInsensitive), qPrintable(entry.name));
        QVERIFY2(!entry.text.contains(QLatin1String("UseID"), Qt::CaseInsensitive), qPrintable(entry.name));
    }
    QCOMPARE(shared, 8);
}

void TestServiceParts::sharedResultsSettings_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<int>("seconds");   // -1: refused
    QTest::addColumn<int>("megabytes");
    QTest::newRow("defaults") << QString() << 5 << 64;
    QTest::newRow("off") << QStringLiteral("shared-results-seconds=0\n") << 0 << 64;
    QTest::newRow("set") << QStringLiteral("shared-results-seconds=2\nshared-results-megabytes=8\n") << 2 << 8;
    QTest::newRow("negative") << QStringLiteral("shared-results-seconds=-1\n") << -1 << 0;
    QTest::newRow("not a number") << QStringLiteral("shared-results-seconds=soon\n") << -1 << 0;
    QTest::newRow("no memory") << QStringLiteral("shared-results-megabytes=0\n") << -1 << 0;
    QTest::newRow("key cache negative") << QStringLiteral("key-cache-seconds=-2\n") << -1 << 0;
}

void TestServiceParts::sharedResultsSettings()
{
    QFETCH(QString, lines);
    QFETCH(int, seconds);
    QFETCH(int, megabytes);
    QTemporaryDir folder;
    QFile config(folder.filePath(QStringLiteral("service.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(("catalogue=sqlite:/tmp/x.db\nlisten=127.0.0.1:8443\n" + lines).toUtf8());
    config.close();
    try {
        const ServiceConfig loaded = ServiceConfig::load(config.fileName());
        QVERIFY2(seconds >= 0, "accepted a wrong value");
        QCOMPARE(loaded.sharedResultsSeconds, seconds);
        QCOMPARE(loaded.sharedResultsMegabytes, megabytes);
        QCOMPARE(loaded.keyCacheSeconds, 0);
    } catch (const ConfigError& error) {
        QVERIFY2(seconds < 0, qPrintable(error.text));
        // The message names the key that is wrong.
        QVERIFY2(lines.startsWith(error.text.section(QLatin1Char(':'), 0, 0) + QLatin1Char('=')), qPrintable(error.text));
    }
}

// A confirmed key is known for its lifetime after the confirmation, then asked again.
void TestServiceParts::knownKeysExpire()
{
    KnownKeys keys(5, 100);
    TestClock clock;
    keys.setClock([&clock] { return clock.now; });
    QVERIFY(!keys.machineOf(QStringLiteral("hash-a")));
    keys.confirm(QStringLiteral("hash-a"), QStringLiteral("MACHINE-A"));
    clock.advance(4.9);
    QCOMPARE(keys.machineOf(QStringLiteral("hash-a")).value_or(QString()), QStringLiteral("MACHINE-A"));
    QVERIFY(!keys.machineOf(QStringLiteral("hash-b")));
    clock.advance(0.1);
    QVERIFY(!keys.machineOf(QStringLiteral("hash-a")));
    keys.confirm(QStringLiteral("hash-a"), QStringLiteral("MACHINE-A"));
    QCOMPARE(keys.machineOf(QStringLiteral("hash-a")).value_or(QString()), QStringLiteral("MACHINE-A"));

    KnownKeys off(0, 100);
    off.confirm(QStringLiteral("hash-a"), QStringLiteral("MACHINE-A"));
    QVERIFY(!off.machineOf(QStringLiteral("hash-a")));
    QCOMPARE(off.size(), 0);
}

// At most maxKeys are kept, the oldest go; expired ones go as new ones come.
void TestServiceParts::knownKeysBounded()
{
    KnownKeys keys(5, 3);
    TestClock clock;
    keys.setClock([&clock] { return clock.now; });
    for (int i = 0; i < 5; ++i) {
        keys.confirm(QStringLiteral("hash-%1").arg(i), QStringLiteral("M%1").arg(i));
        clock.advance(0.1);
    }
    QCOMPARE(keys.size(), 3);
    QVERIFY(!keys.machineOf(QStringLiteral("hash-0")));
    QVERIFY(!keys.machineOf(QStringLiteral("hash-1")));
    QCOMPARE(keys.machineOf(QStringLiteral("hash-4")).value_or(QString()), QStringLiteral("M4"));
    clock.advance(10);
    keys.confirm(QStringLiteral("hash-new"), QStringLiteral("NEW"));
    QCOMPARE(keys.size(), 1);
}

// A cell of each kind comes back as it went, a local time with its
// milliseconds and wall-clock value; local times travel
// as the text QDateTime writes for them.
void TestServiceParts::resultValuesCrossTheWire_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("null") << QVariant();
    QTest::newRow("integer") << QVariant(qlonglong(-9007199254740993LL));
    QTest::newRow("double") << QVariant(0.1);
    QTest::newRow("text") << QVariant(QStringLiteral("网址 www.163.com/"));
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff", 2));
    QTest::newRow("date") << QVariant(QDate(2026, 12, 13));
    QTest::newRow("local time") << QVariant(QDateTime(QDate(2026, 3, 9), QTime(7, 5, 3, 42)));
    QTest::newRow("local midnight") << QVariant(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    QTest::newRow("local last millisecond") << QVariant(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999)));
    QTest::newRow("local year 999") << QVariant(QDateTime(QDate(999, 1, 2), QTime(3, 4, 5, 6)));
    QTest::newRow("utc time") << QVariant(QDateTime(QDate(2026, 3, 9), QTime(7, 5, 3, 42), Qt::UTC));
}

void TestServiceParts::resultValuesCrossTheWire()
{
    QFETCH(QVariant, value);
    Snapshot rows({QStringLiteral("Value")});
    rows.appendRow({value});
    const std::vector<ServiceWire::Result> results = ServiceWire::decodeResults(ServiceWire::encodeResults({&rows}, {}));
    QCOMPARE(results.size(), std::size_t(1));
    QVERIFY(results[0].rows);
    QCOMPARE(results[0].rows->rowCount(), 1);
    QCOMPARE(results[0].rows->value(0, 0), rows.value(0, 0));
    if (value.typeId() == QMetaType::QDateTime && value.toDateTime().timeSpec() == Qt::LocalTime) {
        const QCborValue cell = ServiceWire::encodeCell(value);
        QCOMPARE(cell.taggedValue().toString(), value.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    }
    // And as a statement's value.
    const QList<ServiceWire::Statement> statements = ServiceWire::decodeStatements(
        ServiceWire::encodeStatements({{QStringLiteral("select :V"), {QStringLiteral("V")}, {value}, true, 0}}));
    QCOMPARE(statements.size(), 1);
    Snapshot bound({QStringLiteral("Value")});
    bound.appendRow({statements[0].values.value(0)});
    QCOMPARE(bound.value(0, 0), rows.value(0, 0));
}

QTEST_GUILESS_MAIN(TestServiceParts)
#include "test_service_parts.moc"
