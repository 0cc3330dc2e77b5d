// The program's sessions on PostgreSQL as other holders of the same login see
// and shape them, over both drivers: no value the program binds appears in a
// statement text that pg_stat_activity shows or that stays prepared;
// defaults the login gives itself ("alter role ... set") change nothing; the
// machine's local time is stored exactly whatever the session's time zone;
// and the ODBC path writes no file outside the program's data folder.
//
// The test runs with the machine in Asia/Shanghai (TZ, set by CMake) and the
// sessions in other zones, so a time stored in the wrong zone cannot pass.
#include "IntegrationSupport.h"

#include "CatalogueLocation.h"
#include "Dialect.h"
#include "Failure.h"
#include "NulText.h"
#include "ProgramStatementSamples.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <thread>

using namespace Integration;

namespace {

const QString kLogin = QStringLiteral("velmora_defaults");

// A plain connection of another session, run without prepared statements.
class Session
{
public:
    explicit Session(const QString& login)
    {
        const ConnectionSettings s =
            CatalogueLocation::parse(PostgresCatalogue::deploymentValue(PostgresCatalogue::Kind::Native, login)).settings;
        QSqlDatabase db = addDatabase(m_name, s);
        if (!db.open())
            qFatal("%s", qPrintable(db.lastError().text()));
    }
    ~Session()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    // The first column of every row of a statement with no values.
    QStringList column(const QString& statement)
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        QStringList values;
        if (!query.exec(statement))
            qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
        while (query.next())
            values << query.value(0).toString();
        return values;
    }
    void exec(const QString& statement) { column(statement); }

private:
    QString m_name = QStringLiteral("session-%1").arg(quintptr(this));
};

// The login velmora_defaults: the program's rights, its own role defaults.
void recreateLogin()
{
    Session owner(QStringLiteral("velmora_admin"));
    owner.exec(QStringLiteral("drop role if exists %1").arg(kLogin));
    owner.exec(QStringLiteral("create role %1 login password '%2'").arg(kLogin, CatalogueLocation::programPassword()));
    owner.exec(QStringLiteral("grant velmora_program to %1").arg(kLogin));
}

// The stored wall-clock times of a column, as the server holds them.
QList<QDateTime> storedTimes(CatalogueFixture& catalogue, const QString& column, const QString& table)
{
    QList<QDateTime> times;
    for (const QVariantList& row : catalogue.rows(
             QStringLiteral("select to_char(%1, 'YYYY-MM-DD HH24:MI:SS') from %2 where %1 is not null").arg(column, table)))
        times << QDateTime::fromString(row[0].toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return times;
}

// Every file of the system's temporary folder that names this process.
QStringList filesOfThisProcess()
{
    const QString pid = QString::number(QCoreApplication::applicationPid());
    QStringList found;
    for (const QString& name : QDir(QDir::tempPath()).entryList(QDir::Files))
        if (name.endsWith(pid + QStringLiteral(".log")) || name.contains(QStringLiteral("_") + pid + QStringLiteral(".")))
            found << name;
    return found;
}

} // namespace

class TestSessions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void statementTextsHoldNoValues_data();
    void statementTextsHoldNoValues();
    void suggestionUnseen_data();
    void suggestionUnseen();
    void loginDefaultsChangeNothing_data();
    void loginDefaultsChangeNothing();
    void localTimesExact_data();
    void localTimesExact();
    void odbcWritesNothingOutsideDataFolder();
    void textWithNulRefused_data();
    void textWithNulRefused();

private:
    QTemporaryDir m_home;
};

void TestSessions::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The program's data folder for this run.
    qputenv("XDG_DATA_HOME", m_home.path().toLocal8Bit());
    QCOMPARE(QDateTime::currentDateTime().offsetFromUtc(), 8 * 3600);
}

void TestSessions::cleanup()
{
    Session owner(QStringLiteral("velmora_admin"));
    owner.exec(QStringLiteral("drop role if exists %1").arg(kLogin));
}

