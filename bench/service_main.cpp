// velmora_service_bench: the program through the catalogue service against
// the program straight on PostgreSQL, both behind a proxy that adds a
// network's latency (--delay-ms each way; 25 makes a round trip of 50 ms).
// Cases, each with a fresh connection: the start (main window made and
// shown), a visit from the machine's list, a category click in the library,
// and the import of a browser export. Prints the median of each, and for the
// service the requests and bytes of a start.
//
//   velmora_service_bench [--delay-ms 25] [--runs 3] [--bookmarks 2000]
#include "BenchServers.h"
#include "BookmarkImport.h"
#include "CatalogueLocation.h"
#include "DelayingProxy.h"
#include "Dialect.h"
#include "ImportFixture.h"
#include "MachineIdentity.h"
#include "MessageBoxes.h"
#include "ShellLaunch.h"
#include "TADOConnection.h"
#include "ScopedDatabase.h"
#include "TADOQuery.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <map>

namespace {

// One static stream on stdout, so every report and failure message goes through the same buffer;
// Qt::endl flushes it.
QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

// Prints the reason and ends the whole program with status 1; main also uses it for message boxes,
// so any dialog ends the run.
[[noreturn]] void fail(const QString& what)
{
    out() << what << Qt::endl;
    std::exit(1);
}

// Opens one named connection with the owner's settings and runs the statements in order, stopping
// the program at the first that fails, with that statement in the message.
void ownerExec(const ConnectionSettings& owner, const QStringList& statements)
{
    ScopedDatabase database(QStringLiteral("bench-library"), owner);
    if (!database.open())
        fail(database.errorText());
    QSqlQuery q(database.database());
    for (const QString& statement : statements) {
        if (!q.exec(statement))
            fail(statement + QStringLiteral(": ") + q.lastError().text());
    }
}

// A library of one group with a category of 1,000 sites, adverts, a version
// record, and ten sites in this machine's list.
void fillLibrary(const ConnectionSettings& owner, const QString& machine)
{
    // The deletes come first so the library starts empty on each fill. generate_series makes names
    // '网站 1' to '网站 1000', with UserCount g % 50 and SumCount g % 70; for g = 123 that is 23 and
    // 53.
    QStringList statements{QStringLiteral("delete from UsersM"), QStringLiteral("delete from Net"),
                           QStringLiteral("delete from NetType"), QStringLiteral("delete from BigType"),
                           QStringLiteral("delete from GG"), QStringLiteral("delete from LoadInfo"),
                           QStringLiteral("insert into BigType(BigType, BCount) values ('综合', 1)"),
                           QStringLiteral("insert into NetType(BigType, Type, N_Count) values ('综合', '门户', 0)"),
                           QStringLiteral("insert into Net(NetName, NetAddress, BigType, NetType, UserCount, SumCount) "
                                          "select '网站 ' || g, 'www.site' || g || '.example.cn', '综合', '门户', g % 50, g % 70 "
                                          "from generate_series(1, 1000) g")};
    for (int i = 1; i <= 5; ++i)
        statements << QStringLiteral("insert into GG(GGName, GGURL) values ('广告%1', 'www.ad%1.example.cn')").arg(i);
    // These ten rows name sites 1 to 10 of the Net rows by name and address; UseCount is 20 - i,
    // so 19 for site 1 down to 10 for site 10.
    for (int i = 1; i <= 10; ++i)
        statements << QStringLiteral("insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Writetime, Remark, UseCount) "
                                     "values ('%1', '', '网站 %2', 'www.site%2.example.cn', '门户', now(), '软件网址库', %3)")
                          .arg(machine)
                          .arg(i)
                          .arg(20 - i);
    ownerExec(owner, statements);
}

// Port 0 lets the system choose a free loopback port; the probe closes when it goes out of scope,
// so the port is only known free at that moment.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Tries to connect for up to 30 s, each attempt waiting at most 500 ms, then 50 ms between
// attempts; the program fails if the port never answers.
void waitForPort(int port)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (socket.waitForConnected(500))
            return;
        QThread::msleep(50);
    }
    fail(QStringLiteral("nothing listens on port %1").arg(port));
}

// Takes the list by value so sorting leaves the caller's list alone; with an even count it picks
// the upper middle value (four values give index 2); an empty list gives -1.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

