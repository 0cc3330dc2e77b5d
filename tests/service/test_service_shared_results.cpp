// velmora-service in front of the test PostgreSQL, answering the rows every
// installation shares from memory: a counter raised through the service
// lands in the catalogue at once, and the start page, the user count and the
// library follow within the configured time; a machine's own rows are never
// shared; 0 turns it off; /metrics counts what reached the catalogue.
#include "IntegrationSupport.h"
#include "PostgresCatalogue.h"
#include "ServiceProcess.h"
#include "ServiceTestClient.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace Integration;

namespace {

using Values = QList<QPair<QString, QVariant>>;

// A service started once with shared-results-seconds set to kSeconds answers most cases, over a
// PostgreSQL catalogue that init() empties and refills before each of them. ServiceTestClient
// sends reads and writes by statement name, and the answers are checked against the catalogue and
// against /metrics. Shared reads are expected to stay as first read until kSeconds pass, while
// writes and a machine's own rows reach the catalogue at once. Cases that need other settings
// start their own ServiceProcess beside the shared one. The shared service's counters grow across
// cases, so they are compared as differences from a baseline.
constexpr int kSeconds = 3;

// A read or a write of the program's list, by name.
struct Step
{
    QString name;
    // Bound values by parameter name. Where a value names a machine it is sent as "ignored"; the
    // cases below get rows that differ by key alone, so the service uses the key's machine
    // instead.
    Values values;
};

// The first row's value of a column in the answer of one read.
QString firstCell(const ServiceAnswer& answer, const QString& column)
{
    // A non-200 answer, a missing result and an empty result each come back as their own text
    // rather than a cell, so a QCOMPARE against an address or a count fails with that text in its
    // message instead of dereferencing a null row set.
    if (answer.status != 200)
        return QStringLiteral("status %1: %2").arg(answer.status).arg(answer.error());
    const std::vector<ServiceWire::Result> results = ServiceWire::decodeResults(answer.body);
    // Exactly one result is expected, as read() sends a single statement; a result without rows
    // also counts as "no rows".
    if (results.size() != 1 || !results[0].rows)
        return QStringLiteral("no rows");
    const Snapshot& rows = *results[0].rows;
    if (rows.rowCount() == 0)
        return QStringLiteral("empty");
    // The cell is trimmed, so blanks around a stored value do not spoil the comparison.
    return rows.text(0, rows.columnIndex(column)).trimmed();
}

// A figure of /metrics, by its line's name and labels.
double metric(ServiceTestClient& client, const QString& series)
{
    // The whole exposition is fetched anew on each call, so each figure is the one at the moment
    // of the call.
    const QString text = QString::fromUtf8(client.get(QStringLiteral("/metrics")).body);
    // The series is escaped because its labels hold braces and quotes. With MultilineOption the
    // anchors match per line, and the pattern needs the exact series, one space and the value, so
    // a longer series sharing the same start does not match.
    const QRegularExpression line(QStringLiteral("^%1 (\\S+)$").arg(QRegularExpression::escape(series)),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(text);
    // A missing line yields -1, which callers either check for or which makes their comparison
    // fail.
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

} // namespace

// Registers Step with Qt's meta-type system, which QTest::addColumn<Step> and QFETCH need to carry
// it in data rows.
Q_DECLARE_METATYPE(Step)

class TestServiceSharedResults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    // Each row pairs a shared read with a write that changes that read's first row once it shows.
    void writeLandsAtOnceReadsFollow_data();
    void writeLandsAtOnceReadsFollow();
    void machineRowsNeverShared();
    void offReadsEveryTime();
    void databaseStatementsOfAStart();
    void keysRememberedForAWhile();

private:
    void fillCatalogue();
    QString read(ServiceTestClient& client, const QString& key, const Step& step, const QString& column);

    std::unique_ptr<PostgresCatalogue> m_catalogue;
    // Stays up from initTestCase() to cleanupTestCase(), so its kept rows and counters carry over
    // between cases.
    std::unique_ptr<ServiceProcess> m_service;
    std::unique_ptr<ServiceTestClient> m_client;
};

void TestServiceSharedResults::initTestCase()
{
    // The catalogue object and the service point at the same native PostgreSQL deployment.
    m_catalogue = std::make_unique<PostgresCatalogue>();
    // enrolments-per-hour is set high because every case enrols afresh after init() clears
    // Installations.
    m_service = std::make_unique<ServiceProcess>(
        PostgresCatalogue::deploymentValue(PostgresCatalogue::Kind::Native),
        QStringList{QStringLiteral("shared-results-seconds=%1").arg(kSeconds), QStringLiteral("enrolments-per-hour=1000")});
    // If the process does not come up, the failure carries its output and no case runs.
    QVERIFY2(m_service->start(), qPrintable(m_service->output()));
    m_client = std::make_unique<ServiceTestClient>(m_service->url());
}

void TestServiceSharedResults::init()
{
    // After reset(), fillCatalogue() puts back known counts. Clearing Installations lets the case
    // enrol MACHINE-A and MACHINE-B again.
    m_catalogue->reset();
    m_catalogue->exec(QStringLiteral("delete from Installations"));
    fillCatalogue();
    // Rows kept by the case before are for a catalogue that is gone.
    QThread::msleep(kSeconds * 1000 + 100);
}

void TestServiceSharedResults::cleanupTestCase()
{
    // The service is stopped before the rows it uses are removed; the guard covers an
    // initTestCase() that stopped before making the catalogue.
    m_service.reset();
    if (m_catalogue)
        m_catalogue->exec(QStringLiteral("delete from Installations"));
}

// Two sites of one category: a.example.cn leads on both counters by one.
void TestServiceSharedResults::fillCatalogue()
{
    // The figures are chosen so that two +1 writes flip an order. a has 10 against b's 9 on
    // UserCount and SumCount, and the category's first type has 10 against the second's 9. Two
    // LoadInfo rows of other machines make the user count start at 2. After two writes, 9 becomes
    // 11 and 2 becomes 4.
    for (const QString& statement :
         {QStringLiteral("insert into BigType(BigType, BCount) values ('综合', 1)"),
          QStringLiteral("insert into NetType(BigType, Type, N_Count) values ('综合', '新闻', 10), ('综合', '门户', 9)"),
          QStringLiteral("insert into Net(NetName, NetAddress, BigType, NetType, UserCount, SumCount) values "
                         "('甲', 'a.example.cn', '综合', '门户', 10, 10), ('乙', 'b.example.cn', '综合', '门户', 9, 9)"),
          QStringLiteral("insert into LoadInfo(UseID, LoadTime) values ('OTHER-1', now()), ('OTHER-2', now())")})
        m_catalogue->exec(statement);
}

QString TestServiceSharedResults::read(ServiceTestClient& client, const QString& key, const Step& step,
                                       const QString& column)
{
    // Sends one statement with the true flag, which every read in these files passes, and reduces
    // the answer to one cell via firstCell().
    return firstCell(client.statements(key, {programStatement(step.name, step.values, true)}), column);
}

void TestServiceSharedResults::writeLandsAtOnceReadsFollow_data()
{
    // Two of these visits raise b from 9 to 11, past a's 10; both address parameters name b.
    const Values visitB{{QStringLiteral("SumCount"), 1}, {QStringLiteral("WriteTime"), QDateTime::currentDateTime()},
                        {QStringLiteral("NetAddress"), QStringLiteral("b.example.cn")},
                        {QStringLiteral("NetAddress1"), QStringLiteral("b.example.cn")}};
    QTest::addColumn<Step>("shared");      // the read every installation shares
    QTest::addColumn<QString>("column");   // of its first row
    QTest::addColumn<Step>("write");       // made twice through the service
    // before and after are the first-row cell of the shared read before the writes and once they
    // show.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("inCatalogue"); // checked straight on the server after the writes
    // Compared with the text of the catalogue query's single value.
    QTest::addColumn<QString>("expected");

    // b's SumCount goes from 9 to 11 and overtakes a's 10, so the first row's address turns from a
    // to b.
    QTest::newRow("start page ranking")
        << Step{QStringLiteral("start page ranking"), {}} << QStringLiteral("NetAddress")
        << Step{QStringLiteral("visit of the catalogue"), visitB} << QStringLiteral("a.example.cn")
        << QStringLiteral("b.example.cn") << QStringLiteral("select SumCount from Net where NetAddress='b.example.cn'")
        << QStringLiteral("11");
    // The same flip as the ranking, here through UserCount.
    QTest::newRow("start page recommended")
        << Step{QStringLiteral("start page recommended"), {}} << QStringLiteral("NetAddress")
        << Step{QStringLiteral("addition counter"),
                {{QStringLiteral("UserCount"), 1}, {QStringLiteral("NetAddress"), QStringLiteral("b.example.cn")},
                 {QStringLiteral("NetAddress1"), QStringLiteral("b.example.cn")}}}
        << QStringLiteral("a.example.cn") << QStringLiteral("b.example.cn")
        << QStringLiteral("select UserCount from Net where NetAddress='b.example.cn'") << QStringLiteral("11");
    // The two inserts raise the LoadInfo rows, and with them the Users figure, from 2 to 4.
    QTest::newRow("user count")
        << Step{QStringLiteral("user count"), {}} << QStringLiteral("Users")
        << Step{QStringLiteral("start-up record insert"),
                {{QStringLiteral("UseID"), QStringLiteral("ignored")}, {QStringLiteral("LoadTime"), QDateTime::currentDateTime()}}}
        << QStringLiteral("2") << QStringLiteral("4") << QStringLiteral("select count(*) from LoadInfo")
        << QStringLiteral("4");
    // The category's second type goes from 9 to 11, past the first's 10, so the first row's Type
    // changes.
    QTest::newRow("categories")
        << Step{QStringLiteral("categories"), {{QStringLiteral("BigType"), QStringLiteral("综合")}}}
        << QStringLiteral("Type")
        << Step{QStringLiteral("category counter"),
                {{QStringLiteral("N_Count"), 1}, {QStringLiteral("BigType"), QStringLiteral("综合")},
                 {QStringLiteral("type"), QStringLiteral("门户")}}}
        << QStringLiteral("新闻") << QStringLiteral("门户")
        << QStringLiteral("select N_Count from NetType where Type='门户'") << QStringLiteral("11");
    // The library list is filtered by category and type, and both sites match it; this visit sends
    // no NetAddress1 value.
    QTest::newRow("a category's sites")
        << Step{QStringLiteral("library list"),
                {{QStringLiteral("BigType"), QStringLiteral("综合")}, {QStringLiteral("NetType"), QStringLiteral("门户")}}}
        << QStringLiteral("NetAddress")
        << Step{QStringLiteral("library visit"),
                {{QStringLiteral("SumCount"), 1}, {QStringLiteral("WriteTime"), QDateTime::currentDateTime()},
                 {QStringLiteral("NetAddress"), QStringLiteral("b.example.cn")}}}
        << QStringLiteral("a.example.cn") << QStringLiteral("b.example.cn")
        << QStringLiteral("select SumCount from Net where NetAddress='b.example.cn'") << QStringLiteral("11");
}

void TestServiceSharedResults::writeLandsAtOnceReadsFollow()
{
    QFETCH(Step, shared);
    QFETCH(QString, column);
    QFETCH(Step, write);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, inCatalogue);
    QFETCH(QString, expected);
    // MACHINE-A enrols afresh in each row, as init() cleared Installations.
    const QString key = m_client->enrolledKey(QStringLiteral("MACHINE-A"));
    QVERIFY(!key.isEmpty());

