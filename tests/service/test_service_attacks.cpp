// velmora-service in front of the test PostgreSQL: what an installation may
// do through it, and what each attack gets.
#include "IntegrationSupport.h"
#include "PostgresCatalogue.h"
#include "ServiceProcess.h"
#include "ServiceTestClient.h"

#include <QCborArray>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using namespace Integration;

namespace {

using Values = QList<QPair<QString, QVariant>>;

ServiceWire::Statement startUpInsert(const QString& machine)
{
    return programStatement(QStringLiteral("start-up record insert"),
                            {{QStringLiteral("UseID"), machine}, {QStringLiteral("LoadTime"), QDateTime::currentDateTime()}},
                            false);
}

ServiceWire::Statement siteInsert(const QString& machine, const QString& address)
{
    return programStatement(QStringLiteral("site insert"),
                            {{QStringLiteral("UserID"), machine}, {QStringLiteral("UserName"), QStringLiteral("用户")},
                             {QStringLiteral("UserNetName"), QStringLiteral("示例")},
                             {QStringLiteral("UserNetRuL"), address}, {QStringLiteral("Calling"), QStringLiteral("综合")},
                             {QStringLiteral("Writetime"), QDateTime::currentDateTime()},
                             {QStringLiteral("Remark"), QString()}},
                            false);
}

ServiceWire::Statement listLoad(const QString& machine)
{
    return programStatement(QStringLiteral("list load"), {{QStringLiteral("UserID"), machine}}, true);
}

// The first results of an answer of 200.
std::vector<ServiceWire::Result> resultsOf(const ServiceAnswer& answer)
{
    return ServiceWire::decodeResults(answer.body);
}

} // namespace

class TestServiceAttacks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void enrolAndSession();
    void attack_data();
    void attack();
    void whatTheSharedLoginCouldDo_data();
    void whatTheSharedLoginCouldDo();
    void identityIsTheKeys();
    void failureStopsTheRequest();
    void releasedMachineEnrolsAgain();
    void enrolmentsPerAddress();
    void serviceRestartedMidRun();
    void databaseRestarted();
    void metricsCountAnswersAndRefusals();
    void programLoginRights_data();
    void programLoginRights();
    void configurationErrors_data();
    void configurationErrors();

private:
    std::unique_ptr<PostgresCatalogue> m_catalogue;
    std::unique_ptr<ServiceProcess> m_service;
    std::unique_ptr<ServiceTestClient> m_client;
    // The limits of the suite's service: small, so that they are met quickly.
    static constexpr int kBurst = 20;
    static constexpr int kMaxBody = 65536;
};

void TestServiceAttacks::initTestCase()
{
    m_catalogue = std::make_unique<PostgresCatalogue>();
    m_service = std::make_unique<ServiceProcess>(
        PostgresCatalogue::deploymentValue(PostgresCatalogue::Kind::Native),
        QStringList{QStringLiteral("statements-per-minute=60"), QStringLiteral("statement-burst=%1").arg(kBurst),
                    QStringLiteral("max-statements=%1").arg(kBurst), QStringLiteral("max-body-bytes=%1").arg(kMaxBody),
                    QStringLiteral("enrolments-per-hour=1000")});
    QVERIFY2(m_service->start(), qPrintable(m_service->output()));
    m_client = std::make_unique<ServiceTestClient>(m_service->url());
}

void TestServiceAttacks::init()
{
    m_catalogue->reset();
    m_catalogue->exec(QStringLiteral("delete from Installations"));
}

void TestServiceAttacks::cleanupTestCase()
{
    m_service.reset();
    if (m_catalogue)
        m_catalogue->exec(QStringLiteral("delete from Installations"));
}

