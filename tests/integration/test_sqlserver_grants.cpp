// The rights of the program's login on the SQL Server catalogue, loaded as a
// deployment loads catalogue/schema/grants-sqlserver.sql (on the test
// server without its DENY lines, which it does not support): every
// statement of the program is allowed, and everything the login must not do
// is refused by the server and changes nothing: what the DENY lines forbid
// (reading suggestions and the history, deleting, altering the schema) as
// well as giving a column the program never gives, rewriting catalogue
// content and creating objects.
#include "GrantCases.h"
#include "SqlServerCatalogue.h"

#include "Dialect.h"
#include "Failure.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace Integration;

class TestSqlServerGrants : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void statements_data();
    void statements();

private:
    // The program's login, one session for every case: a refusal must leave
    // it usable.
    std::unique_ptr<TADOConnection> m_connection;
};

void TestSqlServerGrants::initTestCase()
{
    const QString missing = SqlServerCatalogue::missingServerReason();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_connection = std::make_unique<TADOConnection>(SqlServerCatalogue().settings());
    installDialect(*m_connection);
}

void TestSqlServerGrants::statements_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Bindings>("bindings");
    QTest::addColumn<bool>("allowed");
    for (const GrantCase& c : grantCases(ServerKind::SqlServer))
        QTest::addRow("%s", c.name) << c.lines << c.bindings << c.allowed;
}

void TestSqlServerGrants::statements()
{
    QFETCH(QStringList, lines);
    QFETCH(Bindings, bindings);
    QFETCH(bool, allowed);

    SqlServerCatalogue catalogue;
    addGrantCatalogue(catalogue);
    const Contents before = contents(catalogue);

    TADOQuery query(*m_connection, QStringLiteral("ADOQuery2"));
    const QString refusal = refusalOf(*m_connection, query, lines, bindings);

    if (allowed) {
        QCOMPARE(refusal, QString());
    } else {
        QVERIFY2(isRefusalOfRights(refusal), qPrintable(refusal));
        QVERIFY(contents(catalogue) == before);
        // The refusal leaves the connection usable.
        query.setStatement({"select * from Net"});
        query.open();
        QCOMPARE(query.recordCount(), 4);
    }
}

QTEST_MAIN(TestSqlServerGrants)
#include "test_sqlserver_grants.moc"
