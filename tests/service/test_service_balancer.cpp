// HAProxy in front of two velmora-service processes on the test PostgreSQL:
// requests are spread over the services, and a service that stops (killed,
// or stopped gracefully) leaves the others answering through the same address.
#include "BalancerProcess.h"
#include "PostgresCatalogue.h"
#include "ServiceTestClient.h"

#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

ServiceWire::Statement listLoad(const QString& machine)
{
    return programStatement(QStringLiteral("list load"), {{QStringLiteral("UserID"), machine}}, true);
}

// velmora_service_statements_total of one service's /metrics.
qint64 statementsRunBy(ServiceProcess& service)
{
    ServiceTestClient client(service.url());
    const QString text = QString::fromUtf8(client.get(QStringLiteral("/metrics")).body);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^velmora_service_statements_total (\\d+)$"), QRegularExpression::MultilineOption)
            .match(text);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

class TestServiceBalancer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void requestsSpreadOverTheServices();
    void serviceGoneAndBack_data();
    void serviceGoneAndBack();

private:
    std::unique_ptr<PostgresCatalogue> m_catalogue;
    std::unique_ptr<BalancerProcess> m_balancer;
};

void TestServiceBalancer::initTestCase()
{
    if (haproxyBinary().isEmpty())
        QFAIL("haproxy is not installed (scripts/setup.sh installs it)");
    m_catalogue = std::make_unique<PostgresCatalogue>();
    m_catalogue->exec(QStringLiteral("delete from Installations"));
    m_balancer = std::make_unique<BalancerProcess>(PostgresCatalogue::deploymentValue(PostgresCatalogue::Kind::Native), 2,
                                                   QStringList{QStringLiteral("enrolments-per-hour=1000")});
    QVERIFY2(m_balancer->start(), qPrintable(m_balancer->output()));
}

void TestServiceBalancer::init()
{
    QVERIFY2(m_balancer->waitForServicesUp(m_balancer->serviceCount()), qPrintable(m_balancer->output()));
}

void TestServiceBalancer::cleanupTestCase()
{
    m_balancer.reset();
    if (m_catalogue)
        m_catalogue->exec(QStringLiteral("delete from Installations"));
}

void TestServiceBalancer::requestsSpreadOverTheServices()
{
    ServiceTestClient client(m_balancer->url());
    const QString key = client.enrolledKey(QStringLiteral("BALANCED-1"));
    QVERIFY(!key.isEmpty());
    const qint64 before0 = statementsRunBy(m_balancer->service(0));
    const qint64 before1 = statementsRunBy(m_balancer->service(1));
    for (int i = 0; i < 10; ++i)
        QCOMPARE(client.statements(key, {listLoad(QStringLiteral("BALANCED-1"))}).status, 200);
    // A key enrolled through one service is known to the other: both ran some.
    const qint64 ran0 = statementsRunBy(m_balancer->service(0)) - before0;
    const qint64 ran1 = statementsRunBy(m_balancer->service(1)) - before1;
    QCOMPARE(ran0 + ran1, 10);
    QVERIFY2(ran0 > 0 && ran1 > 0, qPrintable(QStringLiteral("%1 and %2").arg(ran0).arg(ran1)));
}

void TestServiceBalancer::serviceGoneAndBack_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("killed") << true;
    QTest::newRow("stopped gracefully") << false;
}

void TestServiceBalancer::serviceGoneAndBack()
{
    QFETCH(bool, killed);
    const QString machine = killed ? QStringLiteral("BALANCED-K") : QStringLiteral("BALANCED-S");
    ServiceTestClient client(m_balancer->url());
    const QString key = client.enrolledKey(machine);
    QVERIFY(!key.isEmpty());
    QCOMPARE(client.statements(key, {listLoad(machine)}).status, 200);

    ServiceProcess& gone = m_balancer->service(0);
    if (killed)
        gone.kill();
    else
        gone.stop();
    // Connections refused by the stopped service go to the other one; no
    // request waits for the health checks to notice.
    for (int i = 0; i < 10; ++i) {
        const ServiceAnswer answer = client.statements(key, {listLoad(machine)});
        QVERIFY2(answer.status == 200, qPrintable(QStringLiteral("%1 %2").arg(answer.status).arg(answer.networkError)));
    }
    QVERIFY2(m_balancer->waitForServicesUp(1), qPrintable(m_balancer->output()));

    QVERIFY2(gone.start(), qPrintable(gone.output()));
    QVERIFY2(m_balancer->waitForServicesUp(2), qPrintable(m_balancer->output()));
    const qint64 before = statementsRunBy(gone);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(client.statements(key, {listLoad(machine)}).status, 200);
    QVERIFY(statementsRunBy(gone) > before);
}

QTEST_MAIN(TestServiceBalancer)
#include "test_service_balancer.moc"