void TestServiceAttacks::enrolAndSession()
{
    // Enrolment answers with the new key and the server kind; the key is handed out only here, so
    // every later request of this test depends on it.
    const ServiceAnswer enrolled = m_client->enrol(QStringLiteral("MACHINE-A"));
    QCOMPARE(enrolled.status, 200);
    const QString key = enrolled.map().value(QStringLiteral("key")).toString();
    QCOMPARE(enrolled.map().value(QStringLiteral("server")).toString(), QStringLiteral("postgresql"));
    // 256 bits in base64url without padding.
    QCOMPARE(QByteArray::fromBase64(key.toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);
    // Only the key's hash is kept.
    const QString kept = m_catalogue->scalar(QStringLiteral("select KeyHash from Installations where MachineID='MACHINE-A'")).toString();
    // The stored hash is the lower-case hex SHA-256 of the key's UTF-8 bytes, so the database row
    // alone never gives back the key the client holds.
    QCOMPARE(kept, QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex()));

    // The session call needs only the key and answers with the machine that key was enrolled for.
    const ServiceAnswer session = m_client->get(QStringLiteral("/v1/session"), key);
    QCOMPARE(session.status, 200);
    QCOMPARE(session.map().value(QStringLiteral("machine")).toString(), QStringLiteral("MACHINE-A"));
    QCOMPARE(session.map().value(QStringLiteral("server")).toString(), QStringLiteral("postgresql"));

    // Keys differ from machine to machine.
    QVERIFY(m_client->enrolledKey(QStringLiteral("MACHINE-B")) != key);
}

// One value per row of attack_data; the switch in attack() turns each value into one hostile
// request.
enum class Attack { NoKey, WrongKey, NoKeyForSession, StatementNotListed, ReplayedEnrolment, OversizedBody,
                    TooManyStatements, BurstOverLimit, MalformedBody, EnrolWithoutMachine };
// Needed so QTest::addColumn<Attack> and QFETCH can carry the enum through the data table.
Q_DECLARE_METATYPE(Attack)

void TestServiceAttacks::attack_data()
{
    QTest::addColumn<Attack>("attack");
    QTest::addColumn<int>("status");
    // Expected statuses: 401 for a missing or wrong key, 403 for a text outside the list, 409 for
    // a machine already enrolled, 413 for size or count, 429 for rate, 400 for a body or enrolment
    // that cannot be read.
    QTest::newRow("no key") << Attack::NoKey << 401;
    QTest::newRow("wrong key") << Attack::WrongKey << 401;
    QTest::newRow("session without a key") << Attack::NoKeyForSession << 401;
    QTest::newRow("statement not in the list") << Attack::StatementNotListed << 403;
    QTest::newRow("replayed enrolment") << Attack::ReplayedEnrolment << 409;
    QTest::newRow("oversized body") << Attack::OversizedBody << 413;
    QTest::newRow("too many statements") << Attack::TooManyStatements << 413;
    QTest::newRow("burst over the limit") << Attack::BurstOverLimit << 429;
    QTest::newRow("body that is no request") << Attack::MalformedBody << 400;
    QTest::newRow("enrolment without a machine") << Attack::EnrolWithoutMachine << 400;
}