// Each statement of the program with values no statement text holds: after
// it ran, another session of the same login reads the program's session in
// pg_stat_activity. At the end the program's session holds no prepared
// statement with a value in it.
void TestSessions::statementTextsHoldNoValues_data()
{
    addDriverColumn();
    for (const QString& driver : drivers())
        QTest::newRow(qPrintable(driver)) << driver;
}

void TestSessions::statementTextsHoldNoValues()
{
    QFETCH(QString, driver);
    PostgresCatalogue catalogue(PostgresCatalogue::kindOf(driver));
    addSmallCatalogue(catalogue);

    TADOConnection connection(catalogue.settings());
    installDialect(connection);
    TADOQuery query(connection, QStringLiteral("ADOQuery1"));
    query.setStatement({"select pg_backend_pid() as pid"});
    query.open();
    const QString pid = query.fieldAsText("pid");
    Session watcher(QStringLiteral("velmora"));

    const QDateTime secretTime(QDate(1999, 9, 9), QTime(9, 9, 9));
    QStringList allSecrets;
    int n = 0;
    for (const ProgramStatements::Statement& statement : ProgramStatements::all(secretTime, ServerKind::Postgresql)) {
        QStringList secrets{QStringLiteral("1999-09-09")};
        query.setStatement(statement.lines);
        for (auto it = statement.bindings.cbegin(); it != statement.bindings.cend(); ++it) {
            QVariant value = it.value();
            if (value.typeId() == QMetaType::QString) {
                value = QStringLiteral("秘密%1x").arg(++n);
                secrets << value.toString();
            } else if (it.key() == QLatin1String("NetID")) {
                value = 7654321;
                secrets << value.toString();
            }
            query.setParameter(it.key(), value);
        }
        const bool select = statement.lines.first().startsWith(QLatin1String("select"), Qt::CaseInsensitive);
        try {
            select ? query.open() : query.execute();
        } catch (const Failure&) {
            // The maintainer's tidy-up is refused to this login; its text counts all the same.
        }
        const QStringList seen = watcher.column(QStringLiteral("select query from pg_stat_activity where pid = %1").arg(pid));
        QCOMPARE(seen.size(), 1);
        for (const QString& secret : secrets)
            QVERIFY2(!seen[0].contains(secret), qPrintable(statement.name + QStringLiteral(": ") + seen[0]));
        allSecrets << secrets;
        QVERIFY2(!seen[0].trimmed().startsWith(QLatin1String("execute"), Qt::CaseInsensitive), qPrintable(seen[0]));
    }

    // psqlODBC prepares each statement under a name for as long as the
    // statement lasts; none of an earlier statement may be left. The native
    // driver keeps the program's statements prepared on a session of its
    // own: their texts, never a value.
    const QString listing = QStringLiteral("select name, statement from pg_prepared_statements");
    query.setStatement({listing});
    query.open();
    int kept = 0;
    for (query.first(); !query.eof(); query.next()) {
        const QString text = query.fieldAsText("statement");
        if (driver == QLatin1String("QODBC")) {
            QVERIFY2(text == listing, qPrintable(query.fieldAsText("name") + " " + text));
            continue;
        }
        ++kept;
        for (const QString& secret : allSecrets)
            QVERIFY2(!text.contains(secret), qPrintable(query.fieldAsText("name") + " " + text));
    }
    if (driver == QLatin1String("QPSQL"))
        QVERIFY2(kept > 10, qPrintable(QString::number(kept)));
}

// The suggestion box: another holder of the login looking at every session
// right after a suggestion was sent does not read it.
void TestSessions::suggestionUnseen_data()
{
    statementTextsHoldNoValues_data();
}

