// The kind of a failure as the database reports it, and the error box that
// shows it: one plain Chinese line chosen by the kind, then the driver's own
// text with its whitespace made single spaces. Each kind on the embedded
// SQLite catalogue and on the real PostgreSQL, natively and through ODBC;
// run again with VELMORA_TEST_SQLSERVER_DIR set (SqlServerSuites.cmake),
// each kind on the SQL Server test catalogue through FreeTDS instead.
#include "CatalogueSession.h"
#include "Captures.h"
#include "CatalogueFixture.h"
#include "DefaultErrorHandler.h"
#include "Dialect.h"
#include "Failure.h"
#include "FailureKinds.h"
#include "FailureWording.h"
#include "NulText.h"
#include "PostgresCatalogue.h"
#include "ServerUnderTest.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

Q_DECLARE_METATYPE(Failure::Kind)

namespace {

enum class Backend { Sqlite, PostgresNative, PostgresOdbc, SqlServer };

struct Case
{
    std::unique_ptr<CatalogueFixture> catalogue;
    ConnectionSettings settings;
};

Case catalogueFor(Backend backend)
{
    Case c;
    if (backend == Backend::Sqlite)
        c.catalogue = std::make_unique<SqliteCatalogue>();
    else if (backend == Backend::SqlServer)
        c.catalogue = std::make_unique<SqlServerCatalogue>();
    else
        c.catalogue = std::make_unique<PostgresCatalogue>(backend == Backend::PostgresNative
                                                              ? PostgresCatalogue::Kind::Native
                                                              : PostgresCatalogue::Kind::Odbc);
    c.settings = c.catalogue->settings();
    return c;
}

// A loopback port the system just handed out and took back: nothing listens there.
int closedPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(s);
    return ntohs(address.sin_port);
}

// Runs one statement through the default error handler, as a window's
// handler would, and returns the failure and the box it showed.
struct Outcome
{
    Failure::Kind kind = Failure::Kind::Program;
    QString driverText;
    QList<MessageBoxes::Message> boxes;
};

Outcome runStatement(TADOConnection& connection, const QString& statement, int timeoutSeconds = 30,
                     const QVariant& name = QVariant())
{
    Outcome outcome;
    MessageCapture capture;
    TADOQuery query(connection, QStringLiteral("ADOQuery1"), timeoutSeconds);
    query.setStatement({statement});
    if (name.isValid())
        query.setParameter(QStringLiteral("NetName"), name);
    try {
        if (statement.startsWith(QLatin1String("select"), Qt::CaseInsensitive))
            query.open();
        else
            query.execute();
    } catch (const Failure& failure) {
        outcome.kind = failure.kind();
        outcome.driverText = failure.text();
        DefaultErrorHandler::run([&] { throw failure; });
    }
    outcome.boxes = capture.messages;
    return outcome;
}

} // namespace

class TestFailureKinds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void statementFailures_data();
    void statementFailures();
    void serverCannotBeReached_data();
    void serverCannotBeReached();
    void connectionLost_data();
    void connectionLost();
    void programFailuresKeepTheirText();
    void refusedNameKeepsTheConnection();
    void sqlServerNumbers_data();
    void sqlServerNumbers();
    void positionalStatements_data();
    void positionalStatements();

private:
    void checkBox(const Outcome& outcome, Failure::Kind expected);
};

void TestFailureKinds::initTestCase()
{
    const QString missing = ServerUnderTest::missingServerReason();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
}

void TestFailureKinds::checkBox(const Outcome& outcome, Failure::Kind expected)
{
    QVERIFY2(outcome.kind == expected, qPrintable(QStringLiteral("kind %1 for: %2").arg(int(outcome.kind)).arg(outcome.driverText)));
    QCOMPARE(outcome.boxes.size(), 1);
    const MessageBoxes::Message& box = outcome.boxes.first();
    QCOMPARE(box.icon, MessageBoxes::Icon::Error);
    const QStringList lines = box.text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    if (expected == Failure::Kind::Database && outcome.driverText.contains(QLatin1String("value too long")))
        QVERIFY2(lines[0].contains(QStringLiteral("太长")), qPrintable(lines[0])); // said plainly
    else
        QCOMPARE(lines[0], FailureWording::plainLine(expected));
    QVERIFY(!lines[0].isEmpty());
    // The driver's words, every one of them, on one line; the names of the
    // query object and of Qt's driver stay in the failure's text only.
    const auto words = [](QString text) {
        text.remove(QRegularExpression(QStringLiteral("^ADOQuery1: |\\bQ(PSQL|ODBC|SQLITE): ")));
        return text.remove(QRegularExpression(QStringLiteral("[\\s.;]")));
    };
    QCOMPARE(words(lines[1]), words(outcome.driverText));
    QVERIFY2(!lines[1].isEmpty(), "the driver's text is kept");
    QVERIFY2(!lines[1].contains(QLatin1Char('\t')), qPrintable(lines[1]));
    QVERIFY2(!lines[1].contains(QLatin1String("ADOQuery1")) && !lines[1].contains(QRegularExpression(QStringLiteral("\\bQ(PSQL|ODBC|SQLITE):"))),
             qPrintable(lines[1]));
}

