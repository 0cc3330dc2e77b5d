// The fleet benchmark: K simulated installations against one loopback
// PostgreSQL catalogue, each a thread with its own connection and machine
// identifier. An installation starts the way the main window starts (the
// connection's opening and StartSequence::run, the statements of FormShow),
// then runs actions (visits, additions, category clicks) with a pause between
// them, closes its connection and starts again, until the time is up. For K
// = 10, 50, 200, 500 (by default) it reports starts per second, the p50/p99
// time of a start and of an action, and the server-side connections, once
// with every installation connected straight to the server and once through
// PgBouncer in transaction mode, through one velmora-service ("service"),
// and through HAProxy in front of several ("balancer"). Before that, one
// start and each action are measured on the wire: bytes each way and
// statements sent, and through the service the statements that reached the
// catalogue (its /metrics), with the shared rows kept in memory and without.
//
//   velmora_fleet [--installations 10,50,200,500] [--seconds 20] [--actions 4]
//                 [--think-ms 500] [--net 100000] [--loadinfo 1000000]
//                 [--via direct,pooler,service,balancer] [--pool-size 16]
//                 [--services 2] [--service-pool 8] [--shared-seconds 5] [--key-seconds 5]
#include "BalancerProcess.h"
#include "BenchServers.h"
#include "BenchCatalogue.h"
#include "CatalogueLocation.h"
#include "Dialect.h"
#include "Failure.h"
#include "ScopedDatabase.h"
#include "FleetActions.h"
#include "ServiceProcess.h"
#include "ServiceTestClient.h"
#include "StartSequence.h"
#include "TADOConnection.h"
#include "TADOQuery.h"
#include "WireMeter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

// The command line's choices, holding the defaults shown in the usage until parseOptions
// overwrites them one by one.
struct Options
{
    // The fleet sizes K, each run in turn for every way listed in via; main takes the largest to
    // size the server's connection limit and the pooler's.
    QList<int> installations{10, 50, 200, 500};
    // Length of one fleet run in seconds on the fleet clock; the first fifth of it is treated as
    // ramp-up and left out of the reported figures.
    int seconds = 20;
    // Actions an installation runs after each start before it closes its connection and starts
    // again.
    int actions = 4;
    // Mean pause between actions in milliseconds; the pause actually taken is drawn from half of
    // it up to just under one and a half times it.
    int thinkMs = 500;
    // Rows of Net the catalogue is filled with; the same number bounds the site numbers drawn for
    // additions.
    int netRows = 100000;
    int loadInfoRows = 1000000;
    // Ways to the catalogue, run in this order; a name other than these four is reported and
    // skipped in main.
    QStringList via{QStringLiteral("direct"), QStringLiteral("pooler"), QStringLiteral("service"),
                    QStringLiteral("balancer")};
    // The pooler's pool size, handed to the pooler's start script.
    int poolSize = 16;
    int services = 2;      // behind the balancer
    int servicePool = 8;   // worker threads (database connections) of each service
    int sharedSeconds = 5; // the services' shared-results-seconds
    int keySeconds = 5;    // and key-cache-seconds
};

// Returns the word after the first occurrence of the flag. A flag that is absent, or that is the
// last word with nothing after it, yields the fallback.
QString argument(const QStringList& args, const QString& name, const QString& fallback)
{
    const int i = int(args.indexOf(name));
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

// Every numeric option goes through toInt, so a value that is not a number becomes 0 rather than
// an error. An empty --installations list keeps the default, so the list is never empty when main
// takes its maximum.
Options parseOptions(const QStringList& args)
{
    Options o;
    QList<int> ks;
    for (const QString& k : argument(args, QStringLiteral("--installations"), QString()).split(',', Qt::SkipEmptyParts))
        ks << k.toInt();
    if (!ks.isEmpty())
        o.installations = ks;
    o.seconds = argument(args, QStringLiteral("--seconds"), QString::number(o.seconds)).toInt();
    o.actions = argument(args, QStringLiteral("--actions"), QString::number(o.actions)).toInt();
    o.thinkMs = argument(args, QStringLiteral("--think-ms"), QString::number(o.thinkMs)).toInt();
    o.netRows = argument(args, QStringLiteral("--net"), QString::number(o.netRows)).toInt();
    o.loadInfoRows = argument(args, QStringLiteral("--loadinfo"), QString::number(o.loadInfoRows)).toInt();
    o.via = argument(args, QStringLiteral("--via"), o.via.join(',')).split(',', Qt::SkipEmptyParts);
    o.poolSize = argument(args, QStringLiteral("--pool-size"), QString::number(o.poolSize)).toInt();
    o.services = argument(args, QStringLiteral("--services"), QString::number(o.services)).toInt();
    o.servicePool = argument(args, QStringLiteral("--service-pool"), QString::number(o.servicePool)).toInt();
    o.sharedSeconds = argument(args, QStringLiteral("--shared-seconds"), QString::number(o.sharedSeconds)).toInt();
    o.keySeconds = argument(args, QStringLiteral("--key-seconds"), QString::number(o.keySeconds)).toInt();
    return o;
}

// Nearest rank by rounding: with five values, p = 0.99 gives 0.99 × 4 + 0.5 = 4.46, index 4, the
// largest; p = 0.5 gives 2.5, index 2, the middle. The vector is taken by value, so the sort
// leaves the caller's data alone; an empty vector gives 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t i = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
    return values[i];
}