// One way to reach the catalogue; settings is called once per case, so each case gets a fresh
// connection.
struct Path
{
    QString name;
    std::function<ConnectionSettings()> settings; // a fresh connection's settings
};

// Times the main window's construction, show and one pass of pending events. Traffic is copied
// only when the window's connection goes through the service, so the direct path leaves it
// untouched.
double timeStart(const ConnectionSettings& settings, ServiceSession::Traffic* traffic)
{
    QElapsedTimer clock;
    clock.start();
    TFMain window(settings);
    window.show();
    QCoreApplication::processEvents();
    const double ms = clock.nsecsElapsed() / 1e6;
    if (traffic && window.connection().service())
        *traffic = window.connection().service()->traffic();
    return ms;
}

// The window is built and shown before the clock starts; only the double click on the first row of
// the machine's list is timed.
double timeVisit(const ConnectionSettings& settings)
{
    TFMain window(settings);
    window.show();
    QCoreApplication::processEvents();
    auto* grid = window.findChild<QTableView*>(QStringLiteral("DBGrid1"));
    if (!grid || grid->model()->rowCount() == 0)
        fail(QStringLiteral("the machine's list is empty"));
    grid->setCurrentIndex(grid->model()->index(0, 0));
    QElapsedTimer clock;
    clock.start();
    window.DBGrid1DblClick();
    return clock.nsecsElapsed() / 1e6;
}

// Opens its own connection with the dialect installed, shows the library, selects the first
// category under the first group, and times only the click handler.
double timeCategoryClick(const ConnectionSettings& settings)
{
    TADOConnection connection(settings);
    installDialect(connection);
    connection.open();
    TFKorvath library(connection);
    library.FormShow();
    auto* tree = library.findChild<QTreeWidget*>(QStringLiteral("TreeView1"));
    if (!tree || tree->topLevelItemCount() == 0 || tree->topLevelItem(0)->childCount() == 0)
        fail(QStringLiteral("the library has no category"));
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    QElapsedTimer clock;
    clock.start();
    library.TreeView1Click();
    return clock.nsecsElapsed() / 1e6;
}