    // Timed from the first read, since that is when the service keeps the shared rows; the check
    // on "soon" below relies on this clock.
    QElapsedTimer sinceRead;
    sinceRead.start();
    // This read fills the service's memory for the statement; init()'s wait makes sure nothing
    // kept earlier answers it.
    QCOMPARE(read(*m_client, key, shared, column), before);

    // The same write twice (the catalogue takes a counter up by one at a time).
    const ServiceWire::Statement statement = programStatement(write.name, write.values, false);
    // Both copies go in one request; two results must come back, and the last one must not have
    // failed.
    const ServiceAnswer written = m_client->statements(key, {statement, statement});
    QCOMPARE(written.status, 200);
    QCOMPARE(ServiceWire::decodeResults(written.body).size(), std::size_t(2));
    QVERIFY(!ServiceWire::decodeResults(written.body).back().failure);
    // The follow deadline is measured from the write, the earliest point at which the change can
    // appear.
    QElapsedTimer sinceWrite;
    sinceWrite.start();
    // In the catalogue at once.
    QCOMPARE(m_catalogue->scalar(inCatalogue).toString(), expected);

    // Still the rows read before, while they are kept.
    const QString soon = read(*m_client, key, shared, column);
    // The check is made only while under kSeconds-1 = 2 s since the first read. This leaves a
    // second of margin, so a slow run does not fail when the kept rows expire between the write
    // and this read.
    if (sinceRead.elapsed() < (kSeconds - 1) * 1000)
        QCOMPARE(soon, before);

