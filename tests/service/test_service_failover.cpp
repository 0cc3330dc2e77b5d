// The catalogue on a primary with a synchronous standby and automatic
// failover (pg_auto_failover; scripts/pg-failover-test-server.sh, started by
// the CTest fixture pg_failover): the program's direct address with several
// hosts reaches the node that takes writes, and installations working
// through HAProxy and two catalogue services while the primary is killed
// outright carry on once the standby is promoted. Afterwards every counter holds every
// increment that was acknowledged to an installation, and none twice.
#include "BalancerProcess.h"
#include "CatalogueLocation.h"
#include "Dialect.h"
#include "Failure.h"
#include "PostgresCatalogue.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QtTest>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kInstallations = 8;
constexpr int kSites = 8;
// The installation straight to the cluster works on a site and a category
// of its own: a write whose answer a lost connection took stays unknown to
// it, while the service settles every write it was asked for.
constexpr int kDirectSite = kSites;
const QString kGroup = QStringLiteral("综合");
const QString kCategory = QStringLiteral("软件");
const QString kDirectCategory = QStringLiteral("直连");
// The program's words for a write whose fate the service could not tell.
const QString kOutcomeUnknown = QStringLiteral("无法确认这项操作是否已经保存");
// How long an installation may take to work again after the primary is killed.
constexpr qint64 kRecoveryLimitMs = 45000;

QString clusterFolder()
{
    return QString::fromLocal8Bit(qgetenv("VELMORA_TEST_PG_FAILOVER_DIR"));
}

// Runs scripts/pg-failover-test-server.sh COMMAND DIR [ARGS...].
bool clusterCommand(const QStringList& arguments, QString* output = nullptr)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    QStringList all{QStringLiteral(VELMORA_FAILOVER_SCRIPT), arguments.first(), clusterFolder()};
    all << arguments.mid(1);
    script.start(QStringLiteral("bash"), all);
    const bool finished = script.waitForFinished(120000);
    const QString text = QString::fromLocal8Bit(script.readAll()).trimmed();
    if (output)
        *output = text;
    if (!finished || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        qWarning("pg-failover-test-server.sh %s failed: %s", qPrintable(arguments.join(' ')), qPrintable(text));
        return false;
    }
    return true;
}

QString severalHosts(const QString& login, const QList<int>& ports)
{
    QStringList hosts;
    for (int port : ports)
        hosts << QStringLiteral("127.0.0.1:%1").arg(port);
    return QStringLiteral("postgresql://%1@%2").arg(login, hosts.join(QLatin1Char(',')));
}

QString siteAddress(int k)
{
    return QStringLiteral("http://www.failover%1.cn").arg(k);
}

int closedLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // closed again when the probe goes
}

// What one installation was told about its writes.
struct Tally
{
    std::array<int, kSites + 1> visits{};        // acknowledged increments of each site's SumCount
    std::array<int, kSites + 1> visitsUnknown{}; // failed visits that may have landed all the same
    int clicks = 0;                            // acknowledged increments of the category's N_Count
    int clicksUnknown = 0;
    int successes = 0;
    int successesAfterKill = 0;                // of statements begun after the kill
    int failuresAfterKill = 0;
    qint64 lastFailureMs = -1;                 // on the test's clock
    qint64 workingAgainMs = -1;                // the first write begun after the kill acknowledged
    QString lastFailure;
};

// One installation: a start's reads, visits of the catalogue's sites and
// clicks of the category, one statement at a time with a short pause, the
// way the windows send them, until told to stop. After a failure it waits a
// quarter of a second, as a person would at least before trying again.
class Installation
{
public:
    Installation(int machine, const ConnectionSettings& settings, bool direct, const QElapsedTimer& clock)
        : m_machine(machine), m_settings(settings), m_direct(direct), m_clock(clock)
    {
    }

