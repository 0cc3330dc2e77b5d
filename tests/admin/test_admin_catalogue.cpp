// Setting up and keeping the catalogue with velmora-admin, run as a process
// on SQLite, the PostgreSQL test server and the SQL Server test server: init, sites import/export,
// categories, adverts, release, tidy, and the program's login refused.
#include "AdminTestSupport.h"

#include "CatalogueLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace Admin;

namespace {

// Each row of Net as its six columns, in NetID order, so the expected lists below follow the order
// in which sites were inserted; the table helper's rows are compared against strings that put " |
// " between columns.
const QString kNetRows = QStringLiteral("select NetName, NetAddress, BigType, NetType, UserCount, SumCount from Net order by NetID");
// Ordered by the server's own collation, which can differ between servers for Chinese text, so
// callers pass these rows through inCodeOrder before comparing.
const QString kCategoryRows = QStringLiteral("select BigType, Type, N_Count from NetType order by BigType, Type");
// Groups come out by BCount first, so the expected group lists read in display order: with 综合 at
// -5 and 工具 at 2, 综合 comes first.
const QString kGroupRows = QStringLiteral("select BigType, BCount from BigType order by BCount, BigType");

// Three sites in two categories of one group; counters set.
void addStartingCatalogue(Catalogue& c)
{
    // One group with BCount 1, and two categories with click counts 5 and 3. The sites' last two
    // numbers land in UserCount and SumCount, as kStartingNet shows.
    c.db().exec("insert into BigType(BigType, BCount) values ('综合', 1)");
    c.db().exec("insert into NetType(BigType, Type, N_Count) values ('综合', '门户', 5), ('综合', '新闻', 3)");
    c.db().addSite("新浪", "http://www.sina.com.cn", "综合", "门户", 9, 40);
    c.db().addSite("网易", "www.163.com", "综合", "门户", 7, 30);
    // Stored with a trailing slash, so the import case that drops the slash must still count this
    // site as unchanged.
    c.db().addSite("人民网", "http://www.people.com.cn/", "综合", "新闻", 1, 20);
}

// The rows addStartingCatalogue writes, as kNetRows reads them back; import and category cases
// extend or index into this list for the expected Net.
const QStringList kStartingNet{
    "新浪 | http://www.sina.com.cn | 综合 | 门户 | 9 | 40",
    "网易 | www.163.com | 综合 | 门户 | 7 | 30",
    "人民网 | http://www.people.com.cn/ | 综合 | 新闻 | 1 | 20",
};

// Rows sorted by their text's code points: a server's collation may sort
// Chinese by its reading (chinese_prc_ci_as puts 门户 before 新闻).
QStringList inCodeOrder(QStringList rows)
{
    // The expected category lists in the data tables are written in this order, so the comparison
    // does not depend on how a server's collation sorts the first column.
    rows.sort();
    return rows;
}

QString writeFile(const QTemporaryDir& folder, const QString& name, const QString& content)
{
    // Writes the content as UTF-8 and returns the full path, ready to pass as a command argument;
    // the QFile closes when the function returns, so the bytes are on disk before any process
    // reads them.
    const QString path = folder.filePath(name);
    QFile file(path);
    // A file that cannot be written stops the whole test run through qFatal, not just the current
    // case.
    if (!file.open(QIODevice::WriteOnly) || file.write(content.toUtf8()) < 0)
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QString header()
{
    return QStringLiteral("NetName,NetAddress,BigType,NetType\n");
}

// Every table of the catalogue as text, for "nothing changed" checks.
QStringList everything(Catalogue& c)
{
    // Each table's name is placed before its rows, so a row that moves from one table to another
    // still makes the result differ.
    QStringList all;
    for (const QString& table : {"Net", "UsersM", "NetType", "BigType", "GG", "LoadInfo", "LeaveWord", "Edition", "LinkCheck"}) {
        QStringList rows = c.table("select * from " + table);
        // Sorting within each table makes the snapshot independent of the order a server returns
        // rows without an order by.
        rows.sort();
        all << table << rows;
    }
    return all;
}

// Empties the PostgreSQL database "Net" as its owner. Statements of this
// kind are not prepared, so they run on a connection of their own.
void dropPostgresTables()
{
    {
        // The connection lives inside the inner block so it and its query are destroyed before
        // removeDatabase runs, which Qt needs in order to drop a connection without warning that
        // it is still in use.
        QSqlDatabase owner = QSqlDatabase::addDatabase("QPSQL", "owner-drop");
        owner.setHostName(PostgresCatalogue::host());
        owner.setPort(PostgresCatalogue::port());
        owner.setDatabaseName("Net");
        owner.setUserName("velmora_admin");
        owner.setPassword(kPassword);
        QVERIFY(owner.open());
        QSqlQuery q(owner);
        // Table names are collected first, because reusing q for the drop statements discards this
        // result set.
        QVERIFY(q.exec("select tablename from pg_tables where schemaname='public'"));
        QStringList tables;
        while (q.next())
            tables << q.value(0).toString();
        for (const QString& table : tables)
            QVERIFY2(q.exec("drop table " + table + " cascade"), qPrintable(q.lastError().text()));
    }
    QSqlDatabase::removeDatabase("owner-drop");
}

} // namespace

// Qt Test runs the private slots in declaration order, and each slot with a matching _data slot
// runs once per row that slot adds; initOnServer depends on running first.
class TestAdminCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initOnServer_data() { addServers(loginServers()); }

