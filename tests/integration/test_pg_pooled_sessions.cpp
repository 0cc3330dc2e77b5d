// The program's statements behind PgBouncer in transaction mode, after other
// holders of the login left settings on every pooled server session: each
// statement runs with the settings it relies on, whichever server session
// it lands on, and the installations go on starting, adding and visiting.
// Also: a statement inside a transaction the caller opened stays in it.
#include "IntegrationSupport.h"

#include "CatalogueLocation.h"
#include "Failure.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QSemaphore>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace Integration;

namespace {

// The pooler's server connections for the login (its CTest fixture's pool size).
constexpr int kPoolSize = 4;

ConnectionSettings loginSettings(const QString& login)
{
    return CatalogueLocation::parse(PostgresCatalogue::deploymentValue(PostgresCatalogue::Kind::Native, login)).settings;
}

// A plain client of the login, outside the program.
class Client
{
public:
    explicit Client(const QString& login)
    {
        QSqlDatabase db = addDatabase(m_name, loginSettings(login));
        if (!db.open())
            qFatal("%s", qPrintable(db.lastError().text()));
    }
    ~Client()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    void exec(const QString& statement)
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        if (!query.exec(statement))
            qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
    }

private:
    QString m_name = QStringLiteral("client-%1").arg(quintptr(this));
};

// Runs the statements on every server session of the pool: as many clients
// as the pool has sessions, each inside a transaction at the same time, so
// each holds a session of its own; "set" outlives the commit.
void onEveryPooledSession(const QStringList& statements)
{
    std::vector<std::unique_ptr<Client>> clients;
    for (int k = 0; k < kPoolSize; ++k) {
        clients.push_back(std::make_unique<Client>(QStringLiteral("velmora")));
        clients.back()->exec(QStringLiteral("begin"));
    }
    for (auto& client : clients)
        for (const QString& statement : statements)
            client->exec(statement);
    for (auto& client : clients)
        client->exec(QStringLiteral("commit"));
}

void cleanPool()
{
    onEveryPooledSession({QStringLiteral("reset all"), QStringLiteral("reset role")});
}

// What the program's statements see, one line per setting.
const char* const kSeen = "select current_setting('transaction_read_only') as ReadOnly, "
                          "current_setting('transaction_isolation') as Isolation, "
                          "current_setting('search_path') as SearchPath, "
                          "current_setting('statement_timeout') as StatementTimeout, "
                          "current_setting('lock_timeout') as LockTimeout, "
                          "current_setting('jit') as Jit, "
                          "current_setting('DateStyle') as DateStyle, "
                          "current_setting('TimeZone') as TimeZone, "
                          "current_user as Login";

} // namespace

class TestPooledSessions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void leftSettingsChangeNothing_data();
    void leftSettingsChangeNothing();
    void heldRowTimesOut();
    void callersTransactionKept_data();
    void callersTransactionKept();
};

void TestPooledSessions::initTestCase()
{
    if (!PostgresCatalogue::throughPooler())
        QSKIP("runs only through the pooler (VELMORA_TEST_PG_POOLER_DIR)");
}

void TestPooledSessions::cleanup()
{
    cleanPool();
}

void TestPooledSessions::leftSettingsChangeNothing_data()
{
    QTest::addColumn<QStringList>("left");
    QTest::newRow("read-only transactions") << QStringList{"set default_transaction_read_only = on"};
    QTest::newRow("serializable transactions") << QStringList{"set default_transaction_isolation = 'serializable'"};
    QTest::newRow("empty search path") << QStringList{"set search_path = ''"};
    QTest::newRow("no statement timeout") << QStringList{"set statement_timeout = 0"};
    QTest::newRow("lock timeout of 1 ms") << QStringList{"set lock_timeout = 1"};
    QTest::newRow("jit for every statement")
        << QStringList{"set jit = on", "set jit_above_cost = 0", "set jit_optimize_above_cost = 0",
                       "set jit_inline_above_cost = 0"};
    QTest::newRow("another date style") << QStringList{"set DateStyle = 'SQL, DMY'"};
    QTest::newRow("far time zone") << QStringList{"set time zone 'Etc/GMT+12'"};
    QTest::newRow("another role") << QStringList{"set role velmora_program"};
    QTest::newRow("all at once") << QStringList{"set default_transaction_read_only = on", "set search_path = ''",
                                                "set statement_timeout = 0", "set jit_above_cost = 0",
                                                "set time zone 'Etc/GMT-14'"};
}