void TestFailureKinds::statementFailures_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("setup");     // run by the catalogue's owner first
    QTest::addColumn<QString>("statement"); // run by the program's login
    QTest::addColumn<QString>("options");   // connection options of the program
    QTest::addColumn<int>("timeout");
    QTest::addColumn<Failure::Kind>("kind");

    if (ServerUnderTest::sqlServer()) {
        // The test server reports a missing table or a refused right under
        // one number of its own for every error it does not translate
        // (33557097): there the error box has the plain line of any database
        // error; SQL Server's own numbers are in sqlServerNumbers below.
        const bool translated = !SqlServerCatalogue().scalar("select @@version").toString().contains("Babelfish");
        const Failure::Kind missing = translated ? Failure::Kind::MissingTable : Failure::Kind::Database;
        const Failure::Kind refused = translated ? Failure::Kind::PermissionRefused : Failure::Kind::Database;
        const Backend b = Backend::SqlServer;
        QTest::newRow("SQL Server: missing table") << b << "" << "select * from LeaveWords" << "" << 30 << missing;
        QTest::newRow("SQL Server: missing column") << b << "" << "select NetNames from Net" << "" << 30 << missing;
        QTest::newRow("SQL Server: value refused")
            << b << "" << QStringLiteral("insert into LoadInfo(UseID) values('%1')").arg(QString(200, 'X')) << ""
            << 30 << Failure::Kind::Database;
        QTest::newRow("SQL Server: no right on the table") << b << "" << "select * from LeaveWord" << "" << 30 << refused;
        // No timeout row: FreeTDS ends the session of a statement that timed
        // out on the test server ("Communication link failure" afterwards),
        // which the program then rightly reports as a lost connection.
        return;
    }
    const struct { const char* name; Backend backend; } backends[] = {
        {"SQLite", Backend::Sqlite},
        {"PostgreSQL", Backend::PostgresNative},
        {"PostgreSQL ODBC", Backend::PostgresOdbc},
    };
    for (const auto& b : backends) {
        const bool sqlite = b.backend == Backend::Sqlite;
        QTest::addRow("%s: missing table", b.name)
            << b.backend << "" << "select * from LeaveWords" << "" << 30 << Failure::Kind::MissingTable;
        QTest::addRow("%s: missing column", b.name)
            << b.backend << "" << "select NetNames from Net" << "" << 30 << Failure::Kind::MissingTable;
        // Any other error: a value the table does not take.
        QTest::addRow("%s: value refused", b.name)
            << b.backend << ""
            << (sqlite ? QStringLiteral("insert into Net(NetName, UserCount) values('A', NULL)")
                       : QStringLiteral("insert into LoadInfo(UseID) values('%1')").arg(QString(200, 'X')))
            << "" << 30 << Failure::Kind::Database;
        if (sqlite) {
            QTest::addRow("%s: read-only catalogue", b.name)
                << b.backend << "" << "insert into GG(GGName, GGURL) values('A', 'B')"
                << "QSQLITE_OPEN_READONLY" << 30 << Failure::Kind::PermissionRefused;
        } else {
            QTest::addRow("%s: no right on the table", b.name)
                << b.backend << "" << "select * from LeaveWord" << "" << 30 << Failure::Kind::PermissionRefused;
            QTest::addRow("%s: statement timeout", b.name)
                << b.backend << "" << "select pg_sleep(5)" << "" << 1 << Failure::Kind::TimedOut;
        }
    }
}

void TestFailureKinds::statementFailures()
{
    QFETCH(Backend, backend);
    QFETCH(QString, statement);
    QFETCH(QString, options);
    QFETCH(int, timeout);
    QFETCH(Failure::Kind, kind);

    Case c = catalogueFor(backend);
    c.settings.connectOptions = options.isEmpty() ? c.settings.connectOptions : options;
    TADOConnection connection(c.settings);
    installDialect(connection);
    connection.open();
    checkBox(runStatement(connection, statement, timeout), kind);
    QVERIFY2(connection.connected(), "a refused statement does not close the connection");
}

