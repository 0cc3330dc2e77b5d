// Timings of velmora-admin on a loopback PostgreSQL server of its own:
//   import   100,000 new sites from CSV, then the same file again (no change)
//   stats    on a LoadInfo of 1,000,000 machines (and 200,000 list rows)
//   links    a check of 10,000 addresses spread over 100 loopback ports,
//            each answering after 100 ms, with --jobs 32
// Each figure is the wall time of the velmora-admin process, start to end.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// The server's port, parsed from the start script's output and used by every call of the admin
// tool.
int g_port = 0;

QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr, qint64* ms = nullptr)
{
    QProcess process;
    // Standard error passes straight through, while standard output is kept and returned to the
    // caller.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VELMORA_ADMIN_PASSWORD", "plumbax");
    process.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    // There is no timeout, so the recorded time spans the whole process from start to exit.
    process.waitForFinished(-1);
    if (ms)
        *ms = timer.elapsed();
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput());
}

qint64 admin(const QStringList& arguments, QString* output = nullptr)
{
    qint64 ms = 0;
    int code = 0;
    // Every call gets the catalogue connection URL ahead of its own arguments; any non-zero exit
    // stops the benchmark.
    const QString out = run(VELMORA_ADMIN_BINARY,
                            QStringList{"--catalogue", QString("postgresql://velmora_keeper@127.0.0.1:%1").arg(g_port)} + arguments, &code, &ms);
    if (code != 0)
        qFatal("velmora-admin %s failed", qPrintable(arguments.join(' ')));
    if (output)
        *output = out;
    return ms;
}

void ownerExec(const QString& statement)
{
    QSqlDatabase db = QSqlDatabase::database("owner");
    QSqlQuery q(db);
    if (!q.exec(statement))
        qFatal("%s: %s", qPrintable(statement), qPrintable(q.lastError().text()));
}

void report(const char* what, qint64 ms, const QString& detail = QString())
{
    // Only the last line of the tool's output is shown beside the figure; for example, 1234 ms
    // prints as 1.23 s.
    std::printf("%-44s %8.2f s  %s\n", what, ms / 1000.0, qPrintable(detail.trimmed().section('\n', -1)));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    // The server runs as the system user "postgres", which must reach its folder.
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther |
                                             QFile::ReadGroup | QFile::ExeGroup);
    const QString serverDir = folder.filePath("pg");
    int code = 0;
    // The script prints the port the server listens on as PORT=<n>, which is captured below.
    const QString started = run("bash", {VELMORA_PG_SCRIPT, "start", serverDir}, &code);
    const QRegularExpressionMatch port = QRegularExpression("PORT=(\\d+)").match(started);
    if (code != 0 || !port.hasMatch())
        qFatal("the PostgreSQL test server did not start");
    g_port = port.captured(1).toInt();
    {
        // The owner connection is kept under its name for ownerExec; the local handle leaves scope
        // at the end of the block.
        QSqlDatabase owner = QSqlDatabase::addDatabase("QPSQL", "owner");
        owner.setHostName("127.0.0.1");
        owner.setPort(g_port);
        owner.setDatabaseName("Net");
        owner.setUserName("velmora_admin");
        owner.setPassword("plumbax");
        if (!owner.open())
            qFatal("owner connection: %s", qPrintable(owner.lastError().text()));
    }

    // Import.
    const QString csv = folder.filePath("sites.csv");
    {
        QFile file(csv);
        file.open(QIODevice::WriteOnly);
        QByteArray text = "NetName,NetAddress,BigType,NetType\n";
        for (int i = 0; i < 100000; ++i)
            text += QString("站点%1,http://www%1.example%2.cn/,分组%3,类别%4\n").arg(i).arg(i % 97).arg(i % 20).arg(i % 10).toUtf8();
        file.write(text);
    }
    QString out;
    qint64 ms = admin({"sites", "import", csv}, &out);
    report("sites import, 100,000 new sites", ms, out);
    // The second import reads the same file, measuring a run in which every site is already
    // present.
    ms = admin({"sites", "import", csv}, &out);
    report("sites import, the same 100,000 again", ms, out);

    // Stats.
    ownerExec("insert into LoadInfo(UseID, LoadTime) select 'M' || g, localtimestamp - (g % 400) * interval '1 day' "
              "from generate_series(1, 1000000) g");
    ownerExec("insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Writetime, Remark) "
              "select 'M' || (g % 50000), '', 'x', 'www.s' || g || '.cn', 'x', localtimestamp, '不推荐' from generate_series(1, 200000) g");
    ownerExec("analyze LoadInfo");
    ownerExec("analyze UsersM");
    qint64 best = -1;
    for (int i = 0; i < 3; ++i) {
        ms = admin({"stats", "--format", "json"}, &out);
        // The fastest of the three runs is reported.
        best = best < 0 ? ms : qMin(best, ms);
    }
    report("stats, 1,000,000 machines (best of 3)", best);

    // Links.
    QProcess web;
    web.start(VELMORA_LINK_TEST_SERVER, {"--ports", "100", "--delay", "100"});
    QByteArray listening;
    // Output is read until the server prints READY, giving up when 10 seconds pass with nothing to
    // read.
    while (!listening.contains("READY\n") && web.waitForReadyRead(10000))
        listening += web.readAllStandardOutput();
    QList<int> ports;
    for (const QByteArray& line : listening.split('\n'))
        if (line.startsWith("PORT="))
            ports << line.mid(5).toInt();
    // The server must report exactly 100 ports, one per PORT= line.
    if (ports.size() != 100)
        qFatal("the loopback web server did not start");
    ownerExec("truncate Net");
    QStringList values;
    for (int i = 0; i < 10000; ++i)
        values << QString("('s%1', 'http://127.0.0.1:%2/ok?%1', 'g', 'c')").arg(i).arg(ports[i % 100]);
    ownerExec("insert into Net(NetName, NetAddress, BigType, NetType) values " + values.join(','));
    // Each of the 100 ports answers after 100 ms, so running 32 checks at once bounds the wall
    // time far below the serial total.
    ms = admin({"links", "check", "--jobs", "32", "--timeout", "10"}, &out);
    report("links check, 10,000 addresses, 100 ms each", ms, out);
    web.kill();
    web.waitForFinished();

    // The connection is closed before removeDatabase, and the server is stopped last.
    QSqlDatabase::database("owner").close();
    QSqlDatabase::removeDatabase("owner");
    run("bash", {VELMORA_PG_SCRIPT, "stop", serverDir});
    return 0;
}