// ---- servers ---------------------------------------------------------------------

// What an installation connects with, by its machine identifier.
using SettingsFor = std::function<ConnectionSettings(const QString& machineId)>;

// Settings of the program's own login on loopback at the given port; main reuses them for the
// owner's connection with another user name.
ConnectionSettings programSettings(int port)
{
    ConnectionSettings s;
    s.server = ServerKind::Postgresql;
    s.driver = QStringLiteral("QPSQL");
    s.databaseName = QStringLiteral("Net");
    s.hostName = QStringLiteral("127.0.0.1");
    s.port = port;
    s.userName = QStringLiteral("velmora");
    s.password = QStringLiteral("plumbax");
    return s;
}

// Straight to the server (or the pooler) on that port.
SettingsFor straightTo(int port)
{
    // Every installation gets the same settings; the machine identifier is ignored because a
    // straight connection carries none.
    return [port](const QString&) { return programSettings(port); };
}

// Through a catalogue service (or the balancer in front of services) at that
// address; each machine keeps its key in a folder of its own, as each
// installation has its own user data folder.
SettingsFor throughService(const QUrl& address, const QString& keyFolders)
{
    // Parses the address as a catalogue location and adds the machine's own key folder and
    // identifier, so no two installations share a key folder.
    return [address, keyFolders](const QString& machineId) {
        ConnectionSettings s = CatalogueLocation::parse(address.toString()).settings;
        s.service.keyFolder = QDir(keyFolders).filePath(machineId);
        s.service.machineId = machineId;
        return s;
    };
}

// The settings of the bench's services: enrolments from one address without
// limit (every installation runs on this machine), the workers and the time
// the shared rows are kept as asked.
QStringList serviceSettings(const Options& o, int sharedSeconds, int keySeconds)
{
    // The enrolment limit is set high enough that the hundreds of enrolments the bench makes from
    // one address never reach it.
    return {QStringLiteral("pool-size=%1").arg(o.servicePool), QStringLiteral("enrolments-per-hour=100000000"),
            QStringLiteral("shared-results-seconds=%1").arg(sharedSeconds),
            QStringLiteral("key-cache-seconds=%1").arg(keySeconds)};
}

// The services' figures of /metrics, summed over the services given.
struct ServiceFigures
{
    // Also includes the refresh statements, since serviceFigures adds that kind here too.
    double programStatements = 0; // sent to the catalogue
    double keyLookups = 0;
    // Shared reads a service answered from memory rather than by a statement on the catalogue.
    double fromMemory = 0;
    double requests = 0;       // answered
    double requestSeconds = 0; // their time in the services, summed
    double cpuSeconds = 0;     // the services' processor time
};

// Reads each service's /metrics text and picks single values by exact series name, counting a
// missing series as 0. The figures are running totals, so every caller takes the difference of two
// readings.
ServiceFigures serviceFigures(const QList<QUrl>& services)
{
    ServiceFigures figures;
    for (const QUrl& url : services) {
        ServiceTestClient client(url);
        const QString text = QString::fromUtf8(client.get(QStringLiteral("/metrics")).body);
        auto value = [&text](const QString& series) {
            // Anchored on whole lines in multiline mode, so a name with labels matches only its
            // own line. The name is escaped because its braces and quotes are regex syntax.
            const QRegularExpression line(QStringLiteral("^%1 (\\S+)$").arg(QRegularExpression::escape(series)),
                                          QRegularExpression::MultilineOption);
            const QRegularExpressionMatch match = line.match(text);
            return match.hasMatch() ? match.captured(1).toDouble() : 0.0;
        };
        figures.programStatements += value(QStringLiteral("velmora_service_database_statements_total{kind=\"program\"}"));
        figures.keyLookups += value(QStringLiteral("velmora_service_database_statements_total{kind=\"key\"}"));
        // Refresh statements also reach the catalogue, so they join the program's count rather
        // than getting a field of their own.
        figures.programStatements += value(QStringLiteral("velmora_service_database_statements_total{kind=\"refresh\"}"));
        figures.fromMemory += value(QStringLiteral("velmora_service_shared_results_total{answer=\"memory\"}"));
        figures.requests += value(QStringLiteral("velmora_service_request_seconds_count"));
        figures.requestSeconds += value(QStringLiteral("velmora_service_request_seconds_sum"));
        figures.cpuSeconds += value(QStringLiteral("process_cpu_seconds_total"));
    }
    return figures;
}

// The owner's connection of the main thread: fills, vacuums, counts backends.
class Owner
{
public:
    // Opens at construction and throws on failure, so an Owner that exists always holds an open
    // connection.
    explicit Owner(const ConnectionSettings& s) : m_database(QStringLiteral("velmora-fleet-owner"), s)
    {
        if (!m_database.open())
            throw Failure(m_database.errorText());
    }
    // Runs a statement and returns the first column of its first row. A failed statement or an
    // empty result throws, with the statement appended to the error text.
    qlonglong scalar(const QString& statement) const
    {
        QSqlQuery q(m_database.database());
        if (!q.exec(statement) || !q.next())
            throw Failure(q.lastError().text() + QStringLiteral("\n") + statement);
        return q.value(0).toLongLong();
    }
    void exec(const QString& statement) const
    {
        QSqlQuery q(m_database.database());
        if (!q.exec(statement))
            throw Failure(q.lastError().text() + QStringLiteral("\n") + statement);
    }
    // Transactions committed in the catalogue's database so far (each
    // statement of the program and each key lookup of a service is one); the
    // server publishes a session's figures within a second or so.
    qlonglong committed() const
    {
        // A running total, so runFleet reads it before and after a run and divides the difference
        // by the run's time.
        return scalar(QStringLiteral("select xact_commit from pg_stat_database where datname = 'Net'"));
    }
    // Server processes serving the program's login.
    int programBackends() const
    {
        // Counts every session of that login, idle ones included. Through the pooler or the
        // services it therefore shows the server connections they hold, not the installations
        // running.
        return int(scalar(QStringLiteral("select count(*) from pg_stat_activity where usename = 'velmora'")));
    }

private:
    ScopedDatabase m_database;
};