// Each attack is answered with its status and a Chinese text, and writes nothing.
void TestServiceAttacks::attack()
{
    QFETCH(Attack, attack);
    QFETCH(int, status);
    // A machine of each attack: the burst leaves its machine's rate spent.
    const QString machine = QStringLiteral("ATTACK-%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    const QString key = m_client->enrolledKey(machine);
    QVERIFY(!key.isEmpty());
    const QList<ServiceWire::Statement> write{startUpInsert(machine)};

    // The refusal lines already in the service's output are counted first, so the check below can
    // demand exactly one more.
    const qsizetype refusalsBefore = m_service->outputNow().count(QStringLiteral("refused "));
    ServiceAnswer answer;
    switch (attack) {
    case Attack::NoKey:
        answer = m_client->statements(QString(), write);
        break;
    case Attack::WrongKey: {
        QString wrong = key;
        // Setting the first character to whichever of A and B it is not guarantees a key that
        // differs from the real one, with the same length and alphabet.
        wrong[0] = wrong[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        answer = m_client->statements(wrong, write);
        break;
    }
    case Attack::NoKeyForSession:
        answer = m_client->get(QStringLiteral("/v1/session"));
        break;
    case Attack::StatementNotListed: {
        // A listed statement first: nothing of the request runs.
        ServiceWire::Statement other = write.first();
        // The copy keeps the listed statement's shape and swaps only its text and values, so
        // nothing but the text is outside the list.
        other.text = QStringLiteral("delete from LoadInfo where UseID=:UseID");
        other.names = QStringList{QStringLiteral("UseID")};
        other.values = QVariantList{QStringLiteral("MACHINE-B")};
        answer = m_client->statements(key, {write.first(), other});
        break;
    }
    case Attack::ReplayedEnrolment:
        answer = m_client->enrol(machine);
        // The refusal must name the admin command that frees the machine, with the machine filled
        // in.
        QVERIFY(answer.error().contains(QStringLiteral("velmora-admin installations release ") + machine));
        break;
    case Attack::OversizedBody: {
        ServiceWire::Statement big = siteInsert(machine, QStringLiteral("www.example.cn"));
        // Index 2 is UserNetName; kMaxBody characters in this one value alone already equal
        // max-body-bytes, so the whole encoded body is larger than the limit.
        big.values[2] = QString(kMaxBody, QLatin1Char('x'));
        answer = m_client->statements(key, {big});
        break;
    }
    case Attack::TooManyStatements:
        // kBurst + 1 copies is 21 statements, one more than max-statements allows in one request.
        answer = m_client->statements(key, QList<ServiceWire::Statement>(kBurst + 1, write.first()));
        break;
    case Attack::BurstOverLimit: {
        // kBurst reads spend the burst exactly and are still accepted; the single write after them
        // finds the rate spent and must get a Retry-After of at least one second.
        const QList<ServiceWire::Statement> reads(kBurst, listLoad(machine));
        QCOMPARE(m_client->statements(key, reads).status, 200);
        answer = m_client->statements(key, write);
        QVERIFY2(answer.retryAfter.toInt() >= 1, answer.retryAfter.constData());
        break;
    }
    case Attack::MalformedBody:
        // These bytes do not form a request the service accepts, although the key is valid.
        answer = m_client->post(QStringLiteral("/v1/statements"), QByteArrayLiteral("\xa1\x63not"), key);
        break;
    case Attack::EnrolWithoutMachine:
        // An empty map carries no machine to enrol.
        answer = m_client->post(QStringLiteral("/v1/enrol"), ServiceWire::encodeMap(QCborMap()));
        break;
    }
    // On a mismatch the message shows the status, any network error and the answer's error text.
    QVERIFY2(answer.status == status, qPrintable(QStringLiteral("%1: %2 %3").arg(answer.status).arg(answer.networkError, answer.error())));
    // The Han-character check is skipped only when the oversized body got 413; every other
    // refusal, including the 413 for too many statements, must carry Chinese text.
    if (answer.status != 413 || attack != Attack::OversizedBody)
        QVERIFY2(answer.error().contains(QRegularExpression(QStringLiteral("\\p{Han}"))), qPrintable(answer.error()));
    // No attack may write: both tables stay empty, and Installations holds only the one machine
    // enrolled above, so the replayed enrolment added no second row.
    QCOMPARE(m_catalogue->scalar(QStringLiteral("select count(*) from LoadInfo")).toInt(), 0);
    QCOMPARE(m_catalogue->scalar(QStringLiteral("select count(*) from UsersM")).toInt(), 0);
    QCOMPARE(m_catalogue->scalar(QStringLiteral("select count(*) from Installations")).toInt(), 1);
    // Logged once, with no value of the request: no key, statement or value sent.
    const QString log = m_service->outputNow();
    // Exactly one refusal line per attack; the loop then makes sure the log holds no part of the
    // key, the foreign table name, the foreign value or the oversized padding.
    QCOMPARE(log.count(QStringLiteral("refused ")), refusalsBefore + 1);
    for (const QString& value : {key.left(12), QStringLiteral("LoadInfo"), QStringLiteral("MACHINE-B"), QStringLiteral("xxxx")})
        QVERIFY2(!log.contains(value), qPrintable(value));
    // The service still serves the installation afterwards (the burst's key waits).
    if (attack != Attack::BurstOverLimit)
        QCOMPARE(m_client->get(QStringLiteral("/v1/session"), key).status, 200);
}

// What any holder of the shared database login could do (docs/security.md),
// sent through the service by an enrolled installation: refused, nothing run.
void TestServiceAttacks::whatTheSharedLoginCouldDo_data()
{
    // Each row is a text someone holding the database login could run directly; none of them is a
    // listed statement.
    QTest::addColumn<QString>("text");
    QTest::newRow("changing the login's password") << QStringLiteral("alter role velmora password 'x'");
    QTest::newRow("ending other sessions")
        << QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where usename = 'velmora'");
    QTest::newRow("reading every machine's list") << QStringLiteral("select * from UsersM");
    QTest::newRow("holding row locks") << QStringLiteral("begin; select * from Net for update");
    QTest::newRow("locking a table") << QStringLiteral("lock table UsersM in access exclusive mode");
    // It begins with the listed text used further down, so this row fails only if the whole text,
    // not a prefix of it, has to match.
    QTest::newRow("a listed text with more after it")
        << QStringLiteral("select * from Edition; delete from Net");
}

void TestServiceAttacks::whatTheSharedLoginCouldDo()
{
    QFETCH(QString, text);
    const QString key = m_client->enrolledKey(QStringLiteral("MACHINE-A"));
    // One seeded Net row turns any delete that slipped through into a count other than 1.
    m_catalogue->exec(QStringLiteral("insert into Net(NetName, NetAddress, UserCount, SumCount) values ('新浪', 'www.sina.com.cn', 1, 1)"));
    ServiceWire::Statement foreign;
    foreign.text = text;
    // Texts that begin with select are sent as reads, as a caller would send them.
    foreign.read = text.startsWith(QLatin1String("select"));
    const ServiceAnswer answer = m_client->statements(key, {foreign});
    QCOMPARE(answer.status, 403);
    QCOMPARE(m_catalogue->scalar(QStringLiteral("select count(*) from Net")).toInt(), 1);
    // The login still works with its password, and nothing holds a lock.
    ServiceWire::Statement version;
    // A listed read still answering 200 shows that the login's password was not changed by the
    // refused statement.
    version.text = QStringLiteral("select * from Edition");
    version.read = true;
    QCOMPARE(m_client->statements(key, {version}).status, 200);
    // Locks on net and usersm held by any backend but this check's own must be zero; the names are
    // lower case because PostgreSQL stores unquoted table names that way.
    QCOMPARE(m_catalogue->scalar(QStringLiteral("select count(*) from pg_locks l join pg_class c on c.oid = l.relation "
                                                "where c.relname in ('net', 'usersm') and l.pid <> pg_backend_pid()")).toInt(),
             0);
}

// Whatever machine a request names, its statements run as the key's machine.
void TestServiceAttacks::identityIsTheKeys()
{
    const QString keyA = m_client->enrolledKey(QStringLiteral("MACHINE-A"));
    const QString keyB = m_client->enrolledKey(QStringLiteral("MACHINE-B"));
    QVERIFY(!keyA.isEmpty() && !keyB.isEmpty());
    // B first adds its own row, whose UsersMID is then read so that A's edit and delete can aim at
    // exactly that row.
    QCOMPARE(m_client->statements(keyB, {siteInsert(QStringLiteral("MACHINE-B"), QStringLiteral("www.b.cn"))}).status, 200);
    const qlonglong rowOfB = m_catalogue->scalar(QStringLiteral("select UsersMID from UsersM where UserID='MACHINE-B'")).toLongLong();

    // A names B in every statement: reading, planting, changing and removing B's list.
    const ServiceAnswer answer = m_client->statements(keyA, {
        listLoad(QStringLiteral("MACHINE-B")),
        siteInsert(QStringLiteral("MACHINE-B"), QStringLiteral("www.planted.cn")),
        programStatement(QStringLiteral("list edit"),
                         {{QStringLiteral("UserNetName"), QStringLiteral("改")}, {QStringLiteral("UserNetRuL"), QStringLiteral("www.evil.cn")},
                          {QStringLiteral("Calling"), QStringLiteral("x")}, {QStringLiteral("UserID"), QStringLiteral("MACHINE-B")},
                          {QStringLiteral("UsersMID"), rowOfB}},
                         false),
        programStatement(QStringLiteral("list delete"),
                         {{QStringLiteral("UserID"), QStringLiteral("MACHINE-B")}, {QStringLiteral("UsersMID"), rowOfB}}, false),
        startUpInsert(QStringLiteral("MACHINE-B")),
    });
    QCOMPARE(answer.status, 200);
    const std::vector<ServiceWire::Result> results = resultsOf(answer);
    // All five statements ran, and the last did not fail, so A's request was accepted and simply
    // ran as A.
    QCOMPARE(results.size(), std::size_t(5));
    QVERIFY(!results.back().failure);
    QVERIFY(results[0].rows);
    QCOMPARE(results[0].rows->rowCount(), 0); // B's row was not read

    // Only two rows exist: B's original, unchanged, and A's insert stored under MACHINE-A; the
    // edit and delete aimed at B's row changed nothing.
    const QList<QVariantList> lists = m_catalogue->rows(QStringLiteral("select UserID, UserNetRuL, UserNetName from UsersM order by UsersMID"));
    QCOMPARE(lists.size(), 2);
    QCOMPARE(lists[0], (QVariantList{QStringLiteral("MACHINE-B"), QStringLiteral("www.b.cn"), QStringLiteral("示例")}));
    QCOMPARE(lists[1][0].toString(), QStringLiteral("MACHINE-A"));
    QCOMPARE(lists[1][1].toString(), QStringLiteral("www.planted.cn"));
    // The start-up record names MACHINE-A although the request named MACHINE-B.
    QCOMPARE(m_catalogue->scalar(QStringLiteral("select UseID from LoadInfo")).toString(), QStringLiteral("MACHINE-A"));

    // B reads its own list, untouched.
    const ServiceAnswer own = m_client->statements(keyB, {listLoad(QStringLiteral("ANYONE"))});
    QCOMPARE(own.status, 200);
    QCOMPARE(resultsOf(own).front().rows->rowCount(), 1);
    // The column is found by name, so the check does not depend on the column order of the list
    // query.
    QCOMPARE(resultsOf(own).front().rows->text(0, resultsOf(own).front().rows->columnIndex(QStringLiteral("UserNetRuL"))),
             QStringLiteral("www.b.cn"));
}

// A statement that fails ends the request: the rows before it, its failure, nothing after it.
void TestServiceAttacks::failureStopsTheRequest()
{
    const QString key = m_client->enrolledKey(QStringLiteral("MACHINE-A"));
    // The seeded site makes the lookup return exactly one row.
    m_catalogue->addSite(QStringLiteral("示例"), QStringLiteral("www.example.cn"), QStringLiteral("综合"), QStringLiteral("门户"));
    const ServiceWire::Statement lookup = programStatement(
        QStringLiteral("library lookup"), {{QStringLiteral("NetAddress"), QStringLiteral("www.example.cn")}}, true);
    // The first value is 4001 characters of one repeated character, one more than the 4000 that
    // the failure text is expected to mention.
    const ServiceWire::Statement tooLong = programStatement(
        QStringLiteral("suggestion"),
        {{QStringLiteral("one"), QString(4001, QChar(0x5b57))}, {QStringLiteral("two"), QStringLiteral("b")},
         {QStringLiteral("UseID"), QStringLiteral("MACHINE-A")}, {QStringLiteral("OtherUseID"), QStringLiteral("")},
         {QStringLiteral("Remark"), QStringLiteral("等待回复")}},
        false);
    // Four statements: a write, a read, the failing write and another write; only the first three
    // give results.
    const ServiceAnswer answer =
        m_client->statements(key, {startUpInsert(QStringLiteral("MACHINE-A")), lookup, tooLong, startUpInsert(QStringLiteral("MACHINE-A"))});
    QCOMPARE(answer.status, 200);
    const std::vector<ServiceWire::Result> results = resultsOf(answer);
    QCOMPARE(results.size(), std::size_t(3));
    QVERIFY(!results[0].rows && !results[0].failure);
    QCOMPARE(results[1].rows->rowCount(), 1);
    // The failure comes from the database, not from the service's own checks.
    QVERIFY(results[2].failure);
    QCOMPARE(results[2].failure->kind(), Failure::Kind::Database);
    QVERIFY2(results[2].failure->text().contains(QStringLiteral("4000")), qPrintable(results[2].failure->text()));
    // One LoadInfo row: the first insert stays although a later statement failed, and the fourth
    // never ran.
    QCOMPARE(m_catalogue->scalar(QStringLiteral("select count(*) from LoadInfo")).toInt(), 1);
}

// velmora-admin installations release: the old key stops working, the machine enrols again.
void TestServiceAttacks::releasedMachineEnrolsAgain()
{
    const QString key = m_client->enrolledKey(QStringLiteral("MACHINE-A"));
    QVERIFY(!key.isEmpty());
    // Runs the admin tool against the catalogue as the velmora_keeper login, its password passed
    // through the environment, and returns its exit code with stdout and stderr joined.
    auto admin = [](const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELMORA_ADMIN_PASSWORD"), QStringLiteral("plumbax"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VELMORA_ADMIN_BINARY),
                      QStringList{QStringLiteral("--catalogue"),
                                  PostgresCatalogue::deploymentValue(PostgresCatalogue::Kind::Native, QStringLiteral("velmora_keeper"))} +
                          arguments);
        // The wait is capped at 60 seconds.
        process.waitForFinished(60000);
        return qMakePair(process.exitCode(), QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()));
    };
    const auto listed = admin({QStringLiteral("installations"), QStringLiteral("list")});
    QVERIFY2(listed.first == 0 && listed.second.contains(QStringLiteral("MACHINE-A")), qPrintable(listed.second));
    const auto released = admin({QStringLiteral("installations"), QStringLiteral("release"), QStringLiteral("MACHINE-A")});
    QVERIFY2(released.first == 0, qPrintable(released.second));
    // After release, the old key is refused at once, without restarting the service.
    QCOMPARE(m_client->get(QStringLiteral("/v1/session"), key).status, 401);
    const auto again = admin({QStringLiteral("installations"), QStringLiteral("release"), QStringLiteral("MACHINE-A")});
    // Releasing a machine that is no longer enrolled fails, and the error names the machine.
    QVERIFY2(again.first != 0 && again.second.contains(QStringLiteral("MACHINE-A")), qPrintable(again.second));
    // The same machine can enrol again and gets a different key, which works.
    const QString newKey = m_client->enrolledKey(QStringLiteral("MACHINE-A"));
    QVERIFY(!newKey.isEmpty() && newKey != key);
    QCOMPARE(m_client->get(QStringLiteral("/v1/session"), newKey).status, 200);
}