    // Then the write shows, within the time they are kept.
    QString seen = soon;
    // Polls every 100 ms for up to kSeconds+5 = 8 s, longer than the limit checked below, so a
    // late change still ends the loop and the timing check can report how late it was.
    while (seen != after && sinceWrite.elapsed() < (kSeconds + 5) * 1000) {
        QThread::msleep(100);
        seen = read(*m_client, key, shared, column);
    }
    QCOMPARE(seen, after);
    const qint64 followedMs = sinceWrite.elapsed();
    // The change must show within kSeconds*1000+1000 = 4000 ms of the write. The rows were kept at
    // the first read, so they expire at most 3 s after it; the extra 1 s covers polling and
    // request time.
    QVERIFY2(followedMs <= kSeconds * 1000 + 1000, qPrintable(QStringLiteral("followed after %1 ms").arg(followedMs)));
}

// The machine's own rows are read for each machine and at once.
void TestServiceSharedResults::machineRowsNeverShared()
{
    // Both machines enrol in this case; every statement below sends UserID "ignored", so the two
    // are told apart by key alone.
    const QString keyA = m_client->enrolledKey(QStringLiteral("MACHINE-A"));
    const QString keyB = m_client->enrolledKey(QStringLiteral("MACHINE-B"));
    // Adds one site to the list of the key's machine and requires a 200 answer. A failing QCOMPARE
    // here returns only from the lambda, but the case is still marked failed.
    auto addSite = [&](const QString& key, const QString& address) {
        const ServiceAnswer answer = m_client->statements(
            key, {programStatement(QStringLiteral("site insert"),
                                   {{QStringLiteral("UserID"), QStringLiteral("ignored")},
                                    {QStringLiteral("UserName"), QString()},
                                    {QStringLiteral("UserNetName"), QStringLiteral("网站")},
                                    {QStringLiteral("UserNetRuL"), address},
                                    {QStringLiteral("Calling"), QStringLiteral("综合")},
                                    {QStringLiteral("Writetime"), QDateTime::currentDateTime()},
                                    {QStringLiteral("Remark"), QString()}},
                                   false)});
        QCOMPARE(answer.status, 200);
    };
    const Step list{QStringLiteral("list reload"), {{QStringLiteral("UserID"), QStringLiteral("ignored")}}};
    // A starts empty and reads its own site at once after the insert, with no kSeconds wait, so
    // list reloads are not answered from kept rows.
    QCOMPARE(read(*m_client, keyA, list, QStringLiteral("UserNetRuL")), QStringLiteral("empty"));
    addSite(keyA, QStringLiteral("www.a-own.example.cn"));
    QCOMPARE(read(*m_client, keyA, list, QStringLiteral("UserNetRuL")), QStringLiteral("www.a-own.example.cn"));
    // B sees nothing of A's site and then only its own, and A's list is unchanged by B's insert.
    QCOMPARE(read(*m_client, keyB, list, QStringLiteral("UserNetRuL")), QStringLiteral("empty"));
    addSite(keyB, QStringLiteral("www.b-own.example.cn"));
    QCOMPARE(read(*m_client, keyB, list, QStringLiteral("UserNetRuL")), QStringLiteral("www.b-own.example.cn"));
    QCOMPARE(read(*m_client, keyA, list, QStringLiteral("UserNetRuL")), QStringLiteral("www.a-own.example.cn"));
}