// ---- one simulated installation ------------------------------------------------

// The window's query objects, on one connection, for one run of the program.
struct ProgramRun
{
    // The dialect is installed on the connection at construction, before any query object can run
    // a statement.
    explicit ProgramRun(const ConnectionSettings& settings) : connection(settings)
    {
        installDialect(connection);
    }
    // The start sequence receives q1, q4, q5 and q6 in this order; q2 and q3 take part only in the
    // main window's actions.
    StartSequence::Queries startQueries() { return {q1, q4, q5, q6}; }
    FleetActions::MainQueries mainQueries() { return {q1, q2, q3}; }
    // library1 is a separate query object from q1, although both carry the same object name.
    FleetActions::LibraryQueries libraryQueries() { return {library1, library2}; }

    TADOConnection connection;
    TADOQuery q1{connection, QStringLiteral("ADOQuery1")};
    TADOQuery q2{connection, QStringLiteral("ADOQuery2")};
    TADOQuery q3{connection, QStringLiteral("ADOQuery3")};
    TADOQuery q4{connection, QStringLiteral("ADOQuery4")};
    TADOQuery q5{connection, QStringLiteral("ADOQuery5")};
    TADOQuery q6{connection, QStringLiteral("ADOQuery6")};
    TADOQuery library1{connection, QStringLiteral("ADOQuery1"), 45};
    TADOQuery library2{connection, QStringLiteral("ADOQuery2")};
};

// Discards the panel rows and writes only the user count to *users, which must outlive every call
// to the receiver.
StartSequence::Receiver quietReceiver(qlonglong* users)
{
    StartSequence::Receiver r;
    r.panelRow = [](StartSequence::Panel, int, const QString&, const QString&) {};
    r.userCount = [users](qlonglong n) { *users = n; };
    return r;
}

// The values index Record::actions and kActionNames, so their order must stay Visit, Addition,
// CategoryClick.
enum class Action { Visit, Addition, CategoryClick };
const char* const kActionNames[] = {"visit", "addition", "category click"};

// Half visits, three in ten category clicks, one in five additions.
Action pickAction(std::mt19937& rng)
{
    // r runs from 0 to 9: 0 to 4 is a visit, 5 to 7 a category click, 8 and 9 an addition.
    const int r = int(rng() % 10);
    return r < 5 ? Action::Visit : r < 8 ? Action::CategoryClick : Action::Addition;
}

// Every random choice comes from the installation's own generator, so a given seed repeats the
// same sequence of actions.
void runAction(Action action, ProgramRun& run, const QString& machineId, std::mt19937& rng, int netRows)
{
    switch (action) {
    case Action::Visit:
        // A visit needs a row in q1 to stand on. With none, an addition runs instead, but its time
        // is recorded under the visit that was picked.
        if (run.q1.isEmpty()) {
            runAction(Action::Addition, run, machineId, rng, netRows);
            return;
        }
        // Stands q1 on a random row before visiting; recordCount is non-zero here because of the
        // check above.
        run.q1.setCurrentRow(int(rng() % unsigned(run.q1.recordCount())));
        FleetActions::visit(run.mainQueries(), machineId);
        return;
    case Action::Addition: {
        // Site numbers run from 1 to netRows.
        const int id = 1 + int(rng() % unsigned(netRows));
        FleetActions::addSite(run.mainQueries(), machineId, QStringLiteral("网站%1").arg(id),
                              BenchCatalogue::siteAddress(id), QStringLiteral("行业"));
        return;
    }
    case Action::CategoryClick: {
        // Seven groups and thirteen categories, so names are built from group 0 to 6 and category
        // 0 to 12.
        const int g = int(rng() % 7);
        const int c = int(rng() % 13);
        FleetActions::clickCategory(run.libraryQueries(), QStringLiteral("分组%1").arg(g),
                                    QStringLiteral("类别%1").arg(c));
        return;
    }
    }
}

// One timed step: when it began on the fleet clock, in seconds, and how long it took, in
// milliseconds.
struct Timed
{
    double at;  // seconds since the fleet began
    double ms;
};

// Each installation's thread writes only its own Record, and runFleet reads them only after
// joining the threads, so no lock guards them.
struct Record
{
    std::vector<Timed> starts;
    // Indexed by int(Action).
    std::vector<Timed> actions[3];
    // Failures caught during passes; only the first one's text is kept.
    int errors = 0;
    QString firstError;
};