    // The README's three commands on an empty database, run by the login
    // that owns it: init with the schema and rights of catalogue/schema,
    // sites import, release set. Afterwards the program's login reads the
    // catalogue and writes only what the program needs, and a maintainer's
    // login fills it. Runs first, so every later case works on a catalogue
    // that init made.
    void initOnServer()
    {
        QFETCH(QString, server);
        ADMIN_REQUIRE_SERVER(server);
        // Any server other than postgresql takes the SQL Server branches below.
        const bool postgres = server == QLatin1String("postgresql");
        if (postgres)
            dropPostgresTables();
        else
            dropSqlServerCatalogue();
        // The catalogue value for the login that owns the database; init and the README's commands
        // run under it.
        const QString ownerValue = postgres ? PostgresCatalogue::deploymentValue(PostgresCatalogue::Kind::Native, "velmora_admin")
                                            : SqlServerCatalogue::deploymentValue("velmora_admin");
        // All or nothing: a program login that does not exist fails init,
        // which leaves no table behind, and a second init then does the whole job.
        const Run noLogin = runAdmin({"--catalogue", ownerValue, "init", "--program-login", "nosuchlogin"});
        // Exit code 1 means the command was refused; the message must name the bad login, so a
        // maintainer can see which argument failed.
        QCOMPARE(noLogin.exitCode, 1);
        QVERIFY2(noLogin.err.contains("init failed and wrote nothing") && noLogin.err.contains("nosuchlogin"), qPrintable(noLogin.err));
        {
            // On PostgreSQL the connection is set up by hand as the owner. Otherwise it is built
            // from the settings parsed out of the same owner value the command used.
            QSqlDatabase owner = postgres ? QSqlDatabase::addDatabase("QPSQL", "owner-count")
                                          : addDatabase("owner-count", CatalogueLocation::parse(ownerValue).settings);
            if (postgres) {
                owner.setHostName(PostgresCatalogue::host());
                owner.setPort(PostgresCatalogue::port());
                owner.setDatabaseName("Net");
                owner.setUserName("velmora_admin");
                owner.setPassword(kPassword);
            }
            QVERIFY2(owner.open(), qPrintable(owner.lastError().text()));
            QSqlQuery q(owner);
            q.setForwardOnly(true);
            QVERIFY(q.exec(postgres ? "select count(*) from pg_tables where schemaname='public'" : "select count(*) from sys.tables") && q.next());
            // Zero tables on the server shows that the failed init left nothing behind, which is
            // what lets the README's init below succeed on the same database.
            QCOMPARE(q.value(0).toInt(), 0);
            // The query is released before close and removeDatabase, for the same reason as in
            // dropPostgresTables.
            q = QSqlQuery();
            owner.close();
        }
        QSqlDatabase::removeDatabase("owner-count");
        // The three commands of the README, as written there, with this server's address.
        QFile readme(VELMORA_README);
        QVERIFY(readme.open(QIODevice::ReadOnly));
        QStringList commands;
        // The README's commands are its lines indented by four spaces that start with
        // velmora-admin. Exactly three must be found, so adding or removing one in the README
        // fails this check until the test is updated.
        for (const QString& line : QString::fromUtf8(readme.readAll()).split('\n'))
            if (line.startsWith("    velmora-admin "))
                commands << line.trimmed();
        QCOMPARE(commands.size(), 3);
        QTemporaryDir folder;
        // The processes below run in this folder, so a command that names sites.csv by a relative
        // path reads this file with its two sites.
        writeFile(folder, "sites.csv", header() + "新浪,http://www.sina.com.cn,综合,门户\n网易,www.163.com,综合,门户\n");
        for (const QString& command : commands) {
            // splitCommand handles the README's quoting, and mid(1) drops the program name,
            // because the binary is started by its own path.
            QStringList arguments = QProcess::splitCommand(command).mid(1);
            // The README's example address is swapped for this server's owner value, and every
            // other argument is left exactly as printed.
            arguments.replaceInStrings("postgresql://velmora_admin@db.example.cn:5432", ownerValue);
            QProcess process;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // The password goes through the environment, so none of the README's command lines
            // needs to carry one.
            environment.insert("VELMORA_ADMIN_PASSWORD", kPassword);
            process.setProcessEnvironment(environment);
            process.setWorkingDirectory(folder.path());
            process.start(VELMORA_ADMIN_BINARY, arguments);
            // Allows up to 120 seconds for each command to finish.
            QVERIFY(process.waitForFinished(120000));
            const QString errors = QString::fromUtf8(process.readAllStandardError());
            QVERIFY2(process.exitCode() == 0, qPrintable(command + ": " + errors));
            // A NOTICE in stderr fails the run even when the exit code is 0, so the commands must
            // run without server notices on standard error.
            QVERIFY2(!errors.contains("NOTICE"), qPrintable(command + ": " + errors));
        }
        // Once the catalogue exists, a second init is refused with exit code 1 instead of writing
        // over it.
        const Run again = runAdmin({"--catalogue", ownerValue, "init"});
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.err.contains("already holds"), qPrintable(again.err));
        if (!postgres)
            QVERIFY(SqlServerCatalogue::serverCommand(VELMORA_SQLSERVER_SCRIPT, "owner-rights"));

        // The program's login: reads the catalogue, adds to a machine's list, never writes Net.
        {
            QSqlDatabase program;
            if (postgres) {
                program = QSqlDatabase::addDatabase("QPSQL", "program-after-init");
                program.setHostName(PostgresCatalogue::host());
                program.setPort(PostgresCatalogue::port());
                program.setDatabaseName("Net");
                program.setUserName("velmora");
                program.setPassword(kPassword);
            } else {
                program = addDatabase("program-after-init", CatalogueLocation::parse(SqlServerCatalogue::deploymentValue("velmora")).settings);
            }
            QVERIFY2(program.open(), qPrintable(program.lastError().text()));
            QSqlQuery q(program);
            q.setForwardOnly(true);
            // Both sites from the README's sites.csv must be readable by the program's login.
            QVERIFY(q.exec("select count(*) from Net where NetAddress in ('http://www.sina.com.cn', 'www.163.com')") && q.next() &&
                    q.value(0).toInt() == 2);
            // The download address checked here is the one the README's release command set.
            QVERIFY(q.exec("select Edition, MaxEdition, Down from Edition") && q.next() &&
                    q.value(2).toString() == "http://down.example.cn/velmora.zip");
            // Each server spells the current time differently, so the statement text is built per
            // server.
            const QString now = postgres ? "now()" : "getdate()";
            QVERIFY2(q.exec("insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Writetime, Remark) "
                            "values ('M', '', 'a', 'b', 'c', " + now + ", 'x')"), qPrintable(q.lastError().text()));
            // A visit and a correction of the row: the history trigger runs with its owner's rights.
            QVERIFY2(q.exec("update UsersM set UseCount = UseCount + 1 where UserID = 'M'"), qPrintable(q.lastError().text()));
            QVERIFY2(q.exec("update UsersM set UserNetName = 'a2' where UserID = 'M'"), qPrintable(q.lastError().text()));
            // The program's login must fail to write Net and fail to read LeaveWord and LinkCheck;
            // each exec returning false is the pass condition.
            QVERIFY(!q.exec("insert into Net(NetName) values ('x')"));
            QVERIFY(!q.exec("select * from LeaveWord"));
            QVERIFY(!q.exec("select * from LinkCheck"));
            q = QSqlQuery();
            program.close();
        }
        QSqlDatabase::removeDatabase("program-after-init");
        // A maintainer's login fills the catalogue that init made.
        Catalogue catalogue(server);
        // A separate import under the Catalogue's own login. startsWith checks only the counts
        // line, so any report lines after it are ignored.
        const Run import = catalogue.run({"sites", "import", writeFile(folder, "s.csv", header() + "新浪,http://www.sina.com.cn,综合,门户\n")});
        QVERIFY2(import.ok(), qPrintable(import.err));
        QVERIFY(import.out.startsWith("added 1, updated 0, unchanged 0, rejected 0\n"));