// shared-results-seconds=0: every read reaches the catalogue, a write shows at once.
void TestServiceSharedResults::offReadsEveryTime()
{
    // A second process with shared-results-seconds=0, over the same catalogue init() filled. Being
    // fresh, its /metrics totals are compared as they stand.
    ServiceProcess service(PostgresCatalogue::deploymentValue(PostgresCatalogue::Kind::Native),
                           {QStringLiteral("shared-results-seconds=0")});
    QVERIFY2(service.start(), qPrintable(service.output()));
    ServiceTestClient client(service.url());
    const QString key = client.enrolledKey(QStringLiteral("MACHINE-A"));
    const Step count{QStringLiteral("user count"), {}};
    QCOMPARE(read(client, key, count, QStringLiteral("Users")), QStringLiteral("2"));
    // Inserted straight into the catalogue, past the service; the next read returning 3 shows that
    // nothing was kept.
    m_catalogue->exec(QStringLiteral("insert into LoadInfo(UseID, LoadTime) values ('OTHER-3', now())"));
    QCOMPARE(read(client, key, count, QStringLiteral("Users")), QStringLiteral("3"));
    // Both reads reached the catalogue, none came from memory, and no entry is held.
    QCOMPARE(metric(client, QStringLiteral("velmora_service_shared_results_total{answer=\"memory\"}")), 0.0);
    QCOMPARE(metric(client, QStringLiteral("velmora_service_shared_results_total{answer=\"catalogue\"}")), 2.0);
    QCOMPARE(metric(client, QStringLiteral("velmora_service_shared_results_entries")), 0.0);
}

