// velmora_bench_import: importing a browser export of 2,000 bookmarks into an
// empty machine's list, through the import window's own code (the preview,
// then one addition per bookmark by the main window's rule), on the embedded
// SQLite catalogue and on a throw-away PostgreSQL on loopback. Prints the
// seconds of each run and their median.
//
//   velmora_bench_import [--runs N] [--bookmarks N] [--backends sqlite,postgresql]
#include "BenchServers.h"
#include "BookmarkImport.h"
#include "ImportFixture.h"
#include "CatalogueLocation.h"
#include "CatalogueSchema.h"
#include "Dialect.h"
#include "MessageBoxes.h"
#include "TADOConnection.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <functional>

namespace {

// Function-local static, so every caller writes through one buffered stdout stream; Qt::endl
// flushes it, so each line shows up as soon as it is written.
QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

// Machine name passed to each run's import dialog, so every run imports into the same machine's
// list.
const QString kMachine = QStringLiteral("BENCH-MACHINE");

// One import into an empty list; returns seconds, or -1 on failure.
double importOnce(const ConnectionSettings& program, const QString& file, int expected)
{
    // A new connection for each run, so nothing from one run's connection carries over into the
    // next.
    TADOConnection connection(program);
    installDialect(connection);
    connection.open();
    BookmarkImportDialog dialog(connection, kMachine, {});
    // Timing starts after the connection and dialog exist, so only the preview and the additions
    // are measured.
    QElapsedTimer clock;
    clock.start();
    // A failed preview counts as a failed run; any message it raises goes to the presenter set in
    // main.
    if (!dialog.previewFile(file))
        return -1;
    const int written = dialog.importPlan();
    // Nanoseconds to seconds, e.g. 1,250,000,000 ns gives 1.25 s; read before the count check so
    // the printing below is not timed.
    const double seconds = clock.nsecsElapsed() / 1e9;
    // A count other than the expected one is a failed run, so a partial import never shows up as a
    // time.
    if (written != expected) {
        out() << "  wrote " << written << ", expected " << expected << Qt::endl;
        return -1;
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is built, since the platform plugin is chosen there; the
    // dialog then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser options;
    options.addOption({QStringLiteral("runs"), QStringLiteral("timed runs per backend"), QStringLiteral("n"), QStringLiteral("3")});
    options.addOption({QStringLiteral("bookmarks"), QStringLiteral("bookmarks in the file"), QStringLiteral("n"), QStringLiteral("2000")});
    options.addOption({QStringLiteral("backends"), QStringLiteral("sqlite,postgresql"), QStringLiteral("list"), QStringLiteral("sqlite,postgresql")});
    options.process(app);
    // toInt yields 0 for text that is not a number, so a bad --runs means no runs and no median.
    const int runs = options.value(QStringLiteral("runs")).toInt();
    const int count = options.value(QStringLiteral("bookmarks")).toInt();
    // Message boxes are printed to stdout instead of opening windows that would wait for a click.
    MessageBoxes::setPresenter([](const MessageBoxes::Message& m) { out() << "  message: " << m.text << Qt::endl; });

    // Removed with everything in it when main returns: the export, the SQLite catalogues and the
    // PostgreSQL data folder.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("bookmarks.html"));
    {
        // The inner block closes the file, so the whole export is on disk before its size is read
        // and before any import.
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(ImportFixture::browserExport(count));
    }
    // Every index except those with i % 97 == 96 is expected as an addition; for 2000 bookmarks
    // the skipped ones are 96, 193, ..., 1939, which is 20 of them, so 1980 are expected.
    int expected = 0;
    for (int i = 0; i < count; ++i)
        expected += i % 97 != 96;
    out() << "import of " << count << " bookmarks (" << QFileInfo(file).size() / 1024 << " KiB, " << expected
          << " to add) into an empty list; seconds per run" << Qt::endl;

    for (const QString& backend : options.value(QStringLiteral("backends")).split(QLatin1Char(','))) {
        std::function<ConnectionSettings(int)> prepare; // fresh catalogue for run i
        std::function<void()> stop;
        if (backend == QLatin1String("sqlite")) {
            // SQLite gets a new file per run, so every run starts on its own freshly created and
            // filled catalogue.
            prepare = [&](int run) {
                const QString path = folder.filePath(QStringLiteral("catalogue-%1.sqlite").arg(run));
                CatalogueSchema::createSqliteCatalogue(path, false);
                const ConnectionSettings settings = CatalogueLocation::parse(QStringLiteral("sqlite:") + path).settings;
                ImportFixture::fillCatalogue(settings, count);
                return settings;
            };
        } else if (backend == QLatin1String("postgresql")) {
            openFolderToServerUser(folder.path());
            // Shared pointer so that the stop lambda's copy keeps the server alive after this
            // block ends.
            auto server = std::make_shared<BenchScriptServer>(QStringLiteral("pg-test-server.sh"),
                                                              folder.filePath(QStringLiteral("postgresql")));
            if (!server->start()) {
                out() << "postgresql: the test server did not start; skipped" << Qt::endl;
                continue;
            }
            const ConnectionSettings program = server->settings();
            const ConnectionSettings owner = server->settings(QStringLiteral("velmora_admin"));
            // PostgreSQL keeps one database for all runs; each run refills it through the owner
            // login, then imports with the program's login. The run index is not used.
            prepare = [program, owner, count](int) {
                ImportFixture::fillCatalogue(owner, count);
                return program;
            };
            stop = [server] { server->stop(); };
        } else {
            out() << "unknown backend " << backend << Qt::endl;
            continue;
        }
        QList<double> times;
        for (int run = 0; run < runs; ++run) {
            // A failed run is printed as -1.00 s and left out of the median.
            const double seconds = importOnce(prepare(run), file, expected);
            out() << backend << " run " << run + 1 << ": " << QString::number(seconds, 'f', 2) << " s" << Qt::endl;
            if (seconds >= 0)
                times << seconds;
        }
        // Only the PostgreSQL branch sets stop.
        if (stop)
            stop();
        // The middle element after sorting; for an even count it is the upper of the two middles,
        // e.g. index 2 of 4 times.
        std::sort(times.begin(), times.end());
        if (!times.isEmpty())
            out() << backend << " median: " << QString::number(times.at(times.size() / 2), 'f', 2) << " s" << Qt::endl;
    }
    // Returns 0 even when runs failed or a backend was skipped.
    return 0;
}