// One installation until the deadline: open a fresh connection, run the start statements, then up
// to o.actions actions with pauses, then begin again. A Failure anywhere abandons the pass, is
// counted, and a new pass begins after 100 ms. A start is timed from before the opening to after
// the start statements.
void installation(int index, const QString& machineId, const ConnectionSettings& settings, const Options& o,
                  const QElapsedTimer& clock, Record& record)
{
    // Seeded from the index, so each installation differs and repeats itself on every run; index 3
    // gives 3 × 7919 + 1 = 23758.
    std::mt19937 rng(unsigned(index) * 7919u + 1u);
    const auto deadline = qint64(o.seconds) * 1000;
    // The installations do not all start in the same instant.
    QThread::msleep(rng() % unsigned(std::max(1, o.thinkMs * (o.actions + 1))));
    // The pause after a failure keeps a failing installation from retrying in a tight loop against
    // the server.
    auto fail = [&](const QString& text) {
        ++record.errors;
        if (record.firstError.isEmpty())
            record.firstError = text;
        QThread::msleep(100);
    };
    // The deadline is checked only between passes and actions, so a step under way when time runs
    // out still finishes.
    while (clock.elapsed() < deadline) {
        // A new ProgramRun for each pass, so every start opens its own connection instead of
        // reusing the previous one.
        ProgramRun run(settings);
        try {
            // The fleet-clock time decides whether this start counts after the ramp-up; the
            // separate timer gives its length.
            const double began = double(clock.nsecsElapsed()) / 1e9;
            QElapsedTimer start;
            start.start();
            run.connection.open();
            qlonglong users = 0;
            StartSequence::run(run.startQueries(), machineId, quietReceiver(&users));
            // Only completed starts are recorded; a start that throws leaves no timing behind.
            record.starts.push_back({began, double(start.nsecsElapsed()) / 1e6});
            for (int a = 0; a < o.actions && clock.elapsed() < deadline; ++a) {
                // With thinkMs 500 the pause is 250 ms plus 0 to 499 ms, so 250 to 749 ms, about
                // 500 on average.
                QThread::msleep(unsigned(o.thinkMs / 2) + rng() % unsigned(std::max(1, o.thinkMs)));
                // Checked again after the pause, so no action that begins past the deadline is
                // timed.
                if (clock.elapsed() >= deadline)
                    break;
                const Action action = pickAction(rng);
                const double at = double(clock.nsecsElapsed()) / 1e9;
                QElapsedTimer t;
                t.start();
                runAction(action, run, machineId, rng, o.netRows);
                // An action that throws skips this line, so its time is never recorded.
                record.actions[int(action)].push_back({at, double(t.nsecsElapsed()) / 1e6});
            }
        } catch (const Failure& failure) {
            fail(failure.text());
        }
    }
}

struct FleetResult
{
    QString via;
    int installations = 0;
    double startsPerSecond = 0;
    double actionsPerSecond = 0;
    double startP50 = 0, startP99 = 0;
    double actionP50 = 0, actionP99 = 0;
    // Sampled every 250 ms while the installations run; the largest sample is kept.
    int backendsMax = 0;
    double transactionsPerSecond = 0; // committed on the catalogue's server
    double requestsPerSecond = 0;     // answered by the services
    double serviceMsPerRequest = 0;   // from a request's arrival at a service to its answer, mean
    double serviceCpuMsPerRequest = 0; // the services' processor time per request
    QString load; // the machine's load average (1 minute) at the run's end
    int errors = 0;
    QString firstError;
};

