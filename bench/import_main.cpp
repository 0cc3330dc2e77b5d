// velmora_bench_import: importing a browser export of 2,000 bookmarks into an
// empty machine's list, through the import window's own code (the preview,
// then one addition per bookmark by the main window's rule), on the embedded
// SQLite catalogue and on a throw-away PostgreSQL on loopback. Prints the
// seconds of each run and their median.
//
//   velmora_bench_import [--runs N] [--bookmarks N] [--backends sqlite,postgresql]
#include "BookmarkImport.h"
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
#include <functional>

namespace {

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

const QString kMachine = QStringLiteral("BENCH-MACHINE");

// A browser's export: folders two levels deep, an ADD_DATE and an icon on
// every entry, a few duplicates and javascript: entries.
QByteArray browserExport(int count)
{
    QByteArray html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
                      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
                      "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n"
                      "    <DT><H3 ADD_DATE=\"1700000000\" PERSONAL_TOOLBAR_FOLDER=\"true\">书签栏</H3>\n    <DL><p>\n";
    const QByteArray icon = "data:image/png;base64," + QByteArray(600, 'A');
    for (int folder = 0, i = 0; i < count; ++folder) {
        html += QStringLiteral("        <DT><H3 ADD_DATE=\"1700000000\">文件夹 %1</H3>\n        <DL><p>\n").arg(folder).toUtf8();
        for (int n = 0; n < 50 && i < count; ++n, ++i) {
            QString address = QStringLiteral("https://www.site%1.example.cn/page/%2?ref=bookmarks").arg(i).arg(i % 17);
            if (i % 5 == 0)
                address = QStringLiteral("http://www.site%1.example.cn/").arg(i);
            if (i % 97 == 96)
                address = QStringLiteral("javascript:void(%1)").arg(i);
            html += QStringLiteral("            <DT><A HREF=\"%1\" ADD_DATE=\"1700000000\" ICON=\"").arg(address).toUtf8() + icon
                  + QStringLiteral("\">第 %1 个网站 — 标题 &amp; 说明</A>\n").arg(i).toUtf8();
        }
        html += "        </DL><p>\n";
    }
    html += "    </DL><p>\n</DL><p>\n";
    return html;
}

// Every fifth bookmark is known to the catalogue under its other form.
void fillCatalogue(const ConnectionSettings& owner, int count)
{
    const QString name = QStringLiteral("bench-owner");
    {
        QSqlDatabase db = addDatabase(name, owner);
        if (!db.open())
            qFatal("owner connection: %s", qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        q.exec(QStringLiteral("delete from UsersM"));
        q.exec(QStringLiteral("delete from Net"));
        db.transaction();
        q.prepare(QStringLiteral("insert into Net(NetName, NetAddress, BigType, NetType, UserCount, SumCount) values (?, ?, '综合', '门户', 0, 0)"));
        for (int i = 0; i < count; i += 5) {
            q.addBindValue(QStringLiteral("网站 %1").arg(i));
            q.addBindValue(QStringLiteral("www.site%1.example.cn/").arg(i));
            if (!q.exec())
                qFatal("fill: %s", qPrintable(q.lastError().text()));
        }
        for (int i = 0; i < 20000; ++i) {
            q.addBindValue(QStringLiteral("其他 %1").arg(i));
            q.addBindValue(QStringLiteral("http://www.other%1.cn").arg(i));
            q.exec();
        }
        db.commit();
    }
    QSqlDatabase::removeDatabase(name);
}

// One import into an empty list; returns seconds, or -1 on failure.
double importOnce(const ConnectionSettings& program, const QString& file, int expected)
{
    TADOConnection connection(program);
    installDialect(connection);
    connection.open();
    BookmarkImportDialog dialog(connection, kMachine, {});
    QElapsedTimer clock;
    clock.start();
    if (!dialog.previewFile(file))
        return -1;
    const int written = dialog.importPlan();
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (written != expected) {
        out() << "  wrote " << written << ", expected " << expected << Qt::endl;
        return -1;
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser options;
    options.addOption({QStringLiteral("runs"), QStringLiteral("timed runs per backend"), QStringLiteral("n"), QStringLiteral("3")});
    options.addOption({QStringLiteral("bookmarks"), QStringLiteral("bookmarks in the file"), QStringLiteral("n"), QStringLiteral("2000")});
    options.addOption({QStringLiteral("backends"), QStringLiteral("sqlite,postgresql"), QStringLiteral("list"), QStringLiteral("sqlite,postgresql")});
    options.process(app);
    const int runs = options.value(QStringLiteral("runs")).toInt();
    const int count = options.value(QStringLiteral("bookmarks")).toInt();
    MessageBoxes::setPresenter([](const MessageBoxes::Message& m) { out() << "  message: " << m.text << Qt::endl; });

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("bookmarks.html"));
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(browserExport(count));
    }
    int expected = 0;
    for (int i = 0; i < count; ++i)
        expected += i % 97 != 96;
    out() << "import of " << count << " bookmarks (" << QFileInfo(file).size() / 1024 << " KiB, " << expected
          << " to add) into an empty list; seconds per run" << Qt::endl;

    for (const QString& backend : options.value(QStringLiteral("backends")).split(QLatin1Char(','))) {
        std::function<ConnectionSettings(int)> prepare; // fresh catalogue for run i
        std::function<void()> stop;
        if (backend == QLatin1String("sqlite")) {
            prepare = [&](int run) {
                const QString path = folder.filePath(QStringLiteral("catalogue-%1.sqlite").arg(run));
                CatalogueSchema::createSqliteCatalogue(path, false);
                const ConnectionSettings settings = CatalogueLocation::parse(QStringLiteral("sqlite:") + path).settings;
                fillCatalogue(settings, count);
                return settings;
            };
        } else if (backend == QLatin1String("postgresql")) {
            const QString script = QStringLiteral(VELMORA_SOURCE_DIR "/scripts/pg-test-server.sh");
            QFile::setPermissions(folder.path(), QFile::permissions(folder.path()) | QFileDevice::ExeOther | QFileDevice::ReadOther);
            const QString dir = folder.filePath(QStringLiteral("postgresql"));
            QProcess start;
            start.start(QStringLiteral("bash"), {script, QStringLiteral("start"), dir});
            start.waitForFinished(-1);
            const QRegularExpressionMatch port =
                QRegularExpression(QStringLiteral(R"(PORT=(\d+))")).match(QString::fromLocal8Bit(start.readAllStandardOutput()));
            if (start.exitCode() != 0 || !port.hasMatch()) {
                out() << "postgresql: the test server did not start; skipped" << Qt::endl;
                continue;
            }
            const ConnectionSettings program =
                CatalogueLocation::parse(QStringLiteral("postgresql://velmora@127.0.0.1:%1").arg(port.captured(1))).settings;
            ConnectionSettings owner = program;
            owner.userName = QStringLiteral("velmora_admin");
            prepare = [program, owner, count](int) {
                fillCatalogue(owner, count);
                return program;
            };
            stop = [script, dir] { QProcess::execute(QStringLiteral("bash"), {script, QStringLiteral("stop"), dir}); };
        } else {
            out() << "unknown backend " << backend << Qt::endl;
            continue;
        }
        QList<double> times;
        for (int run = 0; run < runs; ++run) {
            const double seconds = importOnce(prepare(run), file, expected);
            out() << backend << " run " << run + 1 << ": " << QString::number(seconds, 'f', 2) << " s" << Qt::endl;
            if (seconds >= 0)
                times << seconds;
        }
        if (stop)
            stop();
        std::sort(times.begin(), times.end());
        if (!times.isEmpty())
            out() << backend << " median: " << QString::number(times.at(times.size() / 2), 'f', 2) << " s" << Qt::endl;
    }
    return 0;
}