// The statements of a start, twice: the second start's shared reads come
// from memory, and /metrics says what reached the catalogue.
void TestServiceSharedResults::databaseStatementsOfAStart()
{
    // Uses the shared service, whose memory init()'s wait has cleared of rows kept by earlier
    // cases.
    const QString key = m_client->enrolledKey(QStringLiteral("MACHINE-A"));
    // Seven statements in the order of a start. Four are shared reads (recommended, ranking,
    // adverts, user count) and three belong to the machine (lookup, update, list).
    auto startStatements = [] {
        const Values machine{{QStringLiteral("UseID"), QStringLiteral("ignored")}};
        return QList<ServiceWire::Statement>{
            programStatement(QStringLiteral("start page recommended"), {}, true),
            programStatement(QStringLiteral("start page ranking"), {}, true),
            programStatement(QStringLiteral("start page adverts"), {}, true),
            programStatement(QStringLiteral("start-up record lookup"), machine, true),
            programStatement(QStringLiteral("start-up record update"),
                             {{QStringLiteral("UseID"), QStringLiteral("ignored")},
                              {QStringLiteral("LoadTime"), QDateTime::currentDateTime()}},
                             false),
            programStatement(QStringLiteral("user count"), {}, true),
            programStatement(QStringLiteral("list load"), {{QStringLiteral("UserID"), QStringLiteral("ignored")}}, true)};
    };
    // These series count statements sent to the database by kind, and shared reads answered from
    // memory.
    const QString program = QStringLiteral("velmora_service_database_statements_total{kind=\"program\"}");
    const QString keys = QStringLiteral("velmora_service_database_statements_total{kind=\"key\"}");
    const QString memory = QStringLiteral("velmora_service_shared_results_total{answer=\"memory\"}");
    // Baselines are taken because earlier cases ran on the same service; -1 would mean a series is
    // missing.
    const double program0 = metric(*m_client, program);
    const double keys0 = metric(*m_client, keys);
    const double memory0 = metric(*m_client, memory);
    QVERIFY(program0 >= 0 && keys0 >= 0 && memory0 >= 0);

    // On the first start, all seven statements reach the database, the request costs one key
    // lookup, and memory answers none.
    QCOMPARE(m_client->statements(key, startStatements()).status, 200);
    QCOMPARE(metric(*m_client, program) - program0, 7.0);
    QCOMPARE(metric(*m_client, keys) - keys0, 1.0);
    QCOMPARE(metric(*m_client, memory) - memory0, 0.0);

    // The second start comes within kSeconds, so the four shared reads come from memory and only
    // three more statements reach the database. The key is looked up again, as this service was
    // started without key-cache-seconds.
    const ServiceAnswer second = m_client->statements(key, startStatements());
    QCOMPARE(second.status, 200);
    QCOMPARE(metric(*m_client, program) - program0, 7.0 + 3.0); // the lookup, the update, the list
    QCOMPARE(metric(*m_client, keys) - keys0, 2.0);
    QCOMPARE(metric(*m_client, memory) - memory0, 4.0);
    // The kept rows are those of the catalogue.
    const std::vector<ServiceWire::Result> results = ServiceWire::decodeResults(second.body);
    // Results keep the request's order: index 1 is the ranking and index 5 the user count, and
    // both match the catalogue.
    QCOMPARE(results.size(), std::size_t(7));
    QCOMPARE(results[1].rows->text(0, results[1].rows->columnIndex(QStringLiteral("NetAddress"))).trimmed(),
             QStringLiteral("a.example.cn"));
    QCOMPARE(results[5].rows->text(0, 0).trimmed(), QStringLiteral("2"));
    // The kept rows occupy a nonzero number of bytes.
    QVERIFY(metric(*m_client, QStringLiteral("velmora_service_shared_results_bytes")) > 0);
}