    void start() { m_thread = std::thread([this] { run(); }); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    ~Installation() { stop(); }

    Tally tally() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_tally;
    }
    // The primary is killed at that time of the test's clock.
    void markKill(qint64 at) { m_killedAt = at; }

private:
    void run()
    {
        TADOConnection connection(m_settings);
        if (m_direct)
            installDialect(connection);
        TADOQuery query(connection, QStringLiteral("ADOQuery1"), 10);
        for (int step = 0; !m_stop; ++step) {
            const int site = m_direct ? kDirectSite : (m_machine + step) % kSites;
            const int kind = step % 3;
            const qint64 killedAt = m_killedAt;
            const bool afterKill = killedAt >= 0 && m_clock.elapsed() >= killedAt;
            bool failed = false;
            try {
                if (kind == 0) {
                    query.setStatement({QStringLiteral("select count(*) as Users from LoadInfo")});
                    query.open();
                    query.close();
                } else if (kind == 1) {
                    query.setStatement({QStringLiteral("update Net set SumCount=SumCount+:SumCount,WriteTime=:WriteTime "
                                                       "where NetAddress=:NetAddress or NetAddress=:NetAddress1")});
                    query.setParameter(QStringLiteral("SumCount"), 1);
                    query.setParameter(QStringLiteral("WriteTime"), QDateTime::currentDateTime());
                    query.setParameter(QStringLiteral("NetAddress"), siteAddress(site));
                    query.setParameter(QStringLiteral("NetAddress1"), siteAddress(site).mid(7));
                    query.execute();
                } else {
                    query.setStatement({QStringLiteral("update NetType set N_Count=N_Count+:N_Count where BigType=:BigType and type=:type")});
                    query.setParameter(QStringLiteral("N_Count"), 1);
                    query.setParameter(QStringLiteral("BigType"), kGroup);
                    query.setParameter(QStringLiteral("type"), m_direct ? kDirectCategory : kCategory);
                    query.execute();
                }
                std::lock_guard<std::mutex> lock(m_mutex);
                if (kind == 1)
                    ++m_tally.visits[std::size_t(site)];
                else if (kind == 2)
                    ++m_tally.clicks;
                ++m_tally.successes;
                if (afterKill) {
                    ++m_tally.successesAfterKill;
                    if (kind != 0 && m_tally.workingAgainMs < 0)
                        m_tally.workingAgainMs = m_clock.elapsed();
                }
            } catch (const Failure& failure) {
                failed = true;
                std::lock_guard<std::mutex> lock(m_mutex);
                // Straight to the database, a write whose connection broke
                // may have landed. Through the service a failed write was
                // not applied, unless the service could not say (its answer
                // lost and no settlement in time).
                const bool mayHaveLanded = m_direct || failure.text().contains(kOutcomeUnknown);
                if (kind == 1 && mayHaveLanded)
                    ++m_tally.visitsUnknown[std::size_t(site)];
                else if (kind == 2 && mayHaveLanded)
                    ++m_tally.clicksUnknown;
                m_tally.lastFailureMs = m_clock.elapsed();
                if (afterKill)
                    ++m_tally.failuresAfterKill;
                m_tally.lastFailure = failure.text();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(failed ? 250 : 20));
        }
    }

    const int m_machine;
    const ConnectionSettings m_settings;
    const bool m_direct;
    const QElapsedTimer& m_clock;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_killedAt{-1};
    mutable std::mutex m_mutex;
    Tally m_tally;
};

// The server's superuser on one node (trusted on loopback by the cluster).
class SuperuserConnection
{
public:
    explicit SuperuserConnection(int port) : m_name(QStringLiteral("failover-superuser-%1").arg(port))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(port);
        db.setDatabaseName(QStringLiteral("postgres"));
        db.setUserName(QStringLiteral("postgres"));
        if (!db.open())
            qWarning("superuser connection: %s", qPrintable(db.lastError().text()));
    }
    ~SuperuserConnection()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool exec(const QString& statement)
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        if (query.exec(statement))
            return true;
        qWarning("superuser statement failed: %s", qPrintable(query.lastError().text()));
        return false;
    }

private:
    QString m_name;
};

// The owner's connection to whichever node takes writes, for checking.
class OwnerConnection
{
public:
    explicit OwnerConnection(const QList<int>& ports) : m_name(QStringLiteral("failover-owner"))
    {
        ConnectionSettings s = CatalogueLocation::parse(severalHosts(QStringLiteral("velmora_admin"), ports)).settings;
        QSqlDatabase db = addDatabase(m_name, s);
        if (!db.open())
            qWarning("owner connection: %s", qPrintable(db.lastError().text()));
    }
    ~OwnerConnection()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QVariant scalar(const QString& statement, const QVariantList& values = {})
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        query.prepare(statement);
        for (const QVariant& value : values)
            query.addBindValue(value);
        if (!query.exec() || !query.next()) {
            qWarning("owner statement failed: %s", qPrintable(query.lastError().text()));
            return QVariant();
        }
        return query.value(0);
    }

private:
    QString m_name;
};

} // namespace

class TestServiceFailover : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void severalHostsReachTheNodeThatTakesWrites_data();
    void severalHostsReachTheNodeThatTakesWrites();
    void sharedReadsMayComeFromTheStandby();
    // Last: it kills the primary.
    void installationsCarryOnThroughAFailover();

