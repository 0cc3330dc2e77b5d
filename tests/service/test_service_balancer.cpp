// HAProxy in front of two velmora-service processes on the test PostgreSQL:
// requests are spread over the services, and a service that stops (killed,
// or stopped gracefully) leaves the others answering through the same
// address. Installations working through it while each service in turn goes
// away and comes back find every counter equal to exactly the increments
// acknowledged to them: a write whose answer was lost is settled with the
// service, never sent twice.
#include "BalancerProcess.h"
#include "PostgresCatalogue.h"
#include "ServiceTestClient.h"

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>

namespace {

// Builds the program statement named "list load" with the machine as UserID. These tests only
// check its status, so what it returns does not matter here.
ServiceWire::Statement listLoad(const QString& machine)
{
    return programStatement(QStringLiteral("list load"), {{QStringLiteral("UserID"), machine}}, true);
}

// velmora_service_statements_total of one service's /metrics.
qint64 statementsRunBy(ServiceProcess& service)
{
    ServiceTestClient client(service.url());
    const QString text = QString::fromUtf8(client.get(QStringLiteral("/metrics")).body);
    // MultilineOption lets ^ and $ match at each line, so only a line holding the bare counter and
    // one number matches. A line with labels or any other text after the name does not match.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^velmora_service_statements_total (\\d+)$"), QRegularExpression::MultilineOption)
            .match(text);
    // The result is -1 when no line matches. Callers only use differences between two readings of
    // the same service.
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
    void acknowledgedWritesExactly_data();
    void acknowledgedWritesExactly();
    void shippedExampleIsValid();

private:
    // Both members live for the whole test case. The balancer is started once, so each test
    // function meets the services as the previous one left them.
    std::unique_ptr<PostgresCatalogue> m_catalogue;
    std::unique_ptr<BalancerProcess> m_balancer;
};

void TestServiceBalancer::initTestCase()
{
    if (haproxyBinary().isEmpty())
        QFAIL("haproxy is not installed (scripts/setup.sh installs it)");
    m_catalogue = std::make_unique<PostgresCatalogue>();
    // Clears enrolments from earlier runs, so machine names reused here start unenrolled.
    m_catalogue->exec(QStringLiteral("delete from Installations"));
    // Starts two services with an enrolment limit of 1000 per hour, well above the dozen machines
    // these tests enrol.
    m_balancer = std::make_unique<BalancerProcess>(PostgresCatalogue::deploymentValue(PostgresCatalogue::Kind::Native), 2,
                                                   QStringList{QStringLiteral("enrolments-per-hour=1000")});
    QVERIFY2(m_balancer->start(), qPrintable(m_balancer->output()));
}

void TestServiceBalancer::init()
{
    // Runs before every test function and every data row. A test that stopped a service may return
    // before the balancer sees it back up, so this waits for all of them.
    QVERIFY2(m_balancer->waitForServicesUp(m_balancer->serviceCount()), qPrintable(m_balancer->output()));
}

void TestServiceBalancer::cleanupTestCase()
{
    // The balancer and its services are stopped before the rows are deleted.
    m_balancer.reset();
    if (m_catalogue)
        m_catalogue->exec(QStringLiteral("delete from Installations"));
}

void TestServiceBalancer::requestsSpreadOverTheServices()
{
    ServiceTestClient client(m_balancer->url());
    const QString key = client.enrolledKey(QStringLiteral("BALANCED-1"));
    QVERIFY(!key.isEmpty());
    // Each service's own address is read directly, not through the balancer. The readings are
    // taken after the enrolment, so only the ten statements below fall between before and after.
    const qint64 before0 = statementsRunBy(m_balancer->service(0));
    const qint64 before1 = statementsRunBy(m_balancer->service(1));
    for (int i = 0; i < 10; ++i)
        QCOMPARE(client.statements(key, {listLoad(QStringLiteral("BALANCED-1"))}).status, 200);
    // A key enrolled through one service is known to the other: both ran some.
    const qint64 ran0 = statementsRunBy(m_balancer->service(0)) - before0;
    const qint64 ran1 = statementsRunBy(m_balancer->service(1)) - before1;
    // Every listLoad counts as one statement on whichever service ran it. For example, 6 on one
    // and 4 on the other sum to 10.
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
    // Each data row enrols its own machine, so the second row does not depend on the first row's
    // key.
    const QString machine = killed ? QStringLiteral("BALANCED-K") : QStringLiteral("BALANCED-S");
    ServiceTestClient client(m_balancer->url());
    const QString key = client.enrolledKey(machine);
    QVERIFY(!key.isEmpty());
    QCOMPARE(client.statements(key, {listLoad(machine)}).status, 200);

    // Keeps a reference to service 0 so that the same process can be started again below.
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
    // Only after the ten requests have succeeded does this wait for the balancer to count the
    // remaining service as up.
    QVERIFY2(m_balancer->waitForServicesUp(1), qPrintable(m_balancer->output()));

    QVERIFY2(gone.start(), qPrintable(gone.output()));
    QVERIFY2(m_balancer->waitForServicesUp(2), qPrintable(m_balancer->output()));
    // The baseline is read from the restarted process. Its counter began anew, so the earlier
    // reading would not apply.
    const qint64 before = statementsRunBy(gone);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(client.statements(key, {listLoad(machine)}).status, 200);
    // At least one of the ten statements must reach the restarted service, showing the balancer
    // sends work to it again.
    QVERIFY(statementsRunBy(gone) > before);
}

namespace {

constexpr int kInstallations = 8;
constexpr int kSites = 8;
// Passed to every balanced_installation process together with kSites. The fault loop below takes
// at least six seconds of waiting.
constexpr int kSeconds = 9;

QString portalAddress(int k)
{
    return QStringLiteral("http://www.portal%1.cn").arg(k);
}

// One line of balanced_installation's output.
struct Operation
{
    QString name;
    int site = 0;
    bool acknowledged = false;
    // started and ended are compared with fault times taken as milliseconds since the epoch.
    qint64 started = 0;
    qint64 ended = 0;
    // Counts what the operation wrote. Zero means it wrote nothing. For "add", 1 means only the
    // list row and 2 means the site's UserCount as well.
    int ran = 0;
    QString failure;
};

// Each line reads "name site ack|… started ended ran [failure words]". Lines with fewer than six
// fields are skipped, and everything after the sixth field is joined back into the failure text.
// For example, "visit 3 ack 100 140 1" gives an acknowledged visit of site 3 that ran once.
QList<Operation> operationsOf(const QString& output)
{
    QList<Operation> operations;
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char(' '));
        if (f.size() < 6)
            continue;
        operations << Operation{f[0], f[1].toInt(), f[2] == QLatin1String("ack"), f[3].toLongLong(),
                                f[4].toLongLong(), f[5].toInt(), f.mid(6).join(QLatin1Char(' '))};
    }
    return operations;
}

} // namespace