// Times reading the export into a preview plus writing the plan; a count of written rows other
// than expected ends the program.
double timeImport(const ConnectionSettings& settings, const QString& file, const QString& machine, int expected)
{
    TADOConnection connection(settings);
    installDialect(connection);
    connection.open();
    BookmarkImportDialog dialog(connection, machine, {});
    QElapsedTimer clock;
    clock.start();
    if (!dialog.previewFile(file))
        fail(QStringLiteral("the export could not be read"));
    const int written = dialog.importPlan();
    if (written != expected)
        fail(QStringLiteral("the import wrote %1 of %2").arg(written).arg(expected));
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is made, so windows can be shown without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser options;
    options.addOption({QStringLiteral("delay-ms"), QStringLiteral("latency added each way"), QStringLiteral("ms"), QStringLiteral("25")});
    options.addOption({QStringLiteral("runs"), QStringLiteral("timed runs per case"), QStringLiteral("n"), QStringLiteral("3")});
    options.addOption({QStringLiteral("bookmarks"), QStringLiteral("bookmarks in the import"), QStringLiteral("n"), QStringLiteral("2000")});
    // Values that are not numbers give 0 through toInt; a runs of 0 times nothing and its medians
    // print as -1.
    options.process(app);
    const int delayMs = options.value(QStringLiteral("delay-ms")).toInt();
    const int runs = options.value(QStringLiteral("runs")).toInt();
    const int bookmarks = options.value(QStringLiteral("bookmarks")).toInt();
    // Any message box during a case ends the run instead of waiting for a click that never comes.
    MessageBoxes::setPresenter([](const MessageBoxes::Message& m) { fail(QStringLiteral("message box: ") + m.text); });
    // Launch requests are dropped, so a timed visit opens nothing outside the program.
    ShellLaunch::setHandler([](const ShellLaunch::Request&) {});
    const QString machine = ReadMachineID();

    // The catalogue: a throw-away PostgreSQL on loopback.
    QTemporaryDir folder;
    openFolderToServerUser(folder.path());
    BenchScriptServer pg(QStringLiteral("pg-test-server.sh"), folder.filePath(QStringLiteral("postgresql")));
    if (!pg.start())
        fail(QStringLiteral("the PostgreSQL test server did not start"));
    const QString catalogue = pg.address();
    // The owner's settings are used only to fill tables, never for the timed cases.
    const ConnectionSettings owner = pg.settings(QStringLiteral("velmora_admin"));

    // The service in front of it.
    const int servicePort = freePort();
    {
        // Written inside a block so both files are closed and flushed before the service reads
        // them.
        QFile password(folder.filePath(QStringLiteral("password")));
        password.open(QIODevice::WriteOnly);
        password.write(CatalogueLocation::programPassword().toUtf8() + '\n');
        QFile config(folder.filePath(QStringLiteral("service.ini")));
        config.open(QIODevice::WriteOnly);
        config.write(QStringLiteral("catalogue=%1\npassword-file=%2\nlisten=127.0.0.1:%3\npool-size=4\n")
                         .arg(catalogue, password.fileName())
                         .arg(servicePort)
                         .toUtf8());
    }
    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The service's stderr is forwarded to this program's; waitForPort then blocks until it
    // accepts connections.
    service.start(QStringLiteral(VELMORA_SERVICE_PROGRAM), {QStringLiteral("--config"), folder.filePath(QStringLiteral("service.ini"))});
    waitForPort(servicePort);

    // Both paths go through a proxy with the same added delay each way, so they pay the same
    // latency.
    DelayingProxy toDatabase(quint16(pg.port()), delayMs);
    DelayingProxy toService(quint16(servicePort), delayMs);
    const QString keys = folder.filePath(QStringLiteral("keys"));
    // The direct path parses a PostgreSQL address for the user velmora; the service path parses an
    // HTTP address and adds the key folder and this machine's id.
    const QList<Path> paths{
        {QStringLiteral("direct"),
         [&] { return CatalogueLocation::parse(QStringLiteral("postgresql://velmora@127.0.0.1:%1").arg(toDatabase.port())).settings; }},
        {QStringLiteral("service"),
         [&] {
             ConnectionSettings s = CatalogueLocation::parse(QStringLiteral("http://127.0.0.1:%1").arg(toService.port())).settings;
             s.service.keyFolder = keys;
             s.service.machineId = machine;
             return s;
         }},
    };

    const QString file = folder.filePath(QStringLiteral("bookmarks.html"));
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(ImportFixture::browserExport(bookmarks));
    }
    int expected = 0;
    // Every index with i % 97 == 96 is left out of the count; for 2,000 bookmarks those are 96,
    // 193, … 1939, twenty in all, so 1,980 are expected.
    for (int i = 0; i < bookmarks; ++i)
        expected += i % 97 != 96;

    out() << "latency added: " << delayMs << " ms each way (" << 2 * delayMs << " ms a round trip); median of " << runs
          << " runs, ms" << Qt::endl;
    for (const Path& path : paths) {
        // The library is refilled for each path so both start from the same content; traffic keeps
        // the figures of the last start.
        fillLibrary(owner, machine);
        std::map<QString, QList<double>> times;
        ServiceSession::Traffic traffic;
        for (int run = 0; run < runs; ++run) {
            times["start"] << timeStart(path.settings(), &traffic);
            times["visit"] << timeVisit(path.settings());
            times["category click"] << timeCategoryClick(path.settings());
        }
        // The catalogue is refilled before each import, so every import writes into the same
        // starting state.
        for (int run = 0; run < runs; ++run) {
            ImportFixture::fillCatalogue(owner, bookmarks);
            times["import of " + QString::number(bookmarks)] << timeImport(path.settings(), file, machine, expected);
        }
        // The map orders the cases by name: category click, import, start, visit.
        for (const auto& [name, values] : times)
            out() << path.name << '\t' << name << '\t' << QString::number(median(values), 'f', 1) << Qt::endl;
        // Only the service path records requests, so only it gets this line.
        if (traffic.requests > 0)
            out() << path.name << "\ta start: " << traffic.requests << " requests, " << traffic.bytesSent << " bytes sent, "
                  << traffic.bytesReceived << " bytes received" << Qt::endl;
    }

    // Asks the service to stop and waits up to 10 s.
    service.terminate();
    service.waitForFinished(10000);
    return 0;
}