// A service of its own with two enrolments an hour per client address.
void TestServiceAttacks::enrolmentsPerAddress()
{
    // Its own service, so that enrolments-per-hour=2 does not touch the shared service with its
    // limit of 1000; all three enrolments come from the same client address.
    ServiceProcess service(PostgresCatalogue::deploymentValue(PostgresCatalogue::Kind::Native),
                           {QStringLiteral("enrolments-per-hour=2")});
    QVERIFY2(service.start(), qPrintable(service.output()));
    ServiceTestClient client(service.url());
    QCOMPARE(client.enrol(QStringLiteral("M1")).status, 200);
    QCOMPARE(client.enrol(QStringLiteral("M2")).status, 200);
    const ServiceAnswer third = client.enrol(QStringLiteral("M3"));
    QCOMPARE(third.status, 429);
    QVERIFY(third.retryAfter.toInt() > 60); // the next token comes in half an hour
    // The refused enrolment left no row; only M1 and M2 are stored.
    QCOMPARE(m_catalogue->scalar(QStringLiteral("select count(*) from Installations")).toInt(), 2);
    // The output is read after the service has stopped.
    service.stop();
    // Logged once, without the machine it named.
    QCOMPARE(service.output().count(QStringLiteral("enrolment_rate")), 1);
    // The log records the refusal reason but not the machine the refused request named.
    QVERIFY(!service.output().contains(QStringLiteral("M3")));
}