void TestServiceBalancer::acknowledgedWritesExactly_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("services killed in turn") << true;
    QTest::newRow("services stopped gracefully in turn") << false;
}

void TestServiceBalancer::acknowledgedWritesExactly()
{
    QFETCH(bool, killed);
    // N_Count starts at 0, so at the end it must equal the number of clicks that ran.
    m_catalogue->reset();
    m_catalogue->exec(QStringLiteral("delete from Installations"));
    m_catalogue->exec("insert into BigType(BigType, BCount) values ('综合', 1)");
    m_catalogue->exec("insert into NetType(BigType, Type, N_Count) values ('综合', '门户', 0)");
    for (int k = 0; k < kSites; ++k)
        m_catalogue->addSite(QStringLiteral("门户%1").arg(k), portalAddress(k), "综合", "门户");

    // Every installation gets its own key file in this folder.
    QTemporaryDir keys;
    std::vector<std::unique_ptr<QProcess>> installations;
    for (int m = 0; m < kInstallations; ++m) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral(VELMORA_BALANCED_INSTALLATION),
                       {m_balancer->url().toString(), QStringLiteral("BALANCED-%1").arg(m),
                        keys.filePath(QString::number(m)), QString::number(kSeconds), QString::number(kSites)});
        QVERIFY2(process->waitForStarted(), qPrintable(process->errorString()));
        installations.push_back(std::move(process));
    }

    // Each service in turn goes away while the installations work, and comes back.
    QList<qint64> faults;
    for (int s = 0; s < m_balancer->serviceCount(); ++s) {
        QTest::qWait(2000);
        // The fault time is recorded before the kill or stop. An operation that began at or after
        // it therefore began after the service went away.
        faults << QDateTime::currentMSecsSinceEpoch();
        if (killed)
            m_balancer->service(s).kill();
        else
            m_balancer->service(s).stop();
        QTest::qWait(1000);
        QVERIFY2(m_balancer->service(s).start(), qPrintable(m_balancer->service(s).output()));
        // Waits for every service before the next is taken down, so at most one is away at a time.
        QVERIFY2(m_balancer->waitForServicesUp(m_balancer->serviceCount()), qPrintable(m_balancer->output()));
    }

    // The maps use operator[], so an address never seen reads as 0 in the comparisons below.
    std::map<QString, int> sumCount, userCount, useCount; // by address; useCount by machine and address
    int clicks = 0;
    qint64 slowestRecovery = 0;
    qint64 longestOperation = 0;
    int failed = 0;
    for (int m = 0; m < kInstallations; ++m) {
        QProcess& process = *installations[std::size_t(m)];
        // Waits up to 60 seconds for each installation to finish.
        QVERIFY2(process.waitForFinished(60000), "an installation did not finish");
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 process.readAllStandardError().constData());
        const QString machine = QStringLiteral("BALANCED-%1").arg(m);
        const QList<Operation> operations = operationsOf(QString::fromUtf8(process.readAllStandardOutput()));
        QVERIFY(operations.size() > 20);
        int startRecords = 0, failures = 0;
        for (const Operation& op : operations) {
            // Failures are only logged and counted. The counters below go by ran, not by
            // acknowledged.
            if (!op.acknowledged) {
                ++failures;
                qInfo("%s: %s %d failed: %s", qPrintable(machine), qPrintable(op.name), op.site, qPrintable(op.failure));
            }
            if (op.ran == 0)
                continue;
            if (op.name == QLatin1String("start-insert"))
                ++startRecords;
            else if (op.name == QLatin1String("visit"))
                ++sumCount[portalAddress(op.site)];
            else if (op.name == QLatin1String("click"))
                ++clicks;
            else if (op.name == QLatin1String("row-visit"))
                ++useCount[machine + QLatin1Char(' ') + portalAddress(op.site)];
            else if (op.name == QLatin1String("add") && op.ran == 2)
                ++userCount[portalAddress(op.site)];
        }
        failed += failures;
        // A service going away costs an installation at most the operation in flight.
        QVERIFY2(failures <= faults.size(), qPrintable(QStringLiteral("%1: %2 failures").arg(machine).arg(failures)));
        // One start record per machine, and one LoadInfo row. A start retried after a lost answer
        // must not have written twice.
        QCOMPARE(startRecords, 1);
        QCOMPARE(m_catalogue->scalar("select count(*) from LoadInfo where UseID = ?", {machine}).toInt(), 1);

        for (const Operation& op : operations)
            longestOperation = qMax(longestOperation, op.ended - op.started);
        // How long after each fault the installation had an operation begun
        // after it acknowledged (what was in flight ended before it began).
        for (const qint64 fault : faults) {
            qint64 back = -1;
            // Operations are scanned in output order, so the first match is the first acknowledged
            // operation begun after the fault. For example, a fault at 5000 and an operation from
            // 5100 to 5400 give 400 ms.
            for (const Operation& op : operations) {
                if (op.acknowledged && op.started >= fault) {
                    back = op.ended - fault;
                    break;
                }
            }
            // An installation with no acknowledged operation after some fault fails the test.
            QVERIFY2(back >= 0, qPrintable(QStringLiteral("%1 did not work again after a fault").arg(machine)));
            slowestRecovery = qMax(slowestRecovery, back);
        }

        // The machine's list: a row for each site whose addition wrote it, visited as acknowledged.
        QSet<int> listed;
        for (const Operation& op : operations) {
            // Any addition that wrote at least the row lists the site. A repeated site counts once
            // in the set.
            if (op.name == QLatin1String("add") && op.ran >= 1)
                listed.insert(op.site);
        }
        const auto rows = m_catalogue->rows("select UserNetRuL, UseCount from UsersM where UserID = ?", {machine});
        // The machine's UsersM rows must match the listed sites one for one.
        QCOMPARE(rows.size(), listed.size());
        for (const auto& row : rows) {
            // Each row's UseCount must equal the row visits that ran for that machine and address.
            QCOMPARE(row[1].toInt(), useCount[machine + QLatin1Char(' ') + row[0].toString()]);
        }
    }
    // Every Net row is compared, including sites nobody visited, which must then hold 0 for both
    // counters.
    for (const auto& row : m_catalogue->rows("select NetAddress, SumCount, UserCount from Net")) {
        QCOMPARE(row[1].toInt(), sumCount[row[0].toString()]);
        QCOMPARE(row[2].toInt(), userCount[row[0].toString()]);
    }
    QCOMPARE(m_catalogue->scalar("select N_Count from NetType where Type = '门户'").toInt(), clicks);
    qInfo("%d installations, %d services %s in turn: %d operations failed; every installation had an operation "
          "acknowledged again at most %lld ms after a service went away; the longest operation took %lld ms",
          kInstallations, m_balancer->serviceCount(), killed ? "killed" : "stopped", failed, slowestRecovery,
          longestOperation);
    // Loose: the balancer's checks take a second, a request's own retry less.
    QVERIFY2(slowestRecovery < 10000, qPrintable(QStringLiteral("%1 ms").arg(slowestRecovery)));
}