// Runs K installation threads for o.seconds while the main thread samples server connections, then
// joins them, waits for the statistics and derives rates and percentiles. Service figures are read
// before and after and subtracted; with services empty they are all zero, so those fields stay 0.
FleetResult runFleet(const QString& via, int k, const SettingsFor& settingsFor, const Owner& owner,
                     const Options& o, const QList<QUrl>& services)
{
    const ServiceFigures servicesBefore = serviceFigures(services);
    std::vector<Record> records(static_cast<std::size_t>(k));
    std::vector<ConnectionSettings> settings;
    // Every entry is built before any thread starts, so the vector never reallocates and each
    // thread's reference to its element stays valid.
    for (int i = 0; i < k; ++i)
        settings.push_back(settingsFor(QStringLiteral("FLEET-%1-%2-%3").arg(via).arg(k).arg(i, 4, 10, QLatin1Char('0'))));
    std::vector<std::thread> threads;
    // Read before the clock starts, so every commit of the run falls after this reading.
    const qlonglong committedBefore = owner.committed();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < k; ++i) {
        const QString machineId = QStringLiteral("FLEET-%1-%2-%3").arg(via).arg(k).arg(i, 4, 10, QLatin1Char('0'));
        threads.emplace_back(installation, i, machineId, std::cref(settings[std::size_t(i)]), std::cref(o),
                             std::cref(clock), std::ref(records[std::size_t(i)]));
    }
    FleetResult result;
    result.via = via;
    result.installations = k;
    while (clock.elapsed() < qint64(o.seconds) * 1000) {
        try {
            // A failed sample is skipped; the maximum rests on the others.
            result.backendsMax = std::max(result.backendsMax, owner.programBackends());
        } catch (const Failure&) {
        }
        QThread::msleep(250);
    }
    // Installations can finish their current step after the deadline, so joining may take longer
    // than o.seconds.
    for (std::thread& t : threads)
        t.join();
    QThread::msleep(1500); // the sessions' figures reach the statistics
    // The divisor is the clock less the 1500 ms wait, so it includes the join: with 20 s and a 0.3
    // s join, elapsed is 21.8 s and the divisor 20.3 s.
    result.transactionsPerSecond = double(owner.committed() - committedBefore) / double(clock.elapsed() - 1500) * 1000;
    {
        // A Linux file; when it cannot be opened, load stays empty in the report.
        QFile loadAverage(QStringLiteral("/proc/loadavg"));
        if (loadAverage.open(QIODevice::ReadOnly))
            result.load = QString::fromLatin1(loadAverage.readAll()).section(QLatin1Char(' '), 0, 0);
    }
    const ServiceFigures servicesAfter = serviceFigures(services);
    const double answered = servicesAfter.requests - servicesBefore.requests;
    // Uses the same divisor as the transaction rate.
    result.requestsPerSecond = answered / double(clock.elapsed() - 1500) * 1000;
    // Guarded so that a run with no requests answered, as straight or through the pooler, gives 0
    // rather than a division by zero.
    result.serviceMsPerRequest =
        answered > 0 ? (servicesAfter.requestSeconds - servicesBefore.requestSeconds) / answered * 1000 : 0;
    result.serviceCpuMsPerRequest =
        answered > 0 ? (servicesAfter.cpuSeconds - servicesBefore.cpuSeconds) / answered * 1000 : 0;

    // Counted: what began after the first fifth of the run, the ramp-up.
    const double from = o.seconds / 5.0;
    const double span = o.seconds - from;
    std::vector<double> starts, actions;
    for (const Record& r : records) {
        for (const Timed& t : r.starts)
            if (t.at >= from)
                starts.push_back(t.ms);
        for (const auto& kind : r.actions)
            for (const Timed& t : kind)
                if (t.at >= from)
                    actions.push_back(t.ms);
        result.errors += r.errors;
        // Keeps the text of the lowest-numbered installation that had an error.
        if (result.firstError.isEmpty())
            result.firstError = r.firstError;
    }
    // Only the counted starts and actions are divided by the span, not by the whole run.
    result.startsPerSecond = double(starts.size()) / span;
    result.actionsPerSecond = double(actions.size()) / span;
    result.startP50 = percentile(starts, 0.50);
    result.startP99 = percentile(starts, 0.99);
    result.actionP50 = percentile(actions, 0.50);
    result.actionP99 = percentile(actions, 0.99);
    return result;
}

// ---- one start and each action on the wire ---------------------------------------

struct WireRow
{
    QString what;
    WireMeter::Reading reading;
    double ms = 0;
    // -1 means the row did not go through a service; printWire shows a dash for it.
    int requests = -1;   // through a service: its requests
    int keyLookups = -1; // and the statements of them that only looked up the key
    int fromMemory = -1; // and the shared reads answered from memory
};

// Measures one installation straight to the server twice with the same machine identifier and
// keeps only the second session's rows. WireMeter readings are running totals, so each row is the
// difference of two readings; the opening's row is the first reading itself.
std::vector<WireRow> measureWire(const ConnectionSettings& settings, const Options& o)
{
    std::vector<WireRow> rows;
    const QString machineId = QStringLiteral("FLEET-WIRE");
    // A fixed seed, so the addition picks the same site on every run of the bench.
    std::mt19937 rng(1);
    for (int session = 0; session < 2; ++session) {
        ProgramRun run(settings);
        QElapsedTimer t;
        t.start();
        run.connection.open();
        // The meter is attached after the opening, so the opening's statements are not traced, as
        // the printed note says.
        WireMeter meter(run.connection.database());
        const WireMeter::Reading opened = meter.read();
        const double openMs = double(t.nsecsElapsed()) / 1e6;
        qlonglong users = 0;
        StartSequence::run(run.startQueries(), machineId, quietReceiver(&users));
        const WireMeter::Reading started = meter.read();
        if (session == 0)
            continue; // the machine's first start inserts its record; the rows show a later one
        rows.push_back({QStringLiteral("connection opening (handshake, driver set-up)"), opened, openMs});
        // The start's time is the total since t started less the opening's time; its bytes are
        // made a difference on the next two lines.
        WireRow start{QStringLiteral("start statements (FormShow)"), started, double(t.nsecsElapsed()) / 1e6 - openMs};
        start.reading.bytesReceived -= opened.bytesReceived;
        start.reading.bytesSent -= opened.bytesSent;
        rows.push_back(start);

        // Records the difference of the counters around one piece of work, together with its wall
        // time.
        auto measure = [&](const QString& what, const std::function<void()>& work) {
            const WireMeter::Reading before = meter.read();
            QElapsedTimer w;
            w.start();
            work();
            const double ms = double(w.nsecsElapsed()) / 1e6;
            WireMeter::Reading after = meter.read();
            after.bytesReceived -= before.bytesReceived;
            after.bytesSent -= before.bytesSent;
            after.statements -= before.statements;
            rows.push_back({what, after, ms});
        };
        measure(QStringLiteral("addition (a catalogue site)"), [&] {
            const int id = 1 + int(rng() % unsigned(o.netRows));
            FleetActions::addSite(run.mainQueries(), machineId, QStringLiteral("网站%1").arg(id),
                                  BenchCatalogue::siteAddress(id), QStringLiteral("行业"));
        });
        measure(QStringLiteral("visit"), [&] { FleetActions::visit(run.mainQueries(), machineId); });
        measure(QStringLiteral("category click"), [&] {
            FleetActions::clickCategory(run.libraryQueries(), QStringLiteral("分组1"), QStringLiteral("类别1"));
        });
        // Compares fetching every LoadInfo row with counting them on the server; q6 is reused with
        // new statements because the start sequence has finished with it.
        measure(QStringLiteral("former user count: select *from LoadInfo"), [&] {
            run.q6.setStatement({QStringLiteral("select *from LoadInfo")});
            run.q6.open();
        });
        measure(QStringLiteral("user count now: select count(*) as Users from LoadInfo"), [&] {
            run.q6.setStatement({QStringLiteral("select count(*) as Users from LoadInfo")});
            run.q6.open();
        });
    }
    return rows;
}