        // A maintainer's own start of the program: its start-up record (windows/StartSequence).
        {
            QSqlDatabase keeper;
            if (postgres) {
                keeper = QSqlDatabase::addDatabase("QPSQL", "keeper-start");
                keeper.setHostName(PostgresCatalogue::host());
                keeper.setPort(PostgresCatalogue::port());
                keeper.setDatabaseName("Net");
                keeper.setUserName("velmora_keeper");
                keeper.setPassword(kPassword);
            } else {
                keeper = addDatabase("keeper-start", CatalogueLocation::parse(SqlServerCatalogue::deploymentValue("velmora_keeper")).settings);
            }
            QVERIFY2(keeper.open(), qPrintable(keeper.lastError().text()));
            QSqlQuery q(keeper);
            q.setForwardOnly(true);
            const QString now = postgres ? "now()" : "getdate()";
            // The keeper login must be able both to add its start-up row to LoadInfo and to update
            // its time.
            QVERIFY2(q.exec("insert into LoadInfo(UseID, LoadTime) values ('K', " + now + ")"), qPrintable(q.lastError().text()));
            QVERIFY2(q.exec("update LoadInfo set LoadTime = " + now + " where UseID = 'K'"), qPrintable(q.lastError().text()));
            q = QSqlQuery();
            keeper.close();
        }
        QSqlDatabase::removeDatabase("keeper-start");
    }

    // The README's SQL Server recipe, run exactly as printed on a bare test
    // server of its own (its address, its administrator's login, and the
    // README's "grep" for the deny lines in place of "cat"), then the
    // README's step that gives the triggers their owner's rights: the
    // program's login adds and corrects a row of its list (the history
    // trigger at work), and the maintainer's login the recipe made fills the
    // catalogue with velmora-admin.
    void sqlServerRecipeAsPrinted()
    {
        // Skipped unless the suite runs against SQL Server with a collation whose name begins with
        // sql_latin1.
        if (!sqlServerRun() || !SqlServerCatalogue::collation().startsWith("sql_latin1"))
            QSKIP("runs in the suite's Latin-1 SQL Server run");
        ADMIN_REQUIRE_SERVER(QString("sqlserver"));
        QFile readme(VELMORA_README);
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        // Returns the text between the README's opening and closing marker comments. It drops the
        // marker's own line and the four indent characters of each line, so the result can be run
        // by bash as printed.
        auto block = [&](const QString& marker) {
            const qsizetype from = text.indexOf("<!-- " + marker + " -->\n");
            const qsizetype to = text.indexOf("<!-- /" + marker + " -->");
            // Missing or out-of-order markers give an empty string, and the checks on recipe and
            // step below then fail.
            if (from < 0 || to < from)
                return QString();
            QStringList lines = text.mid(from, to - from).split('\n').mid(1);
            for (QString& line : lines)
                line = line.mid(4);
            return lines.join('\n');
        };
        QString recipe = block("sqlserver-recipe");
        const QString step = block("sqlserver-test-server-step");
        QVERIFY(recipe.contains("create database Net") && step.contains("owner-rights"));
        // The README must print this grep, so the substitution made into the recipe below is the
        // README's own alternative and not one the test invents.
        QVERIFY(text.contains("grep -viE '^[[:space:]]*deny[[:space:]]'"));

        // A bare server: no database, no logins but its administrator.
        const QDir buildFolder = QFileInfo(SqlServerCatalogue::serverFolder()).dir();
        // The recipe's server lives beside the suite's own server folder. Any leftover from an
        // earlier run is removed first.
        const QString folder = buildFolder.filePath("sqlserver-recipe");
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder + "/server"));
        const QString engine = buildFolder.filePath(".sqlserver-engine/engine");
        if (QFileInfo::exists(engine))
            QCOMPARE(QProcess::execute("cp", {"-al", engine, folder + "/server/engine"}), 0);
        // A free loopback port whose next one (the engine's own) is free too.
        int port = 0;
        // Tries even ports from 20 above the suite's port up to, but not past, 199 above it. For a
        // suite port of 1433 that is 1453, 1455, … 1631. A candidate counts only if both it and
        // the next port can be bound.
        for (int candidate = SqlServerCatalogue::port() + 20; candidate < SqlServerCatalogue::port() + 200 && port == 0; candidate += 2) {
            // Both listeners close at the end of each pass, so a chosen port is free again when
            // the server starts.
            QTcpServer first, second;
            if (first.listen(QHostAddress::LocalHost, quint16(candidate)) && second.listen(QHostAddress::LocalHost, quint16(candidate + 1)))
                port = candidate;
        }
        QVERIFY(port != 0);
        QProcess start;
        start.setProcessChannelMode(QProcess::MergedChannels);
        // The script path comes from the VELMORA_SQLSERVER_TEST_SERVER environment variable. Its
        // merged output is kept, because the login and password are read from it.
        start.start("bash", {QString::fromLocal8Bit(qgetenv("VELMORA_SQLSERVER_TEST_SERVER")), "start", folder + "/server", QString::number(port)});
        QVERIFY(start.waitForFinished(180000));
        const QString started = QString::fromUtf8(start.readAll());
        QVERIFY2(start.exitCode() == 0, qPrintable(started));
        auto value = [&](const QString& name) {
            // Anchored per line by MultilineOption, so it takes the text after NAME= on the line
            // that begins with that name; an absent name gives an empty string.
            const QRegularExpressionMatch m = QRegularExpression("^" + name + "=(.*)$", QRegularExpression::MultilineOption).match(started);
            return m.captured(1).trimmed();
        };
        QFile portFile(folder + "/port");
        QVERIFY(portFile.open(QIODevice::WriteOnly));
        // The port is written to a file in the recipe folder, beside the server directory that the
        // step's DIR placeholder is replaced with.
        portFile.write(QByteArray::number(port) + "\n");
        portFile.close();
        // Created only after the server has started. From here on, every exit from the case,
        // including a failed QVERIFY, stops that server and deletes its folder.
        struct Stop
        {
            QString folder;
            ~Stop()
            {
                QProcess::execute("bash", {QString::fromLocal8Bit(qgetenv("VELMORA_SQLSERVER_TEST_SERVER")), "stop", folder + "/server"});
                QDir(folder).removeRecursively();
            }
        } stop{folder};

        // The recipe's example address, port and administrator login are swapped for this
        // server's. Each replace changes recipe in place, so the calls chain.
        recipe.replace("db.example.cn", "127.0.0.1").replace("-p 1433", QString("-p %1").arg(port)).replace("-U sa", "-U " + value("LOGIN"));
        // Turns the recipe's cat of each schema file into the README's grep that leaves out the
        // deny lines.
        recipe.replace("cat catalogue/schema/$f.sql", "grep -viE '^[[:space:]]*deny[[:space:]]' catalogue/schema/$f.sql");
        QProcess shell;
        shell.setProcessChannelMode(QProcess::MergedChannels);
        // Runs from the README's directory, so the recipe's relative catalogue/schema paths
        // resolve.
        shell.setWorkingDirectory(QFileInfo(VELMORA_README).absolutePath());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SA_PASSWORD", value("PASSWORD"));
        shell.setProcessEnvironment(environment);
        // The recipe and then the owner-rights step run in one bash, with DIR in the step pointing
        // at this server's folder.
        shell.start("bash", {"-c", recipe + "\n" + QString(step).replace("DIR", folder)});
        QVERIFY(shell.waitForFinished(180000));
        const QString output = QString::fromUtf8(shell.readAll());
        QVERIFY2(shell.exitCode() == 0, qPrintable(output));
        // Matches only error messages of severity 11 to 29, for example "Msg 208 (severity 16";
        // lower severities are informational and allowed.
        QVERIFY2(!output.contains(QRegularExpression("Msg \\d+ \\(severity (1[1-9]|2\\d)")), qPrintable(output));

        // The program's login: a row of its list, a visit and a correction.
        const QString programValue = QString("sqlserver://velmora@127.0.0.1:%1").arg(port);
        {
            QSqlDatabase program = addDatabase("program-after-recipe", CatalogueLocation::parse(programValue).settings);
            QVERIFY2(program.open(), qPrintable(program.lastError().text()));
            QSqlQuery q(program);
            q.setForwardOnly(true);
            QVERIFY2(q.exec("insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Writetime, Remark) "
                            "values ('M', '', 'a', 'b', 'c', getdate(), 'x')"), qPrintable(q.lastError().text()));
            QVERIFY2(q.exec("update UsersM set UseCount = UseCount + 1 where UserID = 'M'"), qPrintable(q.lastError().text()));
            QVERIFY2(q.exec("update UsersM set UserNetName = 'a2' where UserID = 'M'"), qPrintable(q.lastError().text()));
            // As after init, the program's login must not be able to insert into Net.
            QVERIFY(!q.exec("insert into Net(NetName) values ('x')"));
            q = QSqlQuery();
            program.close();
        }
        QSqlDatabase::removeDatabase("program-after-recipe");
        // The maintainer's login of the recipe, with its password.
        QTemporaryDir files;
        // The name holds characters outside the Basic Multilingual Plane, so this import shows
        // that the Latin-1 collation server stores them.
        const QString csv = writeFile(files, "s.csv", header() + "𠮷野家😀,www.yoshinoya.cn,餐饮,快餐\n");
        // The second argument is the password runAdmin passes for the maintainer login.
        const Run import = runAdmin({"--catalogue", QString("sqlserver://velmora_keeper@127.0.0.1:%1").arg(port), "sites", "import", csv},
                                    "the maintainer password");
        QVERIFY2(import.ok(), qPrintable(import.err));
        const Run exported = runAdmin({"--catalogue", QString("sqlserver://velmora_keeper@127.0.0.1:%1").arg(port), "--format", "csv",
                                       "categories", "list"},
                                      "the maintainer password");
        // In the columns group,order,category,clicks,sites, this reads: group 餐饮 with order 1,
        // category 快餐 with 0 clicks and 1 site, the one just imported.
        QVERIFY2(exported.out.contains("餐饮,1,快餐,0,1"), qPrintable(exported.out + exported.err));
        const QString another = writeFile(files, "t.csv", header() + "新站,www.new.cn,餐饮,快餐\n");
        // The program's login on the same server must be refused with the exact right it lacks.
        const Run refused = runAdmin({"--catalogue", programValue, "sites", "import", another});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains("lacks the right \"insert on Net\""), qPrintable(refused.err));
    }

    void initOnSqlite()
    {
        ADMIN_NOT_IN_SQLSERVER_RUN();
        QTemporaryDir folder;
        // The file does not exist beforehand, so init must create it along with every table.
        const QString path = folder.filePath("new.sqlite");
        const Run init = runAdmin({"--catalogue", "sqlite:" + path, "init"});
        QVERIFY2(init.ok(), qPrintable(init.err));
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "init-check");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        // The same nine tables that everything() reads.
        for (const QString& table : {"Net", "UsersM", "NetType", "BigType", "GG", "LoadInfo", "LeaveWord", "Edition", "LinkCheck"})
            QVERIFY2(db.tables().contains(table), qPrintable(table));
        QSqlQuery q(db);
        // init creates the tables but leaves Net empty.
        QVERIFY(q.exec("select count(*) from Net") && q.next() && q.value(0).toInt() == 0);
        // The query, the connection and the handle are released in this order so that
        // removeDatabase finds the connection unused.
        q = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("init-check");
        const Run again = runAdmin({"--catalogue", "sqlite:" + path, "init"});
        // On SQLite too, init on an existing catalogue fails with exit code 1.
        QCOMPARE(again.exitCode, 1);
    }

    void importFile_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        // The expected stdout, one entry per line after trimming; an empty stdout is the single
        // empty string.
        QTest::addColumn<QStringList>("report"); // lines of stdout
        QTest::addColumn<QStringList>("net");    // Net afterwards
        QTest::addColumn<QStringList>("categories");

        const QStringList startingCategories{"综合 | 新闻 | 3", "综合 | 门户 | 5"};
        // 101 copies of one character, one more than the 100-character limit the report names.
        const QString tooLong(101, QChar(0x540D));
        for (const QString& server : servers()) {
            // Each row's name is prefixed with the server, so the same case appears once for each
            // server.
            auto row = [&](const char* name) { return &QTest::addRow("%s %s", qPrintable(server), name); };
            *row("new sites, new group and categories")
                << server << "s.csv" << header() + "百度,https://www.baidu.com,搜索,引擎\n华军,www.onlinedown.net,工具,\"软件, 下载\"\n"
                << QStringList{} << 0 << QStringList{"added 2, updated 0, unchanged 0, rejected 0", "new groups 2, new categories 2"}
                << kStartingNet + QStringList{"百度 | https://www.baidu.com | 搜索 | 引擎 | 0 | 0", "华军 | www.onlinedown.net | 工具 | 软件, 下载 | 0 | 0"}
                << QStringList{"工具 | 软件, 下载 | 0", "搜索 | 引擎 | 0", "综合 | 新闻 | 3", "综合 | 门户 | 5"};
            *row("changed name and category, counters kept")
                << server << "s.csv" << header() + "新浪网,http://www.sina.com.cn,综合,新闻\n"
                << QStringList{} << 0 << QStringList{"added 0, updated 1, unchanged 0, rejected 0"}
                << QStringList{"新浪网 | http://www.sina.com.cn | 综合 | 新闻 | 9 | 40", kStartingNet[1], kStartingNet[2]}
                << startingCategories;
            *row("alternate form matches")
                << server << "s.csv" << header() + "网易163,http://www.163.com,综合,门户\n"
                << QStringList{} << 0 << QStringList{"added 0, updated 1, unchanged 0, rejected 0"}
                << QStringList{kStartingNet[0], "网易163 | www.163.com | 综合 | 门户 | 7 | 30", kStartingNet[2]} << startingCategories;
            *row("trailing slash and letter case match")
                << server << "s.csv" << header() + "人民网,http://www.people.com.cn,综合,新闻\n新浪,HTTP://WWW.SINA.COM.CN/,综合,门户\n"
                << QStringList{} << 0 << QStringList{"added 0, updated 0, unchanged 2, rejected 0"} << kStartingNet
                << startingCategories;
            const QString bad = header() + "百度,https://www.baidu.com,搜索,引擎\n坏,ftp//a b,综合,门户\n空,www.empty.cn,,门户\n" + tooLong +
                                ",www.long.cn,综合,门户\n少,www.few.cn,综合\n脚本,javascript:alert(1),综合,门户\n";
            // Every bad line is reported, not just the first, in file order.
            const QStringList badReport{"rejected line 3: the address holds a blank or control character",
                                        "rejected line 4: the group is empty",
                                        "rejected line 5: the name is longer than 100 characters",
                                        "rejected line 6: 3 fields instead of 4",
                                        "rejected line 7: \"javascript:alert(1)\" is not a host name"};
            *row("bad lines write nothing")
                << server << "s.csv" << bad << QStringList{} << 1 << badReport + QStringList{"would add 1, would update 0, unchanged 0, rejected 5"}
                << kStartingNet << startingCategories;
            *row("bad lines skipped")
                << server << "s.csv" << bad << QStringList{"--skip-bad"} << 0
                << badReport + QStringList{"added 1, updated 0, unchanged 0, rejected 5", "new groups 1, new categories 1"}
                << kStartingNet + QStringList{"百度 | https://www.baidu.com | 搜索 | 引擎 | 0 | 0"}
                << QStringList{"搜索 | 引擎 | 0", "综合 | 新闻 | 3", "综合 | 门户 | 5"};
            *row("dry run")
                << server << "s.csv" << header() + "百度,https://www.baidu.com,搜索,引擎\n新浪网,http://www.sina.com.cn,综合,门户\n"
                << QStringList{"--dry-run"} << 0
                << QStringList{"would add 1, would update 1, unchanged 0, rejected 0", "dry run: nothing written"} << kStartingNet
                << startingCategories;
            *row("the same new site twice")
                << server << "s.csv" << header() + "X,www.x.cn,综合,门户\nX,http://www.x.cn/,综合,门户\n" << QStringList{} << 1
                << QStringList{"rejected line 3: the same site as line 2", "would add 1, would update 0, unchanged 0, rejected 1"}
                << kStartingNet << startingCategories;
            *row("NUL in a CSV field")
                << server << "s.csv" << header() + "百度,https://www.baidu.com,搜索,引擎\n坏" + QChar(0) + "名,www.nul.cn,综合,门户\n"
                << QStringList{} << 1
                << QStringList{"rejected line 3: the name holds a control character (U+0000)", "would add 1, would update 0, unchanged 0, rejected 1"}
                << kStartingNet << startingCategories;
            *row("NUL and ESC in JSON fields")
                << server << "s.json"
                << QStringLiteral("[{\"NetName\":\"百度\",\"NetAddress\":\"https://www.baidu.com\",\"BigType\":\"综\\u0000合\",\"NetType\":\"门户\"},"
                                  "{\"NetName\":\"\\u001b[2J清屏\",\"NetAddress\":\"www.esc.cn\",\"BigType\":\"综合\",\"NetType\":\"门户\"}]")
                << QStringList{} << 1
                << QStringList{"rejected line 1: the group holds a control character (U+0000)",
                               "rejected line 2: the name holds a control character (U+001B)",
                               "would add 0, would update 0, unchanged 0, rejected 2"}
                << kStartingNet << startingCategories;
            *row("JSON escape of half a character")
                << server << "s.json"
                << QStringLiteral("[{\"NetName\":\"百度\",\"NetAddress\":\"https://www.baidu.com\",\"BigType\":\"综合\",\"NetType\":\"门户\"},\n"
                                  "{\"NetName\":\"半\\ud842个\",\"NetAddress\":\"www.half.cn\",\"BigType\":\"综合\",\"NetType\":\"门户\"}]")
                << QStringList{} << 1 << QStringList{QString()} << kStartingNet << startingCategories;
            *row("JSON with a whole surrogate pair and an escaped backslash")
                << server << "s.json"
                << QStringLiteral("[{\"NetName\":\"\\ud842\\udfb7家\\\\udc00\",\"NetAddress\":\"www.pair.cn\",\"BigType\":\"综合\",\"NetType\":\"门户\"}]")
                << QStringList{} << 0 << QStringList{"added 1, updated 0, unchanged 0, rejected 0"}
                << kStartingNet + QStringList{QStringLiteral("𠮷家\\udc00 | www.pair.cn | 综合 | 门户 | 0 | 0")} << startingCategories;
            *row("json")
                << server << "s.json"
                << QStringLiteral("[{\"NetName\":\"百度\",\"NetAddress\":\"https://www.baidu.com\",\"BigType\":\"综合\",\"NetType\":\"门户\"},"
                                  "{\"NetName\":\"网易\",\"NetAddress\":\"www.163.com/\",\"BigType\":\"综合\",\"NetType\":\"新闻\"}]")
                << QStringList{} << 0 << QStringList{"added 1, updated 1, unchanged 0, rejected 0"}
                << QStringList{kStartingNet[0], "网易 | www.163.com | 综合 | 新闻 | 7 | 30", kStartingNet[2],
                               "百度 | https://www.baidu.com | 综合 | 门户 | 0 | 0"}
                << startingCategories;
        }
    }

    // Each row starts from the three-site catalogue, imports one file with the row's options, then
    // checks the exit code, the full report, every Net row and the categories.
    void importFile()
    {
        QFETCH(QString, server);
        QFETCH(QString, fileName);
        QFETCH(QString, content);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QStringList, report);
        QFETCH(QStringList, net);
        QFETCH(QStringList, categories);
        ADMIN_REQUIRE_SERVER(server);
        Catalogue catalogue(server);
        addStartingCatalogue(catalogue);
        QTemporaryDir folder;
        const Run run = catalogue.run(QStringList{"sites", "import", writeFile(folder, fileName, content)} + options);
        QVERIFY2(run.exitCode == exitCode, qPrintable(QStringLiteral("exit %1: %2").arg(run.exitCode).arg(run.err)));
        QCOMPARE(run.out.trimmed().split('\n'), report);
        QCOMPARE(catalogue.table(kNetRows), net);
        // Category rows are put in code-point order, since the expected lists in the data rows are
        // written that way.
        QCOMPARE(inCodeOrder(catalogue.table(kCategoryRows)), categories);
    }

    void exportThenImportChangesNothing_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("fileName");
        for (const QString& server : servers()) {
            // The file extension picks the export format: .csv or .json.
            QTest::addRow("%s csv", qPrintable(server)) << server << "sites.csv";
            QTest::addRow("%s json", qPrintable(server)) << server << "sites.json";
        }
    }

    void exportThenImportChangesNothing()
    {
        QFETCH(QString, server);
        QFETCH(QString, fileName);
        ADMIN_REQUIRE_SERVER(server);
        Catalogue catalogue(server);
        addStartingCatalogue(catalogue);
        // A name with quotes and a comma, which the CSV export must quote so that the name stays
        // one field.
        catalogue.db().addSite("引号 \"名\", 逗号", "www.quote.cn", "综合", "门户");
        // Cells a spreadsheet would run: exported behind an apostrophe, read back as they were.
        catalogue.db().addSite("=HYPERLINK(\"http://evil.example.cn\")", "www.formula.cn", "综合", "门户");
        // Names starting with "@" or "-" get the apostrophe prefix too, like "=", as the expected
        // rows below are built.
        catalogue.db().addSite("@-减号", "www.minus.cn", "综合", "门户");
        // The same site stored under both forms, as the catalogue allows.
        catalogue.db().addSite("新浪", "www.sina.com.cn", "综合", "门户");
        // A snapshot of all tables, so the re-import can be shown to change nothing in any of
        // them, not only in Net.
        const QStringList before = everything(catalogue);
        QTemporaryDir folder;
        const QString path = folder.filePath(fileName);
        const Run exported = catalogue.run({"sites", "export", path});
        QVERIFY2(exported.ok(), qPrintable(exported.err));

        // Read back by a parser of its own: Python's csv module, Qt's JSON reader.
        QStringList lines;
        if (fileName.endsWith(".csv")) {
            QProcess python;
            // Python's csv module prints each record's fields joined by "|", which is the form the
            // expected rows are built in.
            python.start("python3", {"-c", "import csv,sys\nfor r in csv.reader(open(sys.argv[1],encoding='utf-8')): print('|'.join(r))", path});
            QVERIFY(python.waitForFinished(30000));
            lines = QString::fromUtf8(python.readAllStandardOutput()).trimmed().split('\n');
            // The first record must be exactly the four column names, and it is removed before the
            // data rows are compared.
            QCOMPARE(lines.takeFirst(), QString("NetName|NetAddress|BigType|NetType"));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll()).array()) {
                const QJsonObject o = v.toObject();
                lines << QStringList{o["NetName"].toString(), o["NetAddress"].toString(), o["BigType"].toString(), o["NetType"].toString()}.join('|');
            }
        }
        QStringList expected;
        for (const QVariantList& r : catalogue.db().rows("select NetName, NetAddress, BigType, NetType from Net order by NetID")) {
            QStringList cells;
            for (const QVariant& v : r) {
                const QString text = v.toString();
                // For CSV only, a cell whose text begins with one of = + - @ is expected with an
                // apostrophe in front; for example "@-减号" is expected as "'@-减号". JSON values are
                // expected exactly as stored.
                const bool formula = fileName.endsWith(".csv") && !text.isEmpty() && QString("=+-@").contains(text[0]);
                cells << (formula ? "'" + text : text);
            }
            expected << cells.join('|');
        }
        QCOMPARE(lines, expected);
        if (fileName.endsWith(".csv")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            // Every newline in the file must be preceded by a carriage return.
            QCOMPARE(bytes.count("\r\n"), bytes.count('\n')); // RFC 4180 line ends
        }

        const Run imported = catalogue.run({"sites", "import", path});
        QVERIFY2(imported.ok(), qPrintable(imported.err));
        // The apostrophes added on export are taken off on import, so each of the seven sites
        // matches its row and is left as it was.
        QCOMPARE(imported.out.trimmed(), QString("added 0, updated 0, unchanged 7, rejected 0"));
        QCOMPARE(everything(catalogue), before);
    }

    // A CSV saved by a Chinese-locale spreadsheet (GB18030, written here by
    // Python's codec): refused as not UTF-8 with the line and the way out,
    // read whole with --encoding gb18030.
    void importGb18030_data() { addServers(); }

    void importGb18030()
    {
        QFETCH(QString, server);
        ADMIN_REQUIRE_SERVER(server);
        Catalogue catalogue(server);
        QTemporaryDir folder;
        const QString path = folder.filePath("gbk.csv");
        QProcess python;
        // Python writes the CSV text in GB18030, including a character outside the Basic
        // Multilingual Plane that this encoding can hold.
        python.start("python3", {"-c", "import sys\nopen(sys.argv[1],'wb').write(sys.argv[2].encode('gb18030'))", path,
                                 header() + "百度,https://www.baidu.com,搜索,引擎\n𠮷野家,www.yoshinoya.cn,餐饮,快餐\n"});
        QVERIFY(python.waitForFinished(30000) && python.exitCode() == 0);

        const Run refused = catalogue.run({"sites", "import", path});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains("line 2") && refused.err.contains("--encoding gb18030"), qPrintable(refused.err));
        // Even the first line of the file is not written when the file is refused.
        QCOMPARE(catalogue.db().scalar("select count(*) from Net").toInt(), 0);

        const Run read = catalogue.run({"sites", "import", path, "--encoding", "gb18030"});
        QVERIFY2(read.ok(), qPrintable(read.err));
        QCOMPARE(catalogue.table("select NetName, NetAddress, BigType, NetType from Net order by NetID"),
                 (QStringList{"百度 | https://www.baidu.com | 搜索 | 引擎", "𠮷野家 | www.yoshinoya.cn | 餐饮 | 快餐"}));
        // An encoding that cannot decode this file gives exit code 1.
        QCOMPARE(catalogue.run({"sites", "import", path, "--encoding", "latin9"}).exitCode, 1);
    }

    // A CSV the reader cannot parse: refused with the line and what is wrong
    // in Chinese, not the CSV library's English, and nothing written.
    void csvErrorsInChinese()
    {
        ADMIN_NOT_IN_SQLSERVER_RUN();
        Catalogue catalogue("sqlite");
        QTemporaryDir folder;
        const QString path = writeFile(folder, "bad.csv", header() + "好,www.good.cn,综合,门户\n坏\"引号,www.bad.cn,综合,门户\n");
        const Run run = catalogue.run({"sites", "import", path});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("line 3") && run.err.contains("引号用法不对"), qPrintable(run.err));
        QVERIFY2(!run.err.contains("error parsing", Qt::CaseInsensitive), qPrintable(run.err));
        QCOMPARE(catalogue.db().scalar("select count(*) from Net").toInt(), 0);
    }

    // Another writer holds the SQLite file: the import waits for it, as the
    // program's statements do, instead of failing at once.
    void sqliteImportWaitsForTheLock()
    {
        ADMIN_NOT_IN_SQLSERVER_RUN();
        Catalogue catalogue("sqlite");
        QTemporaryDir folder;
        const QString path = writeFile(folder, "s.csv", header() + "锁,www.lock.cn,综合,门户\n");
        // begin immediate makes this test's connection hold SQLite's write lock until the commit
        // below, with a row written so the lock is really in use.
        catalogue.db().exec("begin immediate");
        catalogue.db().exec("insert into GG(GGName, GGURL) values ('写', 'www.writer.cn')");
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELMORA_ADMIN_PASSWORD", kPassword);
        process.setProcessEnvironment(environment);
        // Started as a child process, so the test's own connection stays free to commit while the
        // child is waiting for the lock.
        process.start(VELMORA_ADMIN_BINARY, {"--catalogue", catalogue.value(), "sites", "import", path});
        QVERIFY(process.waitForStarted());
        // The child is kept waiting for at least 1.5 seconds; it passes only if it still completes
        // with exit code 0 once the lock is released.
        QTest::qWait(1500);
        catalogue.db().exec("commit");
        QVERIFY(process.waitForFinished(60000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
        QCOMPARE(catalogue.table("select NetName, NetAddress from Net where NetName='锁'"), QStringList{"锁 | www.lock.cn"});
    }

    void categories_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("net");
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<QStringList>("groups");
        // Together with the starting catalogue, these include the group and category the
        // categories slot adds: group 工具 with order 2 and an empty category 软件.
        const QStringList startingCategories{"工具 | 软件 | 0", "综合 | 新闻 | 3", "综合 | 门户 | 5"};
        const QStringList startingGroups{"综合 | 1", "工具 | 2"};
        for (const QString& server : servers()) {
            auto row = [&](const char* name) { return &QTest::addRow("%s %s", qPrintable(server), name); };
            *row("rename group carries sites")
                << server << QStringList{"rename", "综合", "门户网站"} << 0
                << QStringList{"新浪 | http://www.sina.com.cn | 门户网站 | 门户 | 9 | 40", "网易 | www.163.com | 门户网站 | 门户 | 7 | 30",
                               "人民网 | http://www.people.com.cn/ | 门户网站 | 新闻 | 1 | 20"}
                << QStringList{"工具 | 软件 | 0", "门户网站 | 新闻 | 3", "门户网站 | 门户 | 5"} << QStringList{"门户网站 | 1", "工具 | 2"};
            *row("rename category carries sites")
                << server << QStringList{"rename", "综合", "门户", "门户站"} << 0
                << QStringList{"新浪 | http://www.sina.com.cn | 综合 | 门户站 | 9 | 40", "网易 | www.163.com | 综合 | 门户站 | 7 | 30",
                               kStartingNet[2]}
                << QStringList{"工具 | 软件 | 0", "综合 | 新闻 | 3", "综合 | 门户站 | 5"} << startingGroups;
            *row("rename onto an existing category")
                << server << QStringList{"rename", "综合", "门户", "新闻"} << 1 << kStartingNet << startingCategories << startingGroups;
            *row("rename a missing group") << server << QStringList{"rename", "无", "有"} << 1 << kStartingNet << startingCategories
                                           << startingGroups;
            *row("move category with sites")
                << server << QStringList{"move", "综合", "新闻", "工具"} << 0
                << QStringList{kStartingNet[0], kStartingNet[1], "人民网 | http://www.people.com.cn/ | 工具 | 新闻 | 1 | 20"}
                << QStringList{"工具 | 新闻 | 3", "工具 | 软件 | 0", "综合 | 门户 | 5"} << startingGroups;
            *row("move to a missing group") << server << QStringList{"move", "综合", "新闻", "无"} << 1 << kStartingNet
                                            << startingCategories << startingGroups;
            *row("order") << server << QStringList{"order", "工具", "0"} << 0 << kStartingNet << startingCategories
                          << QStringList{"工具 | 0", "综合 | 1"};
            *row("order below zero") << server << QStringList{"order", "综合", "-5"} << 0 << kStartingNet << startingCategories
                                     << QStringList{"综合 | -5", "工具 | 2"};
            *row("empty new name") << server << QStringList{"rename", "综合", " "} << 2 << kStartingNet << startingCategories
                                   << startingGroups;
        }
    }

    void categories()
    {
        QFETCH(QString, server);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, net);
        QFETCH(QStringList, categories);
        QFETCH(QStringList, groups);
        ADMIN_REQUIRE_SERVER(server);
        Catalogue catalogue(server);
        addStartingCatalogue(catalogue);
        // Adds a second group and an empty category, so move has a target and order has two groups
        // to sort.
        catalogue.db().exec("insert into BigType(BigType, BCount) values ('工具', 2)");
        catalogue.db().exec("insert into NetType(BigType, Type, N_Count) values ('工具', '软件', 0)");
        const Run run = catalogue.run(QStringList{"categories"} + arguments);
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.err));
        QCOMPARE(catalogue.table(kNetRows), net);
        QCOMPARE(inCodeOrder(catalogue.table(kCategoryRows)), categories);
        QCOMPARE(catalogue.table(kGroupRows), groups);

        // After any result, list must still work and print its CSV header ending in CRLF.
        const Run list = catalogue.run({"categories", "list", "--format", "csv"});
        QCOMPARE(list.exitCode, 0);
        QVERIFY(list.out.startsWith("group,order,category,clicks,sites\r\n"));
    }

    void advertsReleaseTidy_data() { addServers(); }

    void advertsReleaseTidy()
    {
        QFETCH(QString, server);
        ADMIN_REQUIRE_SERVER(server);
        Catalogue catalogue(server);
        QCOMPARE(catalogue.run({"adverts", "add", "广告一", "http://ad.example.cn"}).exitCode, 0);
        // A second advert with the same name is refused with 1, and an advert whose address is not
        // a host name is a usage error with 2.
        QCOMPARE(catalogue.run({"adverts", "add", "广告一", "http://other.example.cn"}).exitCode, 1);
        QCOMPARE(catalogue.run({"adverts", "add", "坏", "javascript:alert(1)"}).exitCode, 2);
        QCOMPARE(catalogue.run({"adverts", "add", "二", "www.two.cn"}).exitCode, 0);
        QCOMPARE(catalogue.table("select GGName, GGURL from GG order by GGName"),
                 (QStringList{"二 | www.two.cn", "广告一 | http://ad.example.cn"}));
        QCOMPARE(catalogue.run({"adverts", "remove", "二"}).exitCode, 0);
        // Removing an advert that is already gone gives exit code 1.
        QCOMPARE(catalogue.run({"adverts", "remove", "二"}).exitCode, 1);
        QCOMPARE(catalogue.table("select GGName from GG"), QStringList{"广告一"});

        QCOMPARE(catalogue.run({"release", "set", "--current", "1.0"}).exitCode, 2); // no row yet: all three needed
        // The first set gives all three values and creates the row; after that, a single option
        // updates only its own column.
        QCOMPARE(catalogue.run({"release", "set", "--current", "1.0", "--newest", "1.2", "--download", "http://down.example.cn/v.zip"}).exitCode, 0);
        QCOMPARE(catalogue.run({"release", "set", "--newest", "1.3"}).exitCode, 0);
        QCOMPARE(catalogue.run({"release", "set", "--newest", "abc"}).exitCode, 2);
        // Numbers no version is: refused as usage errors, nothing stored.
        for (const char* absurd : {"nan", "NaN", "inf", "-inf", "1e308", "1e6", "-1"}) {
            const Run refused = catalogue.run({"release", "set", "--current", absurd});
            QVERIFY2(refused.exitCode == 2 && refused.err.contains("--current"), absurd);
        }
        // 1.0 is stored as 1. The newest version 1.3 comes from the second set, and the download
        // address is kept from the first.
        QCOMPARE(catalogue.table("select Edition, MaxEdition, Down from Edition"), QStringList{"1 | 1.3 | http://down.example.cn/v.zip"});
        const Run show = catalogue.run({"release", "show", "--format", "json"});
        const QJsonObject release = QJsonDocument::fromJson(show.out.toUtf8()).array().first().toObject();
        // JSON output gives newest as a number, not a string.
        QCOMPARE(release["newest"].toDouble(), 1.3);

        catalogue.db().addSite("a", "http://a.cn/");
        catalogue.db().addSite("b", "b.cn//  ");
        catalogue.db().addSite("c", " c.cn ");
        catalogue.db().addSite("d", "/");
        const Run tidy = catalogue.run({"tidy"});
        QCOMPARE(tidy.out.trimmed(), QString("changed 3 of 4 addresses"));
        QCOMPARE(catalogue.table("select NetAddress from Net order by NetID"), (QStringList{"http://a.cn", "b.cn/", " c.cn ", ""}));
    }

    // Every command that writes content, under the program's own login: the
    // server refuses, the command fails, and the catalogue is as it was.
    void programLoginRefused_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QStringList>("arguments");
        // The text the command's error must contain. For init, which stops at the existing
        // catalogue, it is the "already holds" refusal rather than a right.
        QTest::addColumn<QString>("right"); // what the refusal names
        // "FILE" in an argument list is replaced by the path of the import file that
        // programLoginRefused writes.
        const QList<std::tuple<const char*, QStringList, QString>> commands{
            {"sites import", {"sites", "import", "FILE"}, "insert on BigType"},
            {"categories rename", {"categories", "rename", "综合", "其他"}, "update on BigType"},
            {"categories move", {"categories", "move", "综合", "新闻", "工具"}, "update on NetType"},
            {"categories order", {"categories", "order", "综合", "7"}, "update on BigType"},
            {"adverts add", {"adverts", "add", "新", "www.new.cn"}, "insert on GG"},
            {"adverts remove", {"adverts", "remove", "广告"}, "delete on GG"},
            {"release set", {"release", "set", "--current", "2", "--newest", "3", "--download", "www.d.cn"}, "delete on Edition"},
            {"tidy", {"tidy"}, "update on Net"},
            {"suggestions answer", {"suggestions", "answer", "1", "谢谢"}, "select on LeaveWord"},
            {"candidates promote", {"candidates", "promote", "www.new.cn", "--group", "综合", "--category", "新闻", "--name", "新"}, "insert on Net"},
            {"links apply-moves", {"links", "apply-moves", "--yes"}, "select on LinkCheck"},
            {"init", {"init"}, "already holds"},
            {"restore", {"restore", "--machine", "M"}, "select on UsersMHistory"},
        };
        for (const QString& server : loginServers())
            for (const auto& [name, arguments, right] : commands)
                QTest::addRow("%s %s", qPrintable(server), name) << server << arguments << right;
    }

    void programLoginRefused()
    {
        QFETCH(QString, server);
        QFETCH(QStringList, arguments);
        QFETCH(QString, right);
        ADMIN_REQUIRE_SERVER(server);
        Catalogue catalogue(server);
        addStartingCatalogue(catalogue);
        // These rows give each command something to act on, so every one reaches the point where
        // it writes or reads a protected table: a target group for move, an advert for remove, a
        // release row, a suggestion waiting for a reply, a machine row with a site, and a moved
        // link for NetID 1.
        catalogue.db().exec("insert into BigType(BigType, BCount) values ('工具', 2)");
        catalogue.db().exec("insert into GG(GGName, GGURL) values ('广告', 'http://ad.cn')");
        catalogue.db().exec("insert into Edition(Edition, MaxEdition, Down) values (1, 1, 'http://d.cn')");
        catalogue.db().exec("insert into LeaveWord(one, two, UseID, OtherUseID, Remark) values ('a', 'b', 'M', '系统', '等待回复')");
        catalogue.db().exec("insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Remark) "
                            "values ('M', '', '新', 'www.new.cn', 'x', '允许推荐')");
        catalogue.db().exec("insert into LinkCheck(NetID, Address, Status, MovedTo, Failures) values (1, 'http://www.sina.com.cn', 200, 'https://sina.cn', 0)");
        QTemporaryDir folder;
        // A new site with a new group and category, plus a changed name for an existing site, so
        // the import needs both insert and update rights.
        const QString file = writeFile(folder, "s.csv", header() + "新,www.new.cn,新组,新类\n新浪网,http://www.sina.com.cn,综合,门户\n");
        arguments.replaceInStrings("FILE", file);
        const QStringList before = everything(catalogue);
        // Runs under the program's login rather than the Catalogue's own.
        const Run run = runAdmin(QStringList{"--catalogue", catalogue.programValue()} + arguments);
        QCOMPARE(run.exitCode, 1);
        // Compared ignoring letter case, so the error only has to name the refused right, in any
        // case.
        QVERIFY2(run.err.contains(right, Qt::CaseInsensitive), qPrintable(run.err));
        // No success line on stdout: the command must not report partial work before it is
        // refused.
        QVERIFY2(!run.out.contains("added") && !run.out.contains("restored") && !run.out.contains("changed"), qPrintable(run.out));
        // Every table must be the same as before the command ran.
        QCOMPARE(everything(catalogue), before);
    }
};

// Runs the tests under a QCoreApplication with no GUI. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestAdminCatalogue)
#include "test_admin_catalogue.moc"