void TestFailureKinds::serverCannotBeReached_data()
{
    QTest::addColumn<Backend>("backend");
    if (ServerUnderTest::sqlServer()) {
        QTest::newRow("SQL Server: nothing listens") << Backend::SqlServer;
        return;
    }
    QTest::newRow("SQLite: folder missing") << Backend::Sqlite;
    QTest::newRow("PostgreSQL: nothing listens") << Backend::PostgresNative;
    QTest::newRow("PostgreSQL ODBC: nothing listens") << Backend::PostgresOdbc;
}

void TestFailureKinds::serverCannotBeReached()
{
    QFETCH(Backend, backend);
    Case c = catalogueFor(backend);
    if (backend == Backend::Sqlite) {
        c.settings.databaseName = QStringLiteral("/nonexistent-velmora-folder/catalogue.sqlite");
    } else if (backend == Backend::PostgresNative) {
        c.settings.port = closedPort();
    } else {
        c.settings.databaseName.replace(QRegularExpression(QStringLiteral("(?i)port=\\d+")),
                                        QStringLiteral("Port=%1").arg(closedPort()));
    }
    c.settings.connectTimeoutSeconds = 5;
    TADOConnection connection(c.settings);
    installDialect(connection);
    Outcome outcome;
    {
        MessageCapture capture;
        DefaultErrorHandler::run([&] {
            try {
                connection.open();
            } catch (const Failure& failure) {
                outcome.kind = failure.kind();
                outcome.driverText = failure.text();
                throw;
            }
        });
        outcome.boxes = capture.messages;
    }
    checkBox(outcome, Failure::Kind::Unreachable);
}

void TestFailureKinds::connectionLost_data()
{
    QTest::addColumn<Backend>("backend");
    if (ServerUnderTest::sqlServer()) {
        QTest::newRow("SQL Server") << Backend::SqlServer;
        return;
    }
    QTest::newRow("PostgreSQL") << Backend::PostgresNative;
    QTest::newRow("PostgreSQL ODBC") << Backend::PostgresOdbc;
}

void TestFailureKinds::connectionLost()
{
    // The server ends the program's session (as a restart or an
    // administrator would); SQLite has no connection to lose.
    QFETCH(Backend, backend);
    if (backend == Backend::SqlServer)
        QSKIP("on SQL Server in test_sqlserver_faults, on a server of its own that it stops");
    Case c = catalogueFor(backend);
    TADOConnection connection(c.settings);
    installDialect(connection);
    connection.open();
    QCOMPARE(runStatement(connection, QStringLiteral("select * from Net")).boxes.size(), 0);
    {
        // The program's login may end its own sessions: end every other one.
        const ConnectionSettings own = PostgresCatalogue(PostgresCatalogue::Kind::Native).settings();
        QSqlDatabase killer = addDatabase(QStringLiteral("killer"), own);
        QVERIFY(killer.open());
        QSqlQuery end(killer);
        QVERIFY(end.exec(QStringLiteral("select count(pg_terminate_backend(pid)) from pg_stat_activity "
                                        "where usename = 'velmora' and pid <> pg_backend_pid()")));
        QVERIFY(end.next());
        QVERIFY(end.value(0).toInt() >= 1);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("killer"));
    checkBox(runStatement(connection, QStringLiteral("select * from Net")), Failure::Kind::ConnectionLost);
    QCOMPARE(runStatement(connection, QStringLiteral("select * from Net")).boxes.size(), 0);
}

void TestFailureKinds::programFailuresKeepTheirText()
{
    SqliteCatalogue catalogue;
    TADOConnection connection(catalogue.settings());
    connection.open();
    TADOQuery query(connection, QStringLiteral("ADOQuery1"), 30);
    MessageCapture capture;
    DefaultErrorHandler::run([&] { query.fieldAsText(QStringLiteral("NetName")); });
    QCOMPARE(capture.texts(), QStringList{QStringLiteral("本软件内部出错，这项操作没有完成。\n"
                                                         "Cannot perform this operation on a closed dataset")});
}