void TestServiceAttacks::serviceRestartedMidRun()
{
    const QString key = m_client->enrolledKey(QStringLiteral("MACHINE-A"));
    QCOMPARE(m_client->statements(key, {startUpInsert(QStringLiteral("MACHINE-A"))}).status, 200);
    m_service->stop();
    // Status 0 means no HTTP answer at all while the service is down.
    QCOMPARE(m_client->statements(key, {startUpInsert(QStringLiteral("MACHINE-A"))}).status, 0);
    QVERIFY2(m_service->start(), qPrintable(m_service->output()));
    // The key still works after a restart.
    QCOMPARE(m_client->statements(key, {startUpInsert(QStringLiteral("MACHINE-A"))}).status, 200);
    // Two rows: the insert sent while the service was down never arrived.
    QCOMPARE(m_catalogue->scalar(QStringLiteral("select count(*) from LoadInfo")).toInt(), 2);
}

void TestServiceAttacks::databaseRestarted()
{
    const QString key = m_client->enrolledKey(QStringLiteral("MACHINE-A"));
    // Every worker's connection has been opened.
    for (int i = 0; i < 8; ++i)
        QCOMPARE(m_client->statements(key, {listLoad(QStringLiteral("MACHINE-A"))}).status, 200);
    // The database server is halted under the running service, whose connections are left open but
    // broken.
    QVERIFY(serverCommand(QStringLiteral("halt"), PostgresCatalogue::serverFolder()));
    const ServiceAnswer down = m_client->statements(key, {startUpInsert(QStringLiteral("MACHINE-A"))});
    // With the database gone, both the statement request and the health check answer 503.
    QCOMPARE(down.status, 503);
    QCOMPARE(m_client->get(QStringLiteral("/health")).status, 503);
    QVERIFY(serverCommand(QStringLiteral("resume"), PostgresCatalogue::serverFolder()));
    // The test's own catalogue connection was broken by the halt too and is reopened before it is
    // used again.
    m_catalogue->reconnect();
    // The connections left broken by the stop open again on their next statement.
    for (int i = 0; i < 8; ++i) {
        const ServiceAnswer answer = m_client->statements(key, {startUpInsert(QStringLiteral("MACHINE-A"))});
        QCOMPARE(answer.status, 200);
        const std::vector<ServiceWire::Result> results = resultsOf(answer);
        // Each request still answers 200; its statement either succeeded or failed with
        // ConnectionLost, and never with any other failure.
        QVERIFY2(!results.back().failure || results.back().failure->kind() == Failure::Kind::ConnectionLost,
                 qPrintable(results.back().failure ? results.back().failure->text() : QString()));
    }
    // Once the connections are open again, health is back to 200.
    QCOMPARE(m_client->get(QStringLiteral("/health")).status, 200);
    QCOMPARE(m_client->statements(key, {startUpInsert(QStringLiteral("MACHINE-A"))}).status, 200);
    // At least one, not an exact count, since some of the inserts above may have failed with
    // ConnectionLost.
    QVERIFY(m_catalogue->scalar(QStringLiteral("select count(*) from LoadInfo")).toInt() >= 1);
}