void TestPooledSessions::leftSettingsChangeNothing()
{
    QFETCH(QStringList, left);
    PostgresCatalogue catalogue;
    addSmallCatalogue(catalogue);

    // What a statement sees on a clean pool is what it must see on a poisoned one.
    auto seenByProgram = [&catalogue] {
        TADOConnection connection(catalogue.settings());
        TADOQuery query(connection, QStringLiteral("ADOQuery1"));
        query.setStatement({QString::fromLatin1(kSeen)});
        QStringList lines;
        // More statements than server sessions, so that every session serves some.
        for (int k = 0; k < 3 * kPoolSize; ++k) {
            query.open();
            QStringList cells;
            for (int c = 0; c < query.snapshot()->columnCount(); ++c)
                cells << query.snapshot()->text(0, c);
            lines << cells.join(QStringLiteral(" | "));
        }
        lines.removeDuplicates();
        return lines;
    };
    const QStringList clean = seenByProgram();
    QCOMPARE(clean.size(), 1);
    QVERIFY2(clean.first().startsWith(QStringLiteral("off | read committed | public")), qPrintable(clean.first()));
    QVERIFY2(clean.first().contains(QStringLiteral("| off | ISO, YMD |")), qPrintable(clean.first()));
    QVERIFY2(clean.first().endsWith(QStringLiteral("| velmora")), qPrintable(clean.first()));

    onEveryPooledSession(left);
    QCOMPARE(seenByProgram(), clean);

    // Two installations start, add a site the catalogue knows, and visit it.
    for (int m = 0; m < 2; ++m) {
        qputenv("VELMORA_TEST_HARDDRIVEID", QByteArray("POOLED") + QByteArray::number(m));
        Window w(catalogue);
        QCOMPARE(w.messages.texts(), QStringList());
        w.addSite("163", "http://www.163.com", "门户");
        QCOMPARE(w.messages.texts(), QStringList());
        QCOMPARE(w.listRows(), 1);
        auto* grid = w.child<QTableView>("DBGrid1");
        grid->setCurrentIndex(grid->model()->index(0, 1));
        DefaultErrorHandler::run([&] { w.main->DBGrid1DblClick(); });
        QCOMPARE(w.messages.texts(), QStringList());
        QCOMPARE(w.launches.requests.size(), 1);
    }
    qunsetenv("VELMORA_TEST_HARDDRIVEID");
    QCOMPARE(catalogue.scalar("select count(*) from LoadInfo").toInt(), 2);
    QCOMPARE(catalogue.scalar("select count(*) from UsersM where UseCount = 1").toInt(), 2);
    QCOMPARE(catalogue.scalar("select UserCount from Net where NetAddress = 'www.163.com'").toInt(), 9);
}

// With no statement timeout left on the pool after the installation's
// first statement, a later statement waiting for a row another session
// holds still ends at its own timeout, as a timeout.
void TestPooledSessions::heldRowTimesOut()
{
    PostgresCatalogue catalogue;
    addSmallCatalogue(catalogue);
    TADOConnection connection(catalogue.settings());
    TADOQuery update(connection, QStringLiteral("ADOQuery2"), 2);
    update.setStatement({QStringLiteral("update Net set UserCount = UserCount + 1 where NetAddress = :a")});
    update.setParameter(QStringLiteral("a"), QStringLiteral("www.163.com"));
    update.execute();
    // The pooler answers the opening itself: the server session is not the connection's own.
    QVERIFY(!connection.postgresSession().own);

    onEveryPooledSession({QStringLiteral("set statement_timeout = 0"), QStringLiteral("set lock_timeout = 0")});
    auto locked = std::make_shared<QSemaphore>();
    auto release = std::make_shared<QSemaphore>();
    std::thread holder([locked, release] {
        Client admin(QStringLiteral("velmora_admin"));
        admin.exec("begin");
        admin.exec("select * from Net where NetAddress = 'www.163.com' for update");
        locked->release();
        release->tryAcquire(1, 10000);
        admin.exec("commit");
    });
    locked->acquire();
    Failure::Kind kind = Failure::Kind::Program;
    bool failed = false;
    try {
        update.execute();
    } catch (const Failure& failure) {
        failed = true;
        kind = failure.kind();
    }
    release->release();
    holder.join();
    QVERIFY(failed);
    QCOMPARE(int(kind), int(Failure::Kind::TimedOut));
    QCOMPARE(catalogue.scalar("select UserCount from Net where NetAddress = 'www.163.com'").toInt(), 8);

    // The row free again, an installation adds it.
    Window w(catalogue);
    w.addSite("163", "http://www.163.com", "门户");
    QCOMPARE(w.messages.texts(), QStringList());
    QCOMPARE(catalogue.scalar("select UserCount from Net where NetAddress = 'www.163.com'").toInt(), 9);
}

// Statements inside a transaction the caller opened (as the maintainer's
// console does) belong to it: a rollback takes back what they wrote, a
// commit keeps it.
void TestPooledSessions::callersTransactionKept_data()
{
    QTest::addColumn<bool>("commit");
    QTest::addColumn<int>("kept");
    QTest::newRow("commit") << true << 1;
    QTest::newRow("rollback") << false << 0;
}

void TestPooledSessions::callersTransactionKept()
{
    QFETCH(bool, commit);
    QFETCH(int, kept);
    PostgresCatalogue catalogue;
    addSmallCatalogue(catalogue);

    TADOConnection connection(catalogue.settings());
    connection.open();
    QVERIFY(connection.database().transaction());
    TADOQuery insert(connection, QStringLiteral("ADOQuery1"));
    insert.setStatement({QStringLiteral("insert into LeaveWord(one) values (:w)")});
    insert.setParameter(QStringLiteral("w"), QStringLiteral("留言"));
    insert.execute();
    if (commit)
        QVERIFY(connection.database().commit());
    else
        QVERIFY(connection.database().rollback());
    QCOMPARE(catalogue.scalar("select count(*) from LeaveWord").toInt(), kept);

    // The connection serves the next statement on its own again.
    insert.execute();
    QCOMPARE(catalogue.scalar("select count(*) from LeaveWord").toInt(), kept + 1);
}

QTEST_MAIN(TestPooledSessions)
#include "test_pg_pooled_sessions.moc"