// A name longer than the column takes is refused by the server; the
// connection stays open and the next statement runs on it.
void TestFailureKinds::refusedNameKeepsTheConnection()
{
    const Backend backend = ServerUnderTest::sqlServer() ? Backend::SqlServer : Backend::PostgresNative;
    Case c = catalogueFor(backend);
    TADOConnection connection(c.settings);
    installDialect(connection);
    connection.open();
    const quint64 session = connection.session();
    const Outcome refused = runStatement(
        connection, QStringLiteral("insert into UsersM(UserID, UserNetName, UserNetRuL) values('M', :NetName, 'x')"), 30,
        QString(4000, QChar(0x7f51)));
    checkBox(refused, Failure::Kind::Database);
    QVERIFY2(refused.driverText.startsWith(QStringLiteral("ADOQuery1: ")), qPrintable(refused.driverText));
    QVERIFY2(connection.connected(), "a refused statement does not close the connection");
    QCOMPARE(runStatement(connection, QStringLiteral("select count(*) as N from UsersM")).boxes.size(), 0);
    QCOMPARE(connection.session(), session);
}

// SQL Server's error numbers, as FreeTDS reports them with each diagnostic.
void TestFailureKinds::sqlServerNumbers_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<Failure::Kind>("kind");
    QTest::newRow("208 invalid object name") << 208 << Failure::Kind::MissingTable;
    QTest::newRow("207 invalid column name") << 207 << Failure::Kind::MissingTable;
    QTest::newRow("229 permission denied on an object") << 229 << Failure::Kind::PermissionRefused;
    QTest::newRow("230 permission denied on a column") << 230 << Failure::Kind::PermissionRefused;
    QTest::newRow("262 permission denied in the database") << 262 << Failure::Kind::PermissionRefused;
    QTest::newRow("297 no permission for the action") << 297 << Failure::Kind::PermissionRefused;
    QTest::newRow("3906 read-only database") << 3906 << Failure::Kind::PermissionRefused;
    QTest::newRow("8152 value too long") << 8152 << Failure::Kind::Database;
    QTest::newRow("33557097 the test server's untranslated error") << 33557097 << Failure::Kind::Database;
}

void TestFailureKinds::sqlServerNumbers()
{
    QFETCH(int, number);
    QFETCH(Failure::Kind, kind);
    QCOMPARE(FailureKinds::ofSqlServerNumber(number), kind);
}

// The console's statements with "?" markers run on the connection's own
// statement path: Chinese text kept whole, NUL refused before anything is
// sent, a failure with its kind.
void TestFailureKinds::positionalStatements_data()
{
    QTest::addColumn<Backend>("backend");
    if (ServerUnderTest::sqlServer()) {
        QTest::newRow("SQL Server") << Backend::SqlServer;
        return;
    }
    QTest::newRow("SQLite") << Backend::Sqlite;
    QTest::newRow("PostgreSQL") << Backend::PostgresNative;
    QTest::newRow("PostgreSQL ODBC") << Backend::PostgresOdbc;
}

void TestFailureKinds::positionalStatements()
{
    QFETCH(Backend, backend);
    Case c = catalogueFor(backend);
    CatalogueSession session(c.settings);
    const QString insert = QStringLiteral("insert into UsersM(UserID, UserNetName, UserNetRuL) values (?, ?, ?), (?, ?, ?)");
    const QString name = QStringLiteral("新浪 𠮷 'x?'");
    session.executePositional(insert, {"M", name, "http://www.sina.com.cn", "M", "网易", "http://www.163.com"});
    QCOMPARE(c.catalogue->scalar("select UserNetName from UsersM where UserNetRuL = ?", {"http://www.sina.com.cn"})
                 .toString(),
             name);

    try {
        session.executePositional(insert, {"M", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), "x", "M", "y", "z"});
        QFAIL("a text holding NUL was sent");
    } catch (const Failure& failure) {
        QCOMPARE(failure.text(), NulText::kRefusal);
    }
    QCOMPARE(c.catalogue->scalar("select count(*) from UsersM").toInt(), 2);

    const bool untranslated =
        backend == Backend::SqlServer &&
        c.catalogue->scalar("select @@version").toString().contains(QStringLiteral("Babelfish"));
    try {
        session.executePositional(QStringLiteral("insert into LeaveWords(UseID) values (?)"), {"M"});
        QFAIL("a statement on a missing table succeeded");
    } catch (const Failure& failure) {
        QCOMPARE(failure.kind(), untranslated ? Failure::Kind::Database : Failure::Kind::MissingTable);
    }
}

QTEST_GUILESS_MAIN(TestFailureKinds)
#include "test_failure_kinds.moc"