private:
    void checkSharedReads();
    QList<int> m_ports; // the primary's, then the standby's, as started
};

void TestServiceFailover::initTestCase()
{
    if (clusterFolder().isEmpty())
        QSKIP("no failover cluster: set VELMORA_TEST_PG_FAILOVER_DIR (the CTest fixture pg_failover does)");
    QFile ports(clusterFolder() + QStringLiteral("/ports"));
    QVERIFY2(ports.open(QIODevice::ReadOnly), "the failover cluster was not started");
    for (const QByteArray& port : ports.readAll().trimmed().split(','))
        m_ports << port.toInt();
    QCOMPARE(m_ports.size(), 2);
    QString primary;
    QVERIFY(clusterCommand({QStringLiteral("primary")}, &primary));
    QCOMPARE(primary.toInt(), m_ports[0]);

    // The catalogue: one category of kSites sites, on the primary.
    qputenv("VELMORA_TEST_PG_PORT", QByteArray::number(m_ports[0]));
    PostgresCatalogue catalogue;
    catalogue.exec(QStringLiteral("insert into BigType(BigType, BCount) values (?, 1)"), {kGroup});
    for (const QString& category : {kCategory, kDirectCategory})
        catalogue.exec(QStringLiteral("insert into NetType(BigType, Type, N_Count) values (?, ?, 0)"), {kGroup, category});
    for (int k = 0; k < kSites; ++k)
        catalogue.addSite(QStringLiteral("站点%1").arg(k), siteAddress(k), kGroup, kCategory);
    catalogue.addSite(QStringLiteral("直连站点"), siteAddress(kDirectSite), kGroup, kDirectCategory);
}

void TestServiceFailover::severalHostsReachTheNodeThatTakesWrites_data()
{
    QTest::addColumn<QString>("order"); // p: primary, s: standby, c: a closed port
    QTest::newRow("primary first") << "ps";
    QTest::newRow("standby first") << "sp";
    QTest::newRow("a closed port, the standby, then the primary") << "csp";
}

void TestServiceFailover::severalHostsReachTheNodeThatTakesWrites()
{
    QFETCH(QString, order);
    QList<int> ports;
    for (QChar c : order)
        ports << (c == QLatin1Char('p') ? m_ports[0] : c == QLatin1Char('s') ? m_ports[1] : closedLoopbackPort());
    const ConnectionSettings settings = CatalogueLocation::parse(severalHosts(QStringLiteral("velmora"), ports)).settings;
    TADOConnection connection(settings);
    installDialect(connection);
    TADOQuery query(connection, QStringLiteral("ADOQuery1"), 10);
    // A write of the program's: a standby would refuse it.
    query.setStatement({QStringLiteral("update NetType set N_Count=N_Count+:N_Count where BigType=:BigType and type=:type")});
    query.setParameter(QStringLiteral("N_Count"), 0);
    query.setParameter(QStringLiteral("BigType"), kGroup);
    query.setParameter(QStringLiteral("type"), kCategory);
    query.execute();
    query.setStatement({QStringLiteral("select inet_server_port() as Port")});
    query.open();
    QCOMPARE(query.fieldAsInteger(QStringLiteral("Port")), qlonglong(m_ports[0]));
}

// With standby-reads=yes the reads every installation shares come from the
// standby, the reads that must see the machine's own writes from the
// primary. The standby's replay is held still, so that the two differ.
void TestServiceFailover::sharedReadsMayComeFromTheStandby()
{
    try {
        checkSharedReads();
    } catch (const Failure& failure) {
        QFAIL(qPrintable(failure.text()));
    }
}