// Through a service: bytes are the requests' and answers' bodies (the HTTP
// headers not counted), statements those that reached the catalogue.
std::vector<WireRow> measureServiceWire(const QString& label, const SettingsFor& settingsFor, const QUrl& service,
                                        const Options& o)
{
    std::vector<WireRow> rows;
    const QString machineId = QStringLiteral("FLEET-WIRE-") + label;
    std::mt19937 rng(1);
    // Builds one row: the session's traffic before and after when a session is given, and in every
    // case the service's /metrics before and after. The /metrics reads lie outside the timer, so
    // they add nothing to the row's milliseconds.
    auto measured = [&](const QString& what, ServiceSession* session, const std::function<void()>& work) {
        const ServiceSession::Traffic before = session ? session->traffic() : ServiceSession::Traffic{};
        const ServiceFigures figuresBefore = serviceFigures({service});
        QElapsedTimer w;
        w.start();
        work();
        const double ms = double(w.nsecsElapsed()) / 1e6;
        const ServiceFigures figuresAfter = serviceFigures({service});
        WireRow row{label + QStringLiteral(": ") + what, {}, ms};
        if (session) {
            const ServiceSession::Traffic after = session->traffic();
            row.reading.bytesReceived = after.bytesReceived - before.bytesReceived;
            row.reading.bytesSent = after.bytesSent - before.bytesSent;
            row.requests = after.requests - before.requests;
        }
        row.keyLookups = int(figuresAfter.keyLookups - figuresBefore.keyLookups);
        row.reading.statements = int(figuresAfter.programStatements - figuresBefore.programStatements) + row.keyLookups;
        row.fromMemory = int(figuresAfter.fromMemory - figuresBefore.fromMemory);
        return row;
    };
    for (int session = 0; session < 2; ++session) {
        // The same machine identifier in both sessions, so the kept second session opens with the
        // key the first one enrolled.
        ProgramRun run(settingsFor(machineId));
        qlonglong users = 0;
        // The opening has no session to count before it is made: its traffic is read after.
        WireRow opening = measured(QStringLiteral("opening (enrolment or session)"), nullptr, [&] { run.connection.open(); });
        // Session traffic counts from the session's creation, so reading it right after the
        // opening gives the opening's own bytes and requests.
        const ServiceSession::Traffic opened = run.connection.service()->traffic();
        opening.reading.bytesReceived = opened.bytesReceived;
        opening.reading.bytesSent = opened.bytesSent;
        opening.requests = opened.requests;
        WireRow start = measured(QStringLiteral("start statements (FormShow)"), run.connection.service(),
                                 [&] { StartSequence::run(run.startQueries(), machineId, quietReceiver(&users)); });
        if (session == 0)
            continue; // the machine's first start enrols and inserts its record; the rows show a later one
        rows.push_back(opening);
        rows.push_back(start);
        rows.push_back(measured(QStringLiteral("addition (a catalogue site)"), run.connection.service(), [&] {
            const int id = 1 + int(rng() % unsigned(o.netRows));
            FleetActions::addSite(run.mainQueries(), machineId, QStringLiteral("网站%1").arg(id),
                                  BenchCatalogue::siteAddress(id), QStringLiteral("行业"));
        }));
        rows.push_back(measured(QStringLiteral("visit"), run.connection.service(),
                                [&] { FleetActions::visit(run.mainQueries(), machineId); }));
        rows.push_back(measured(QStringLiteral("category click"), run.connection.service(), [&] {
            FleetActions::clickCategory(run.libraryQueries(), QStringLiteral("分组1"), QStringLiteral("类别1"));
        }));
    }
    return rows;
}

// ---- the report ------------------------------------------------------------------

void printWire(const std::vector<WireRow>& rows, const Options& o)
{
    QTextStream out(stdout);
    out << "\nOn the wire, one installation, Net " << o.netRows << " rows, LoadInfo " << o.loadInfoRows
        << " rows (a machine's later start):\n";
    // Counts left at -1 print as a dash.
    auto count = [](int n) { return n >= 0 ? QString::number(n) : QStringLiteral("-"); };
    out << QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8\n")
               .arg(QStringLiteral("step").leftJustified(72), QStringLiteral("received B").rightJustified(12),
                    QStringLiteral("sent B").rightJustified(8), QStringLiteral("statements").rightJustified(10),
                    QStringLiteral("of them keys").rightJustified(12), QStringLiteral("requests").rightJustified(8),
                    QStringLiteral("from memory").rightJustified(11), QStringLiteral("ms").rightJustified(9));
    for (const WireRow& r : rows) {
        out << QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8\n")
                   .arg(r.what.leftJustified(72), QString::number(r.reading.bytesReceived).rightJustified(12),
                        QString::number(r.reading.bytesSent).rightJustified(8),
                        (r.reading.statements || r.requests >= 0 ? QString::number(r.reading.statements) : QStringLiteral("-")).rightJustified(10),
                        count(r.keyLookups).rightJustified(12), count(r.requests).rightJustified(8),
                        count(r.fromMemory).rightJustified(11), QString::number(r.ms, 'f', 2).rightJustified(9));
    }
    out << "Straight: statements are the Query and Execute messages the client sent (the driver's own included;\n"
           "the opening's are not traced); received/sent the client socket's TCP counters. Through a service:\n"
           "statements are those the services ran on the catalogue (the program's, and the key lookups of each\n"
           "request); received/sent the bodies of the requests and answers, HTTP headers not counted.\n";
    out.flush();
}