void TestServiceAttacks::metricsCountAnswersAndRefusals()
{
    // A keyless request is sent only to produce one 401 and one no_key refusal for the counters;
    // its answer is not checked.
    m_client->statements(QString(), {startUpInsert(QStringLiteral("X"))});
    const ServiceAnswer metrics = m_client->get(QStringLiteral("/metrics"));
    QCOMPARE(metrics.status, 200);
    const QString text = QString::fromUtf8(metrics.body);
    // The pattern [1-9] after the label requires the counter's first digit to be nonzero, so the
    // 401 must have been counted at least once.
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("velmora_service_requests_total\\{status=\"401\"\\} [1-9]"))), qPrintable(text));
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("velmora_service_refusals_total\\{reason=\"no_key\"\\} [1-9]"))));
    // The +Inf bucket counts every timed request, so it too is at least 1.
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("velmora_service_request_seconds_bucket\\{le=\"\\+Inf\"\\} [1-9]"))));
    // A pool of four connections, none in use between requests.
    QVERIFY(text.contains(QStringLiteral("velmora_service_pool_size 4")));
    QVERIFY(text.contains(QStringLiteral("velmora_service_pool_in_use 0")));
}

void TestServiceAttacks::programLoginRights_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("allowed");
    // Reading and adding installations must succeed; changing a key or deleting rows must fail
    // with permission denied.
    QTest::newRow("read") << QStringLiteral("select MachineID, KeyHash from Installations") << true;
    QTest::newRow("enrol") << QStringLiteral("insert into Installations(MachineID, KeyHash) values('M', 'h')") << true;
    QTest::newRow("change a key") << QStringLiteral("update Installations set KeyHash='h2'") << false;
    QTest::newRow("release") << QStringLiteral("delete from Installations") << false;
}