void TestServiceFailover::checkSharedReads()
{
    const QString catalogue = severalHosts(QStringLiteral("velmora"), m_ports);
    // Rows kept in memory would hide which node a read went to.
    const QString nothingKept = QStringLiteral("shared-results-seconds=0");
    ServiceProcess withStandby(catalogue, {QStringLiteral("standby-reads=yes"), QStringLiteral("enrolments-per-hour=1000"), nothingKept});
    ServiceProcess primaryOnly(catalogue, {QStringLiteral("enrolments-per-hour=1000"), nothingKept});
    QVERIFY2(withStandby.start(), qPrintable(withStandby.output()));
    QVERIFY2(primaryOnly.start(), qPrintable(primaryOnly.output()));
    const QString machine = QStringLiteral("STANDBY-READER");
    TADOConnection viaStandby(withStandby.programSettings(machine));
    TADOConnection viaPrimary(primaryOnly.programSettings(QStringLiteral("PRIMARY-READER")));
    auto userCount = [](TADOConnection& connection) {
        TADOQuery query(connection, QStringLiteral("ADOQuery1"), 10);
        query.setStatement({QStringLiteral("select count(*) as Users from LoadInfo")});
        query.open();
        return query.fieldAsInteger(QStringLiteral("Users"));
    };
    auto ownRecords = [&](TADOConnection& connection) {
        TADOQuery query(connection, QStringLiteral("ADOQuery1"), 10);
        query.setStatement({QStringLiteral("select * from LoadInfo where UseID=:UseID")});
        query.setParameter(QStringLiteral("UseID"), machine);
        query.open();
        return query.recordCount();
    };
    const qlonglong before = userCount(viaStandby);
    QCOMPARE(userCount(viaPrimary), before);
    QCOMPARE(ownRecords(viaStandby), 0);

    SuperuserConnection standby(m_ports[1]);
    QVERIFY(standby.exec(QStringLiteral("select pg_wal_replay_pause()")));
    struct Resume
    {
        SuperuserConnection& standby;
        ~Resume() { standby.exec(QStringLiteral("select pg_wal_replay_resume()")); }
    } resume{standby};
    // Commits still go through: the standby receives what it does not replay.
    OwnerConnection owner(m_ports);
    owner.scalar(QStringLiteral("insert into LoadInfo(UseID, LoadTime) values (?, now()) returning 1"), {machine});

    QCOMPARE(userCount(viaPrimary), before + 1);
    QCOMPARE(userCount(viaStandby), before); // from the standby
    QCOMPARE(ownRecords(viaStandby), 1);     // from the primary

    QVERIFY(standby.exec(QStringLiteral("select pg_wal_replay_resume()")));
    QTRY_COMPARE_WITH_TIMEOUT(userCount(viaStandby), before + 1, 20000);
}