void printFleet(const std::vector<FleetResult>& results, const Options& o)
{
    QTextStream out(stdout);
    out << "\nFleet: " << o.seconds << " s a run, " << o.actions << " actions a start, " << o.thinkMs
        << " ms mean pause between actions (half visits, 3/10 category clicks, 1/5 additions);\n"
           "Net " << o.netRows << " rows, LoadInfo " << o.loadInfoRows << " rows; pooler: PgBouncer, transaction mode, pool "
        << o.poolSize << ".\n";
    // Fifteen headings and fifteen widths; a cell's index picks its width, so every row must keep
    // the same number of cells.
    const QStringList head{"via", "K", "starts/s", "start p50 ms", "start p99 ms", "actions/s", "action p50 ms",
                           "action p99 ms", "server conns", "db xact/s", "requests/s", "ms/request", "cpu ms/req", "load", "errors"};
    const QList<int> widths{8, 4, 9, 12, 12, 9, 13, 13, 12, 9, 10, 10, 10, 6, 6};
    auto line = [&](const QStringList& cells) {
        QString s;
        for (int i = 0; i < cells.size(); ++i)
            s += (i == 0 ? cells[i].leftJustified(widths[i]) : cells[i].rightJustified(widths[i])) + QStringLiteral("  ");
        out << s.trimmed() << '\n';
    };
    line(head);
    for (const FleetResult& r : results) {
        line({r.via, QString::number(r.installations), QString::number(r.startsPerSecond, 'f', 1),
              QString::number(r.startP50, 'f', 1), QString::number(r.startP99, 'f', 1),
              QString::number(r.actionsPerSecond, 'f', 1), QString::number(r.actionP50, 'f', 1),
              QString::number(r.actionP99, 'f', 1), QString::number(r.backendsMax),
              QString::number(r.transactionsPerSecond, 'f', 0),
              r.requestsPerSecond > 0 ? QString::number(r.requestsPerSecond, 'f', 0) : QStringLiteral("-"),
              r.requestsPerSecond > 0 ? QString::number(r.serviceMsPerRequest, 'f', 1) : QStringLiteral("-"),
              r.requestsPerSecond > 0 ? QString::number(r.serviceCpuMsPerRequest, 'f', 2) : QStringLiteral("-"),
              r.load,
              QString::number(r.errors)});
    }
    // For each way, reports the first K in result order whose start p99 exceeds 1000 ms. Results
    // follow the order of o.installations, so with the default rising list this is the smallest
    // such K.
    for (const QString& via : o.via) {
        QString passes = QStringLiteral("not within the K measured");
        for (const FleetResult& r : results) {
            if (r.via == via && r.startP99 > 1000) {
                passes = QStringLiteral("at K = %1").arg(r.installations);
                break;
            }
        }
        out << via << ": start p99 passes 1 s " << passes << '\n';
    }
    for (const FleetResult& r : results) {
        if (r.errors)
            out << r.via << " K=" << r.installations << ": first error: " << r.firstError << '\n';
    }
    out << "A start: the connection's opening and the statements of FormShow. Counted: starts and actions begun\n"
           "after the first fifth of the run. server conns: most server processes of the program's login seen at once.\n"
           "db xact/s: transactions committed on the catalogue's server over the whole run (every statement of\n"
           "the program is one, and every key lookup of a service). requests/s, ms/request: requests the services\n"
           "answered (HAProxy's health checks included), their mean time inside the services and the services'\n"
           "processor time per request (/metrics). load: the machine's load average (1 min) as the run ended.\n"
           "service: one velmora-service of "
        << o.servicePool << " workers;\nbalancer: HAProxy in front of " << o.services
        << " of them, each checked every 2 s. Shared rows kept " << o.sharedSeconds << " s, keys " << o.keySeconds << " s.\n";
    out.flush();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Options o = parseOptions(app.arguments());
    // Never empty, because parseOptions keeps the default list when none is given, so the
    // dereference is valid.
    const int most = *std::max_element(o.installations.begin(), o.installations.end());

    // Holds the server's data, the pooler's files and the machines' key folders; QTemporaryDir
    // removes the folder when it goes out of scope.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/velmora-fleet-XXXXXX"));
    openFolderToServerUser(folder.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Leaves room beyond the largest fleet for the owner's connection and the other connections
    // the bench opens.
    env.insert(QStringLiteral("PG_MAX_CONNECTIONS"), QString::number(most + 20));
    BenchScriptServer pg(QStringLiteral("pg-test-server.sh"), folder.filePath(QStringLiteral("postgresql")), {}, env);
    // Without the server nothing can run, so this returns 1 before anything else is attempted.
    if (!pg.start()) {
        err() << "the PostgreSQL test server did not start\n";
        return 1;
    }
    const int pgPort = pg.port();
    int status = 0;
    try {
        ConnectionSettings ownerSettings = programSettings(pgPort);
        // A different login from the program's, so programBackends, counting only the program's
        // login, leaves the owner's connection out.
        ownerSettings.userName = QStringLiteral("velmora_admin");
        err() << "building the catalogue: Net " << o.netRows << ", LoadInfo " << o.loadInfoRows << Qt::endl;
        BenchCatalogue::fill(ownerSettings, {o.netRows, o.loadInfoRows}, QStringLiteral("FLEET-WIRE"));
        Owner owner(ownerSettings);
        // Fresh statistics after the fill, so the planner sees the new row counts before any
        // measuring begins.
        owner.exec(QStringLiteral("vacuum analyze Net, UsersM, NetType, BigType, GG, LoadInfo"));

        const QString catalogue = QStringLiteral("postgresql://velmora@127.0.0.1:%1").arg(pgPort);
        const QString keyFolders = folder.filePath(QStringLiteral("keys"));
        // The straight wire measurement runs whatever ways are listed in via.
        std::vector<WireRow> wire = measureWire(programSettings(pgPort), o);
        const bool throughServices = o.via.contains(QStringLiteral("service")) || o.via.contains(QStringLiteral("balancer"));
        // Three configurations, each with a new service: no memory, shared rows kept, and shared
        // rows and keys both kept.
        const std::vector<std::pair<int, int>> memories{{0, 0}, {o.sharedSeconds, 0}, {o.sharedSeconds, o.keySeconds}};
        for (const auto& [seconds, keySeconds] : memories) {
            if (!throughServices)
                break;
            ServiceProcess service(catalogue, serviceSettings(o, seconds, keySeconds));
            if (!service.start())
                throw Failure(QStringLiteral("the service did not start: ") + service.output());
            const QString label = QStringLiteral("service, rows %1 s, keys %2 s").arg(seconds).arg(keySeconds);
            for (WireRow& row : measureServiceWire(label, throughService(service.url(), keyFolders), service.url(), o))
                wire.push_back(row);
        }
        printWire(wire, o);

        std::vector<FleetResult> results;
        // Each way's helpers are declared inside the loop, so the pooler, service or balancer of
        // one way is destroyed before the next way begins.
        for (const QString& via : o.via) {
            // The direct way keeps this default; the branches below replace it.
            SettingsFor settingsFor = straightTo(pgPort);
            std::unique_ptr<ServiceProcess> service;
            std::unique_ptr<BalancerProcess> balancer;
            std::unique_ptr<BenchScriptServer> pooler;
            QList<QUrl> services;
            if (via == QLatin1String("pooler")) {
                pooler = std::make_unique<BenchScriptServer>(
                    QStringLiteral("pgbouncer-test-server.sh"), folder.filePath(QStringLiteral("pgbouncer")),
                    QStringList{pg.folder(), QString::number(o.poolSize), QString::number(most + 20)}, env);
                if (!pooler->start()) {
                    err() << "the pooler did not start; skipped\n";
                    continue;
                }
                settingsFor = straightTo(pooler->port());
            } else if (via == QLatin1String("service")) {
                service = std::make_unique<ServiceProcess>(catalogue, serviceSettings(o, o.sharedSeconds, o.keySeconds));
                if (!service->start()) {
                    err() << "the service did not start; skipped\n" << service->output();
                    continue;
                }
                settingsFor = throughService(service->url(), keyFolders);
                // services lists the addresses whose /metrics runFleet reads.
                services << service->url();
            } else if (via == QLatin1String("balancer")) {
                balancer = std::make_unique<BalancerProcess>(catalogue, o.services, serviceSettings(o, o.sharedSeconds, o.keySeconds));
                // Checks as a deployment makes them (packaging/haproxy.cfg.example
                // checks every second): the fleet loads this machine far more than
                // a service's own machine would be.
                balancer->setCheckIntervalMs(2000);
                if (!balancer->start()) {
                    err() << "the balancer did not start; skipped\n" << balancer->output();
                    continue;
                }
                settingsFor = throughService(balancer->url(), keyFolders);
                // Only the services behind the balancer are read, not the balancer's own address.
                for (int i = 0; i < balancer->serviceCount(); ++i)
                    services << balancer->service(i).url();
            } else if (via != QLatin1String("direct")) {
                err() << "no such way to the catalogue: " << via << "; skipped\n";
                continue;
            }
            for (int k : o.installations) {
                err() << via << ": " << k << " installations" << Qt::endl;
                // Results are pushed in the order of via, then of installations, which is the
                // order printFleet prints and searches them.
                results.push_back(runFleet(via, k, settingsFor, owner, o, services));
                const FleetResult& r = results.back();
                err() << "  starts/s " << r.startsPerSecond << ", start p50 " << r.startP50 << " ms, p99 " << r.startP99
                      << " ms, server conns " << r.backendsMax << ", errors " << r.errors << Qt::endl;
            }
        }
        printFleet(results, o);
    } catch (const Failure& failure) {
        err() << failure.text() << '\n';
        status = 1;
    }
    return status;
}
