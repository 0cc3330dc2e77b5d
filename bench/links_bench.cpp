// Peak memory and wall time of "velmora-admin links check" against loopback
// servers that never stop sending:
//   endless      eight GETs at once, each a 200 whose body never ends
//   endlesshead  the same, the body sent to HEAD as well
//   endless301   eight 301 answers at once, each with a body that never ends
//   drip         eight header lines at once that never end, a byte every 500 ms
//   dripbody     eight bodies at once that never end, a byte every 500 ms
// on an SQLite catalogue of its own, with --jobs 8 --per-host 8 --timeout 5.
// Each round is stopped after 60 s if it has not ended by itself, or at once
// when the process holds more than 3 GB.
//
//   velmora_links_bench [VELMORA_ADMIN_BINARY]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kRoundLimitMs = 60000;
constexpr long kMemoryLimitKb = 3L * 1024 * 1024;

long residentKb(pid_t pid)
{
    FILE* status = std::fopen(qPrintable(QStringLiteral("/proc/%1/status").arg(pid)), "r");
    if (!status)
        return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1)
            break;
    std::fclose(status);
    return kb;
}

struct Outcome
{
    int exitCode = -1;
    bool stopped = false;
    bool tooLarge = false;
    qint64 ms = 0;
    long peakKb = 0;
};

Outcome runMeasured(const QString& program, const QStringList& arguments)
{
    std::vector<QByteArray> storage{program.toLocal8Bit()};
    for (const QString& a : arguments)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("VELMORA_ADMIN_PASSWORD", "plumbax", 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Outcome outcome;
    int status = 0;
    struct rusage usage = {};
    for (;;) {
        const pid_t done = ::wait4(child, &status, WNOHANG, &usage);
        if (done == child)
            break;
        if (!outcome.stopped && (timer.elapsed() > kRoundLimitMs || residentKb(child) > kMemoryLimitKb)) {
            outcome.tooLarge = timer.elapsed() <= kRoundLimitMs;
            ::kill(child, SIGKILL);
            outcome.stopped = true;
        }
        QThread::msleep(20);
    }
    outcome.ms = timer.elapsed();
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.peakKb = usage.ru_maxrss;
    return outcome;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString admin = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(VELMORA_ADMIN_BINARY);
    QTemporaryDir folder;
    QProcess web;
    web.start(QStringLiteral(VELMORA_LINK_TEST_SERVER), {QStringLiteral("--ports"), QStringLiteral("1")});
    QByteArray started;
    while (!started.contains("READY\n") && web.waitForReadyRead(10000))
        started += web.readAllStandardOutput();
    const int port = started.mid(started.indexOf("PORT=") + 5).split('\n').value(0).toInt();
    if (port == 0)
        qFatal("the loopback server did not start");

    std::printf("%-12s %10s %12s  %s\n", "round", "wall", "peak RSS", "end");
    std::printf("(%s)\n", qPrintable(admin));
    for (const char* path : {"/endless", "/endlesshead", "/endless301", "/drip", "/dripbody"}) {
        const QString file = folder.filePath(QStringLiteral("%1.sqlite").arg(QString::fromLatin1(path + 1)));
        const QString catalogue = QStringLiteral("sqlite:") + file;
        QProcess init;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELMORA_ADMIN_PASSWORD"), QStringLiteral("plumbax"));
        init.setProcessEnvironment(environment);
        init.start(admin, {QStringLiteral("--catalogue"), catalogue, QStringLiteral("init")});
        if (!init.waitForFinished(60000) || init.exitCode() != 0)
            qFatal("init failed: %s", init.readAllStandardError().constData());
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
            db.setDatabaseName(file);
            if (!db.open())
                qFatal("%s", qPrintable(db.lastError().text()));
            for (int i = 0; i < 8; ++i) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("insert into Net(NetName, NetAddress, BigType, NetType, UserCount, SumCount) values(?, ?, '', '', 0, 0)"));
                q.addBindValue(QStringLiteral("site %1").arg(i));
                q.addBindValue(QStringLiteral("http://127.0.0.1:%1%2?%3").arg(port).arg(QString::fromLatin1(path)).arg(i));
                if (!q.exec())
                    qFatal("%s", qPrintable(q.lastError().text()));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fill"));
        const Outcome outcome = runMeasured(admin, {QStringLiteral("--catalogue"), catalogue, QStringLiteral("links"), QStringLiteral("check"),
                                                    QStringLiteral("--jobs"), QStringLiteral("8"), QStringLiteral("--per-host"),
                                                    QStringLiteral("8"), QStringLiteral("--timeout"), QStringLiteral("5")});
        std::printf("%-12s %8.2f s %9.1f MB  %s\n", path + 1, outcome.ms / 1000.0, outcome.peakKb / 1024.0,
                    outcome.tooLarge  ? "stopped at 3 GB"
                    : outcome.stopped ? "stopped after 60 s"
                                      : qPrintable(QStringLiteral("exit %1").arg(outcome.exitCode)));
        std::fflush(stdout);
    }
    web.kill();
    web.waitForFinished();
    return 0;
}
