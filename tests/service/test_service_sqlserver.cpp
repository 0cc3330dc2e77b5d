// velmora-service in front of the SQL Server test server: an installation
// enrols, records its start and adds a site to its list, as the key's machine.
#include "ServiceProcess.h"
#include "ServiceTestClient.h"
#include "SettlementCases.h"
#include "SqlServerCatalogue.h"

#include <QtTest>

#include <memory>

// Runs against a SQL Server test server, or skips every case when SqlServerCatalogue reports the
// server missing. initTestCase() clears Installations and starts one service that all cases use
// through one client; cleanupTestCase() stops it and clears Installations again. Enrolments stay
// in the catalogue between cases, so each case enrols a different machine name. startAndAddition()
// checks that start-up records and sites are stored under the key's machine rather than the one
// sent. replayedEnrolment() checks that a second enrolment is refused. The settlement rows run
// cases shared through SettlementCases.
class TestServiceSqlServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startAndAddition();
    void replayedEnrolment();
    void settlement_data();
    void settlement();

private:
    std::unique_ptr<SqlServerCatalogue> m_catalogue;
    std::unique_ptr<ServiceProcess> m_service;
    std::unique_ptr<ServiceTestClient> m_client;
};

void TestServiceSqlServer::initTestCase()
{
    const QString missing = SqlServerCatalogue::missingServerReason();
    // A QSKIP in initTestCase() skips every case of the class.
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_catalogue = std::make_unique<SqlServerCatalogue>();
    // Cleared before the service starts, so the fixed machine names below can enrol.
    m_catalogue->exec(QStringLiteral("delete from Installations"));
    // enrolments-per-hour is set high so the cases' enrolments are not limited.
    m_service = std::make_unique<ServiceProcess>(SqlServerCatalogue::deploymentValue(QStringLiteral("velmora")),
                                                 QStringList{QStringLiteral("enrolments-per-hour=1000")});
    QVERIFY2(m_service->start(), qPrintable(m_service->output()));
    m_client = std::make_unique<ServiceTestClient>(m_service->url());
}

void TestServiceSqlServer::cleanupTestCase()
{
    // The service stops before its Installations rows are removed. The guard covers a skipped
    // initTestCase() that never made the catalogue.
    m_service.reset();
    if (m_catalogue)
        m_catalogue->exec(QStringLiteral("delete from Installations"));
}

void TestServiceSqlServer::startAndAddition()
{
    const ServiceAnswer enrolled = m_client->enrol(QStringLiteral("机器-甲"));
    // A failed enrolment prints its error, any network error and the service's output.
    QVERIFY2(enrolled.status == 200, qPrintable(enrolled.error() + enrolled.networkError + m_service->output()));
    QCOMPARE(enrolled.map().value(QStringLiteral("server")).toString(), QStringLiteral("sqlserver"));
    const QString key = enrolled.map().value(QStringLiteral("key")).toString();
    const ServiceAnswer session = m_client->get(QStringLiteral("/v1/session"), key);
    // The session reports the enrolled machine, which is the name later found in the catalogue.
    QCOMPARE(session.map().value(QStringLiteral("machine")).toString(), QStringLiteral("机器-甲"));

    const QDateTime now = QDateTime::currentDateTime();
    // Every statement names another machine than the key's. Statements run in order: the lookup
    // comes before the insert and finds no row, and the list load sees the site added just before
    // it.
    const ServiceAnswer answer = m_client->statements(key, {
        programStatement(QStringLiteral("start-up record lookup"), {{QStringLiteral("UseID"), QStringLiteral("机器-乙")}}, true),
        programStatement(QStringLiteral("start-up record insert"),
                         {{QStringLiteral("UseID"), QStringLiteral("机器-乙")}, {QStringLiteral("LoadTime"), now}}, false),
        programStatement(QStringLiteral("site insert"),
                         {{QStringLiteral("UserID"), QStringLiteral("机器-乙")}, {QStringLiteral("UserName"), QStringLiteral("用户")},
                          {QStringLiteral("UserNetName"), QStringLiteral("新浪网")},
                          {QStringLiteral("UserNetRuL"), QStringLiteral("www.sina.com.cn")},
                          {QStringLiteral("Calling"), QStringLiteral("门户")}, {QStringLiteral("Writetime"), now},
                          {QStringLiteral("Remark"), QString()}},
                         false),
        programStatement(QStringLiteral("list load"), {{QStringLiteral("UserID"), QStringLiteral("机器-乙")}}, true),
    });
    QCOMPARE(answer.status, 200);
    const std::vector<ServiceWire::Result> results = ServiceWire::decodeResults(answer.body);
    QCOMPARE(results.size(), std::size_t(4));
    // Only the last result's failure is checked, and its text is printed if set.
    QVERIFY2(!results.back().failure, qPrintable(results.back().failure ? results.back().failure->text() : QString()));
    QCOMPARE(results[0].rows->rowCount(), 0);
    const Snapshot& list = *results[3].rows;
    QCOMPARE(list.rowCount(), 1);
    QCOMPARE(list.text(0, list.columnIndex(QStringLiteral("UserNetName"))), QStringLiteral("新浪网"));
    // Both rows carry the enrolled machine, not the one sent, because the service fills in the
    // key's machine.
    QCOMPARE(m_catalogue->scalar(QStringLiteral("select UseID from LoadInfo")).toString(), QStringLiteral("机器-甲"));
    QCOMPARE(m_catalogue->scalar(QStringLiteral("select UserID from UsersM")).toString(), QStringLiteral("机器-甲"));
}

void TestServiceSqlServer::replayedEnrolment()
{
    // This machine name is used nowhere else in the class, since Installations is cleared only at
    // the start and the end.
    QCOMPARE(m_client->enrol(QStringLiteral("机器-丙")).status, 200);
    const ServiceAnswer again = m_client->enrol(QStringLiteral("机器-丙"));
    // A repeat enrolment gets 409, and its error names the admin command that releases the
    // machine.
    QCOMPARE(again.status, 409);
    QVERIFY(again.error().contains(QStringLiteral("velmora-admin installations release 机器-丙")));
}

void TestServiceSqlServer::settlement_data()
{
    SettlementCases::addRows();
}

void TestServiceSqlServer::settlement()
{
    QFETCH(int, settlementCase);
    // Preparation runs once; later rows find the row at kAddress and reuse it.
    if (m_catalogue->scalar("select count(*) from Net where NetAddress = ?", {SettlementCases::kAddress}).toInt() == 0)
        SettlementCases::prepare(*m_catalogue);
    // The case number comes through the data row as an int and is cast back to
    // SettlementCases::Case.
    SettlementCases::check(SettlementCases::Case(settlementCase), *m_client, *m_catalogue, true);
}

QTEST_MAIN(TestServiceSqlServer)
#include "test_service_sqlserver.moc"