// packaging/haproxy.cfg.example, with its certificate files made here, is a
// configuration HAProxy accepts.
void TestServiceBalancer::shippedExampleIsValid()
{
    QTemporaryDir folder;
    QProcess openssl;
    openssl.setWorkingDirectory(folder.path());
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // Makes a self-signed P-256 certificate and an unencrypted key, valid for two days, in the
    // temporary folder.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), QStringLiteral("key.pem"), QStringLiteral("-out"),
                   QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=catalogue.example.cn")});
    QVERIFY(openssl.waitForFinished(60000));
    QVERIFY2(openssl.exitCode() == 0, openssl.readAll().constData());
    QFile certificate(folder.filePath(QStringLiteral("ca.pem"))), key(folder.filePath(QStringLiteral("key.pem")));
    QVERIFY(certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
    QFile combined(folder.filePath(QStringLiteral("catalogue.pem")));
    QVERIFY(combined.open(QIODevice::WriteOnly));
    // HAProxy's combined file holds the certificate followed by the key.
    combined.write(certificate.readAll() + key.readAll());
    combined.close();

    QFile example(QStringLiteral(VELMORA_HAPROXY_EXAMPLE));
    QVERIFY(example.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(example.readAll());
    for (const QString& file : {QStringLiteral("/etc/haproxy/catalogue.pem"), QStringLiteral("/etc/haproxy/velmora-ca.pem")})
        QVERIFY2(text.contains(file), qPrintable(file));
    text.replace(QStringLiteral("/etc/haproxy/catalogue.pem"), combined.fileName());
    text.replace(QStringLiteral("/etc/haproxy/velmora-ca.pem"), certificate.fileName());
    // What the services rely on: health checks on /health, and no request sent twice.
    QVERIFY(text.contains(QStringLiteral("option httpchk GET /health")));
    // The newline makes conn-failure the only retry condition on that line. A condition such as
    // response-timeout after it would let a request be sent twice.
    QVERIFY(text.contains(QStringLiteral("retry-on conn-failure\n")));
    QFile config(folder.filePath(QStringLiteral("haproxy.cfg")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(text.toUtf8());
    config.close();
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    // With -c, HAProxy only checks the configuration and exits, with status 0 when it is valid.
    check.start(haproxyBinary(), {QStringLiteral("-c"), QStringLiteral("-f"), config.fileName()});
    QVERIFY(check.waitForFinished(30000));
    QVERIFY2(check.exitCode() == 0, check.readAll().constData());
}

QTEST_MAIN(TestServiceBalancer)
#include "test_service_balancer.moc"