void TestSessions::suggestionUnseen()
{
    QFETCH(QString, driver);
    PostgresCatalogue catalogue(PostgresCatalogue::kindOf(driver));
    addSmallCatalogue(catalogue);
    Window w(catalogue);
    Library library(*w.main);
    library.child<QPlainTextEdit>("Memo1")->setPlainText(QStringLiteral("我的私密建议"));
    library.child<QPushButton>("Button1")->click();
    QCOMPARE(w.messages.texts(), QStringList({"留言成功！"}));

    Session other(QStringLiteral("velmora"));
    const QStringList seen = other.column("select query from pg_stat_activity "
                                          "where usename = 'velmora' and pid <> pg_backend_pid()");
    QVERIFY(!seen.isEmpty());
    QVERIFY2(!seen.join('\n').contains(QStringLiteral("私密")), qPrintable(seen.join('\n')));
}

// A default the login set on itself, and what each would break: a start and
// an addition of a site the catalogue knows (an insert and a counter update).
void TestSessions::loginDefaultsChangeNothing_data()
{
    addDriverColumn();
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<bool>("lockedRow");
    const struct
    {
        const char* name;
        const char* setting;
        int idleMs;
        bool lockedRow;
    } cases[] = {
        {"read-only transactions", "default_transaction_read_only = on", 0, false},
        {"empty search path", "search_path = ''", 0, false},
        {"idle session timeout", "idle_session_timeout = '1s'", 2000, false},
        {"lock timeout", "lock_timeout = 1", 0, true},
    };
    for (const QString& driver : drivers())
        for (const auto& c : cases)
            QTest::addRow("%s %s", qPrintable(driver), c.name) << driver << c.setting << c.idleMs << c.lockedRow;
}

void TestSessions::loginDefaultsChangeNothing()
{
    QFETCH(QString, driver);
    QFETCH(QString, setting);
    QFETCH(int, idleMs);
    QFETCH(bool, lockedRow);

    PostgresCatalogue catalogue(PostgresCatalogue::kindOf(driver), kLogin);
    addSmallCatalogue(catalogue);
    recreateLogin();
    {
        // The login can do this to itself.
        Session self(kLogin);
        self.exec(QStringLiteral("alter role current_user set ") + setting);
    }

    Window w(catalogue);
    QCOMPARE(w.messages.texts(), QStringList());
    QCOMPARE(catalogue.scalar("select count(*) from LoadInfo").toInt(), 1);
    if (idleMs)
        QTest::qWait(idleMs);

    // Another session holds the site's catalogue row for a moment.
    std::thread holder;
    if (lockedRow) {
        auto locked = std::make_shared<QSemaphore>();
        holder = std::thread([locked] {
            Session admin(QStringLiteral("velmora_admin"));
            admin.exec("begin");
            admin.exec("select * from Net where NetAddress = 'www.163.com' for update");
            locked->release();
            QThread::msleep(800);
            admin.exec("commit");
        });
        locked->acquire();
    }
    w.addSite("163", "http://www.163.com", "门户");
    if (holder.joinable())
        holder.join();

    QCOMPARE(w.messages.texts(), QStringList());
    QCOMPARE(catalogue.scalar("select count(*) from UsersM").toInt(), 1);
    QCOMPARE(catalogue.scalar("select UserCount from Net where NetAddress = 'www.163.com'").toInt(), 8);
    QCOMPARE(w.listRows(), 1);
}

// Start-up record, addition and visit each store the machine's local date and
// time, whatever zone the session is in.
void TestSessions::localTimesExact_data()
{
    addDriverColumn();
    QTest::addColumn<QString>("sessionZone");
    for (const QString& driver : drivers())
        for (const char* zone : {"UTC", "America/New_York", "Pacific/Kiritimati"})
            QTest::addRow("%s %s", qPrintable(driver), zone) << driver << zone;
}

