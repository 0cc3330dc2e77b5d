// The program when the SQL Server catalogue goes away: the server stopped
// under an open connection, started again before the next statement or only
// after it. The statement that meets the lost server fails with a message
// and writes nothing; the next one opens the connection again by itself,
// and its Chinese text arrives whole. This suite has a server of its own,
// which it stops and starts (scripts/sqlserver-test-server.sh halt / resume).
#include "IntegrationSupport.h"
#include "SqlServerCatalogue.h"

#include <QtTest>

using namespace Integration;

class TestSqlServerFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void connectionLost_data();
    void connectionLost();

private:
    static bool server(const char* command)
    {
        return SqlServerCatalogue::serverCommand(QStringLiteral(VELMORA_SQLSERVER_SCRIPT), QString::fromLatin1(command));
    }
};

void TestSqlServerFaults::initTestCase()
{
    const QString missing = SqlServerCatalogue::missingServerReason();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
}

void TestSqlServerFaults::cleanup()
{
    // A failed case must not leave the next one without a server.
    QVERIFY(server("resume"));
}

void TestSqlServerFaults::connectionLost_data()
{
    QTest::addColumn<bool>("backBeforeStatement");
    QTest::newRow("restarted") << true;
    QTest::newRow("down during the statement") << false;
}

void TestSqlServerFaults::connectionLost()
{
    QFETCH(bool, backBeforeStatement);
    SqlServerCatalogue catalogue;
    addSmallCatalogue(catalogue);
    Window w(catalogue.settings());
    QCOMPARE(w.messages.texts(), QStringList());
    // A statement kept prepared from before the loss must not be reused.
    w.addSite("新浪 𠮷", "http://www.sina.com.cn", "门户");
    QCOMPARE(w.messages.texts(), QStringList());

    QVERIFY(server("halt"));
    if (backBeforeStatement)
        QVERIFY(server("resume"));

    w.addSite("网易 😀", "http://www.163.com", "门户");
    QCOMPARE(w.messages.messages.size(), 1);
    QCOMPARE(w.messages.messages[0].icon, MessageBoxes::Icon::Error);
    qInfo("%s", qPrintable(w.messages.texts()[0]));
    QVERIFY(!w.messages.texts()[0].isEmpty());
    QVERIFY(!w.main->connection().connected());
    QCOMPARE(w.child<QLineEdit>("Edit2")->text(), QString("http://www.163.com"));

    if (!backBeforeStatement)
        QVERIFY(server("resume"));
    catalogue.reconnect();
    QCOMPARE(catalogue.scalar("select count(*) from UsersM").toInt(), 1);
    QCOMPARE(catalogue.scalar("select UserCount from Net where NetAddress = 'www.163.com'").toInt(), 7);

    // Enter again: the same addition, now whole.
    QTest::keyClick(w.child<QLineEdit>("Edit3"), Qt::Key_Return);
    QCOMPARE(w.messages.messages.size(), 1);
    QVERIFY(w.main->connection().connected());
    QCOMPARE(catalogue.scalar("select UserNetName from UsersM where UserNetRuL = ?", {"http://www.163.com"}).toString(),
             QString("网易 😀"));
    QCOMPARE(catalogue.scalar("select UserCount from Net where NetAddress = 'www.163.com'").toInt(), 8);
    QCOMPARE(w.listRows(), 2);
}

QTEST_MAIN(TestSqlServerFaults)
#include "test_sqlserver_faults.moc"