void TestServiceFailover::installationsCarryOnThroughAFailover()
{
    if (haproxyBinary().isEmpty())
        QFAIL("haproxy is not installed (scripts/setup.sh installs it)");
    // HAProxy in front of two services on the cluster's address with both hosts.
    const QString catalogue = severalHosts(QStringLiteral("velmora"), m_ports);
    const QStringList limits{QStringLiteral("statements-per-minute=100000"), QStringLiteral("statement-burst=10000"),
                             QStringLiteral("enrolments-per-hour=1000"), QStringLiteral("statement-timeout=10")};
    BalancerProcess balancer(catalogue, 2, limits);
    QVERIFY2(balancer.start(), qPrintable(balancer.output()));

    QElapsedTimer clock;
    clock.start();
    // kInstallations through the balancer, and one more straight to the
    // cluster with the program's own address of several hosts.
    // Each installation keeps its key in a folder of its own, as on its own machine.
    QTemporaryDir keys;
    std::vector<std::unique_ptr<Installation>> installations;
    for (int m = 0; m < kInstallations; ++m) {
        ConnectionSettings settings = balancer.programSettings(QStringLiteral("FAILOVER-%1").arg(m, 2, 10, QLatin1Char('0')));
        settings.service.keyFolder = keys.filePath(QString::number(m));
        installations.push_back(std::make_unique<Installation>(m, settings, false, clock));
    }
    installations.push_back(std::make_unique<Installation>(kInstallations, CatalogueLocation::parse(catalogue).settings,
                                                           true, clock));
    for (auto& installation : installations)
        installation->start();
    struct StopAll
    {
        std::vector<std::unique_ptr<Installation>>& list;
        ~StopAll()
        {
            for (auto& installation : list)
                installation->stop();
        }
    } stopAll{installations};

    // Every installation working before the primary goes.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(installations.begin(), installations.end(),
                                         [](const auto& i) { return i->tally().successes >= 6; }),
                             30000);
    for (const auto& installation : installations)
        QCOMPARE(installation->tally().lastFailureMs, qint64(-1));

    QString killed;
    QVERIFY(clusterCommand({QStringLiteral("kill-primary")}, &killed));
    // The script returns once the primary's processes are gone.
    const qint64 killedAt = clock.elapsed();
    for (auto& installation : installations)
        installation->markKill(killedAt);
    QCOMPARE(killed, QStringLiteral("KILLED=%1").arg(m_ports[0]));
    QVERIFY(clusterCommand({QStringLiteral("wait-primary"), QString::number(m_ports[1]), QStringLiteral("60")}));
    qInfo("the standby took writes %lld ms after the kill", clock.elapsed() - killedAt);

    // Each installation notices and works again by itself.
    QElapsedTimer waited;
    waited.start();
    // Working again: a write begun after the kill is acknowledged. (A write
    // in flight may also just wait: the new primary holds commits until the
    // monitor has given up the old one, and a write whose answer was lost is
    // settled with the service.)
    auto recovered = [&](const Tally& t) { return t.workingAgainMs >= 0; };
    while (waited.elapsed() < kRecoveryLimitMs + 5000 &&
           !std::all_of(installations.begin(), installations.end(), [&](const auto& i) { return recovered(i->tally()); }))
        QTest::qWait(100);
    // Then a while of work on the new primary.
    QTest::qWait(2000);
    for (auto& installation : installations)
        installation->stop();

    QString primary;
    QVERIFY(clusterCommand({QStringLiteral("primary")}, &primary));
    QCOMPARE(primary.toInt(), m_ports[1]);

    qint64 slowest = 0;
    std::array<int, kSites + 1> visits{}, visitsUnknown{};
    std::array<int, 2> clicks{}, clicksUnknown{}; // the category of the services' installations, the direct one's
    for (std::size_t m = 0; m < installations.size(); ++m) {
        const Tally t = installations[m]->tally();
        QVERIFY2(recovered(t), qPrintable(QStringLiteral("installation %1 wrote nothing after the kill "
                                                         "(last failure at %2 ms, kill at %3 ms): %4")
                                              .arg(m).arg(t.lastFailureMs).arg(killedAt).arg(t.lastFailure)));
        const qint64 recovery = t.workingAgainMs - killedAt;
        const bool direct = m == std::size_t(kInstallations);
        qInfo("installation %d%s: working again %lld ms after the kill, %d statements failed meanwhile", int(m),
              direct ? " (straight to the cluster)" : "", recovery, t.failuresAfterKill);
        QVERIFY2(recovery < kRecoveryLimitMs, qPrintable(QStringLiteral("installation %1 took %2 ms").arg(m).arg(recovery)));
        slowest = qMax(slowest, recovery);
        for (std::size_t k = 0; k < visits.size(); ++k) {
            visits[k] += t.visits[k];
            visitsUnknown[k] += t.visitsUnknown[k];
        }
        clicks[direct ? 1 : 0] += t.clicks;
        clicksUnknown[direct ? 1 : 0] += t.clicksUnknown;
    }
    qInfo("every installation worked again within %lld ms of the primary's kill", slowest);

    // What was acknowledged is on the promoted standby, and nothing counted
    // twice: a counter holds its acknowledged increments, and at most the
    // failed ones that may have landed (straight to the database only: the
    // service settles every write, so its installations' counters are exact).
    OwnerConnection owner(m_ports);
    QCOMPARE(owner.scalar(QStringLiteral("select inet_server_port()")).toInt(), m_ports[1]);
    auto check = [](const QString& counter, int stored, int acknowledged, int unknown) {
        if (stored >= acknowledged && stored <= acknowledged + unknown)
            return true;
        qWarning("%s: %d stored, %d acknowledged, %d failed", qPrintable(counter), stored, acknowledged, unknown);
        return false;
    };
    int serviceUnknown = clicksUnknown[0];
    for (int k = 0; k < kSites; ++k)
        serviceUnknown += visitsUnknown[std::size_t(k)];
    QVERIFY2(serviceUnknown == 0, qPrintable(QStringLiteral("%1 writes through the service ended with their outcome unknown")
                                                 .arg(serviceUnknown)));
    int acknowledged = 0, unknown = 0;
    for (int k = 0; k <= kDirectSite; ++k) {
        const int stored = owner.scalar(QStringLiteral("select SumCount from Net where NetAddress = ?"), {siteAddress(k)}).toInt();
        QVERIFY(check(QStringLiteral("SumCount of site %1").arg(k), stored, visits[std::size_t(k)], visitsUnknown[std::size_t(k)]));
        acknowledged += visits[std::size_t(k)];
        unknown += visitsUnknown[std::size_t(k)];
    }
    for (int c = 0; c < 2; ++c) {
        const QString category = c == 0 ? kCategory : kDirectCategory;
        const int stored = owner.scalar(QStringLiteral("select N_Count from NetType where BigType = ? and Type = ?"),
                                        {kGroup, category}).toInt();
        QVERIFY(check(QStringLiteral("N_Count of %1").arg(category), stored, clicks[std::size_t(c)], clicksUnknown[std::size_t(c)]));
        acknowledged += clicks[std::size_t(c)];
        unknown += clicksUnknown[std::size_t(c)];
    }
    qInfo("acknowledged increments: %d, all on the new primary, none twice; failed writes that may have landed "
          "(straight to the database): %d",
          acknowledged, unknown);
}

QTEST_MAIN(TestServiceFailover)
#include "test_service_failover.moc"
