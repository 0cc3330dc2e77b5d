// A connection straight to the server has its server session to itself:
// its settings are made once at the opening, the program's statements stay
// prepared there and carry their timeout only when it changes. What must
// hold all the same: a kept "select *" sees a column added since it was
// prepared, and every statement runs with its own query object's timeout,
// also after a failure and inside a transaction the caller rolled back.
#include "IntegrationSupport.h"

#include "CatalogueLocation.h"
#include "Failure.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QtTest>

using namespace Integration;

namespace {

// The owner's statements, through the program's own statement path.
void ownerRuns(const QString& statement)
{
    TADOConnection owner(CatalogueLocation::parse(PostgresCatalogue::deploymentValue(PostgresCatalogue::Kind::Native,
                                                                                    QStringLiteral("velmora_admin")))
                             .settings);
    TADOQuery query(owner, QStringLiteral("ADOQuery1"));
    query.setStatement({statement});
    query.execute();
}

const int kRan = -1;

// The failure's kind, or kRan.
int failureOf(TADOQuery& query, const QString& statement)
{
    query.setStatement({statement});
    try {
        query.open();
    } catch (const Failure& failure) {
        return int(failure.kind());
    }
    return kRan;
}

QString timeoutSeenBy(TADOQuery& query)
{
    query.setStatement({QStringLiteral("select current_setting('statement_timeout') as t")});
    query.open();
    return query.fieldAsText(QStringLiteral("t"));
}

} // namespace

class TestOwnSession : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void keptSelectSeesAddedColumn();
    void eachStatementHasItsTimeout();
};

void TestOwnSession::cleanup()
{
    ownerRuns(QStringLiteral("drop table if exists KeptProbe"));
}

void TestOwnSession::keptSelectSeesAddedColumn()
{
    PostgresCatalogue catalogue;
    ownerRuns(QStringLiteral("drop table if exists KeptProbe"));
    ownerRuns(QStringLiteral("create table KeptProbe (Name varchar(20))"));
    ownerRuns(QStringLiteral("insert into KeptProbe values ('一')"));
    ownerRuns(QStringLiteral("grant select on KeptProbe to velmora"));

    TADOConnection connection(catalogue.settings());
    TADOQuery query(connection, QStringLiteral("ADOQuery1"));
    const QString select = QStringLiteral("select * from KeptProbe where Name = :Name");
    for (int run = 0; run < 2; ++run) {
        query.setStatement({select});
        query.setParameter(QStringLiteral("Name"), QStringLiteral("一"));
        query.open();
        QCOMPARE(query.recordCount(), 1);
    }
    QVERIFY(connection.postgresSession().own);
    QCOMPARE(int(connection.postgresSession().prepared.size()), 1);

    ownerRuns(QStringLiteral("alter table KeptProbe add column Remark varchar(20) default '备注'"));
    query.setStatement({select});
    query.setParameter(QStringLiteral("Name"), QStringLiteral("一"));
    query.open();
    QCOMPARE(query.recordCount(), 1);
    QCOMPARE(query.fieldAsText(QStringLiteral("Remark")), QStringLiteral("备注"));
}

void TestOwnSession::eachStatementHasItsTimeout()
{
    PostgresCatalogue catalogue;
    TADOConnection connection(catalogue.settings());
    TADOQuery shortOne(connection, QStringLiteral("ADOQuery1"), 1);
    TADOQuery longOne(connection, QStringLiteral("ADOQuery2"), 5);

    QCOMPARE((failureOf(shortOne, QStringLiteral("select pg_sleep(1.5) as s"))), int(Failure::Kind::TimedOut));
    QCOMPARE((failureOf(longOne, QStringLiteral("select pg_sleep(1.5) as s"))), kRan);
    QCOMPARE(timeoutSeenBy(shortOne), QStringLiteral("1s"));
    QCOMPARE(timeoutSeenBy(longOne), QStringLiteral("5s"));

    // A failed statement takes the timeout set with it back.
    QCOMPARE((failureOf(shortOne, QStringLiteral("select 1 / 0 as n"))), int(Failure::Kind::Database));
    QCOMPARE(timeoutSeenBy(longOne), QStringLiteral("5s"));
    QCOMPARE((failureOf(longOne, QStringLiteral("select 1 / 0 as n"))), int(Failure::Kind::Database));
    QCOMPARE(timeoutSeenBy(shortOne), QStringLiteral("1s"));

    // Inside the caller's transaction, and after its rollback.
    QVERIFY(connection.database().transaction());
    QCOMPARE(timeoutSeenBy(longOne), QStringLiteral("5s"));
    QCOMPARE(timeoutSeenBy(shortOne), QStringLiteral("1s"));
    QCOMPARE(timeoutSeenBy(longOne), QStringLiteral("5s"));
    QVERIFY(connection.database().rollback());
    QCOMPARE(timeoutSeenBy(shortOne), QStringLiteral("1s"));
    QCOMPARE(timeoutSeenBy(longOne), QStringLiteral("5s"));
    QCOMPARE((failureOf(shortOne, QStringLiteral("select pg_sleep(1.5) as s"))), int(Failure::Kind::TimedOut));
}

QTEST_GUILESS_MAIN(TestOwnSession)
#include "test_pg_own_session.moc"