// The service's login (the program's) may read and add installations, never change or release them.
void TestServiceAttacks::programLoginRights()
{
    QFETCH(QString, statement);
    QFETCH(bool, allowed);
    // The catalogue's connection settings, which this test uses as the program's login.
    const ConnectionSettings settings = m_catalogue->settings();
    {
        // The inner scope ends db and query before removeDatabase, which Qt requires of a
        // connection about to be removed.
        QSqlDatabase db = addDatabase(QStringLiteral("program-login"), settings);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery query(db);
        const bool ran = query.exec(statement);
        QVERIFY2(ran == allowed, qPrintable(query.lastError().text()));
        if (!allowed)
            QVERIFY2(query.lastError().text().contains(QStringLiteral("permission denied")), qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("program-login"));
}

void TestServiceAttacks::configurationErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("message");
    // A catalogue line shared by most rows, so that each of those rows fails only on the key it
    // sets.
    const QString catalogue = QStringLiteral("catalogue=sqlite:/nonexistent/x.sqlite\n");
    QTest::newRow("no --config") << QStringList() << QString() << QStringLiteral("--config");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate")} << QString() << QStringLiteral("frobnicate");
    // Listening on every address without a certificate and key must be refused.
    QTest::newRow("plain HTTP off loopback") << QStringList() << catalogue + QStringLiteral("listen=0.0.0.0:8443\n")
                                             << QStringLiteral("certificate and key");
    QTest::newRow("listen without a port") << QStringList() << catalogue + QStringLiteral("listen=127.0.0.1\n")
                                           << QStringLiteral("listen");
    // Without any catalogue line, the error must name catalogue.
    QTest::newRow("no catalogue") << QStringList() << QStringLiteral("listen=127.0.0.1:8443\n") << QStringLiteral("catalogue");
    QTest::newRow("unknown key") << QStringList() << catalogue + QStringLiteral("listen=127.0.0.1:8443\nlisten-port=3\n")
                                 << QStringLiteral("listen-port");
    QTest::newRow("pool size not a number") << QStringList() << catalogue + QStringLiteral("listen=127.0.0.1:8443\npool-size=many\n")
                                            << QStringLiteral("pool-size");
    // A PostgreSQL catalogue with no password-file line must be refused.
    QTest::newRow("no password file") << QStringList()
                                      << QStringLiteral("catalogue=postgresql://velmora@127.0.0.1:5432\nlisten=127.0.0.1:8443\n")
                                      << QStringLiteral("password-file");
    QTest::newRow("trusted proxy not an address")
        << QStringList() << catalogue + QStringLiteral("listen=127.0.0.1:8443\ntrusted-proxies=127.0.0.1, balancer\n")
        << QStringLiteral("trusted-proxies: \"balancer\"");
}

// Usage and configuration errors: exit status 2 and a message naming the fault.
void TestServiceAttacks::configurationErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, config);
    QFETCH(QString, message);
    QTemporaryDir folder;
    // Rows with a configuration get it written to a temporary file, which is then passed with
    // --config.
    if (!config.isEmpty()) {
        QFile file(folder.filePath(QStringLiteral("service.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(config.toUtf8());
        arguments << QStringLiteral("--config") << file.fileName();
    }
    QProcess process;
    // The service binary is started directly; it should exit on its own, so 30 seconds is enough.
    process.start(serviceBinary(), arguments);
    QVERIFY(process.waitForFinished(30000));
    // Exit status 2 for every configuration or usage error in the table.
    QCOMPARE(process.exitCode(), 2);
    const QString output = QString::fromUtf8(process.readAllStandardError());
    // Only stderr is read; the message must name the fault that row sets up.
    QVERIFY2(output.contains(message), qPrintable(output));
}

QTEST_MAIN(TestServiceAttacks)
#include "test_service_attacks.moc"