void TestSessions::localTimesExact()
{
    QFETCH(QString, driver);
    QFETCH(QString, sessionZone);

    PostgresCatalogue catalogue(PostgresCatalogue::kindOf(driver), kLogin);
    addSmallCatalogue(catalogue);
    recreateLogin();
    Session(QStringLiteral("velmora_admin")).exec(QStringLiteral("alter role %1 set timezone = '%2'").arg(kLogin, sessionZone));

    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    Window w(catalogue);
    w.addSite("163", "http://www.163.com", "门户");
    w.main->DBGrid1DblClick();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    QCOMPARE(w.messages.texts(), QStringList());

    const QList<QPair<QString, QString>> columns{{"LoadTime", "LoadInfo"}, {"Writetime", "UsersM"}, {"WriteTime", "Net"}};
    for (const auto& [column, table] : columns) {
        const QList<QDateTime> times = storedTimes(catalogue, column, table);
        QCOMPARE(times.size(), 1);
        QVERIFY2(times[0] >= before && times[0] <= after,
                 qPrintable(QStringLiteral("%1.%2 = %3, local time %4").arg(table, column, times[0].toString(Qt::ISODate),
                                                                            before.toString(Qt::ISODate))));
    }
}

// Debian registers psqlODBC with its communication log on; a whole run over
// ODBC still leaves no file of this process in the temporary folder, and the
// driver settings it used lie in the data folder.
void TestSessions::odbcWritesNothingOutsideDataFolder()
{
    {
        PostgresCatalogue catalogue(PostgresCatalogue::Kind::Odbc);
        addSmallCatalogue(catalogue);
        Window w(catalogue);
        w.addSite("163", "http://www.163.com", "门户");
        w.main->DBGrid1DblClick();
        QCOMPARE(w.messages.texts(), QStringList());
    }
    QVERIFY2(filesOfThisProcess().isEmpty(), qPrintable(filesOfThisProcess().join(' ')));
    QVERIFY(QFileInfo::exists(m_home.filePath(QCoreApplication::applicationName() + "/odbc/odbcinst.ini")));
}

// A NUL inside a typed text is refused with the same message on every
// server before anything is written (ODBC used to cut the text there,
// SQLite to keep it whole).
void TestSessions::textWithNulRefused_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("field");
    for (const char* backend : {"SQLite", "QPSQL", "QODBC"})
        for (const char* field : {"Edit1", "Edit2", "Edit3", "Memo1"})
            QTest::addRow("%s %s", backend, field) << backend << field;
}

void TestSessions::textWithNulRefused()
{
    QFETCH(QString, backend);
    QFETCH(QString, field);
    std::unique_ptr<CatalogueFixture> catalogue;
    if (backend == QLatin1String("SQLite"))
        catalogue = std::make_unique<SqliteCatalogue>();
    else
        catalogue = std::make_unique<PostgresCatalogue>(PostgresCatalogue::kindOf(backend));
    addSmallCatalogue(*catalogue);
    Window w(catalogue->settings());
    QCOMPARE(w.messages.texts(), QStringList());
    const Contents before = contents(*catalogue);

    const QString withNul = QStringLiteral("A") + QChar(0) + QStringLiteral("B");
    if (field.startsWith(QLatin1String("Edit"))) {
        QMap<QString, QString> typed{{"Edit1", "163"}, {"Edit2", "http://www.163.com"}, {"Edit3", "门户"}};
        typed[field] = typed[field] + withNul;
        w.addSite(typed["Edit1"], typed["Edit2"], typed["Edit3"]);
        QVERIFY(w.child<QLineEdit>(qPrintable(field))->text().contains(QChar(0)));
    } else {
        Library library(*w.main);
        library.child<QPlainTextEdit>("Memo1")->setPlainText(withNul);
        QVERIFY(library.child<QPlainTextEdit>("Memo1")->toPlainText().contains(QChar(0)));
        library.child<QPushButton>("Button1")->click();
    }
    QCOMPARE(w.messages.texts().size(), 1);
    QVERIFY2(w.messages.texts()[0].endsWith(NulText::kRefusal), qPrintable(w.messages.texts()[0]));
    QVERIFY(contents(*catalogue) == before);
}

QTEST_MAIN(TestSessions)
#include "test_pg_sessions.moc"
