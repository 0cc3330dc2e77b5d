// The service's parts that need no server: the rate of statements and
// enrolments, and its configuration file as the package ships it.
#include "RateLimiter.h"
#include "ServiceConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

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
};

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
}

QTEST_GUILESS_MAIN(TestServiceParts)
#include "test_service_parts.moc"