// key-cache-seconds: the requests of a few seconds cost one key lookup; a
// released machine's key is refused once that time is up, and an unknown
// key is never taken.
void TestServiceSharedResults::keysRememberedForAWhile()
{
    // A separate service with key-cache-seconds set to kSeconds.
    ServiceProcess service(PostgresCatalogue::deploymentValue(PostgresCatalogue::Kind::Native),
                           {QStringLiteral("key-cache-seconds=%1").arg(kSeconds)});
    QVERIFY2(service.start(), qPrintable(service.output()));
    ServiceTestClient client(service.url());
    // An unknown key is refused with 401 before any enrolment.
    QCOMPARE(client.get(QStringLiteral("/v1/session"), QStringLiteral("no-such-key-0123456789")).status, 401);
    const QString key = client.enrolledKey(QStringLiteral("MACHINE-A"));
    const QString keys = QStringLiteral("velmora_service_database_statements_total{kind=\"key\"}");
    // The baseline is taken after enrolment, so only the session requests count.
    const double before = metric(client, keys);
    // Started before the first session request, so the key is first confirmed no earlier than this
    // clock's start.
    QElapsedTimer sinceConfirmed;
    sinceConfirmed.start();
    for (int i = 0; i < 5; ++i)
        QCOMPARE(client.get(QStringLiteral("/v1/session"), key).status, 200);
    // The one-lookup check holds only if all five requests fit in the kept time; a slow run skips
    // it instead of failing.
    const bool quick = sinceConfirmed.elapsed() < kSeconds * 1000;
    if (quick)
        QCOMPARE(metric(client, keys) - before, 1.0);

    // Removes the machine in the catalogue, past the service; the kept key keeps working until its
    // time is up.
    m_catalogue->exec(QStringLiteral("delete from Installations where MachineID='MACHINE-A'"));
    int status = 200;
    // Polls every 100 ms, for up to 8 s, until the key stops being taken.
    while (status == 200 && sinceConfirmed.elapsed() < (kSeconds + 5) * 1000) {
        status = client.get(QStringLiteral("/v1/session"), key).status;
        if (status == 200)
            QThread::msleep(100);
    }
    QCOMPARE(status, 401);
    // The refusal must come within kSeconds plus 1 s of the first confirmation, so the key was
    // kept no longer than configured.
    QVERIFY2(sinceConfirmed.elapsed() <= kSeconds * 1000 + 1000, qPrintable(QString::number(sinceConfirmed.elapsed())));
}

QTEST_GUILESS_MAIN(TestServiceSharedResults)
#include "test_service_shared_results.moc"
