// The event loop while a hundred site icons load: a list of 100 sites, each
// on its own loopback port of a server process this program starts (a third
// declare a PNG, a third an SVG, a third nothing, so /favicon.ico, an ICO,
// is asked), its icons fetched, decoded, cached and drawn on the UI thread.
// A 1 ms timer measures the longest gap the loop leaves between two of its
// ticks (the longest stall) while they load.
//
//   velmora_bench_site_icons [--runs N] [--sites N]
#include "SiteIconCache.h"
#include "SiteIconDelegate.h"
#include "SiteIconFetcher.h"
#include "SiteIcons.h"

#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QStandardItemModel>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Paints a red-to-blue gradient square and encodes it with Qt's image writers; if no writer for
// the format exists, save fails and the bytes stay empty.
QByteArray encoded(int side, const char* format)
{
    QImage image(side, side, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, side, side);
    gradient.setColorAt(0, Qt::red);
    gradient.setColorAt(1, Qt::blue);
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The server process: N ports, each one site.
int serve(int sites)
{
    const QByteArray png = encoded(32, "PNG");
    const QByteArray ico = encoded(48, "ICO");
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"><circle cx=\"32\" cy=\"32\" r=\"30\" fill=\"#c00\"/></svg>";
    // Each site is its own server parented to the application, so it lives until the process
    // exits; kind is i % 3: 0 links a PNG, 1 an SVG, 2 no icon.
    for (int i = 0; i < sites; ++i) {
        auto* server = new QTcpServer(qApp);
        if (!server->listen(QHostAddress::LocalHost, 0))
            return 1;
        const int kind = i % 3;
        QObject::connect(server, &QTcpServer::newConnection, server, [=] {
            // Drains every pending connection, as several may arrive before one signal is handled.
            while (QTcpSocket* socket = server->nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [=] {
                    const QByteArray request = socket->readAll();
                    // The path is the second space-separated token, so "GET /i.png HTTP/1.1" gives
                    // "/i.png".
                    const QByteArray path = request.split(' ').value(1);
                    QByteArray type = "text/html", body;
                    if (path == "/")
                        body = kind == 0   ? "<html><head><link rel=\"icon\" href=\"/i.png\"></head><body>x</body></html>"
                               : kind == 1 ? "<html><head><link rel=\"icon\" type=\"image/svg+xml\" href=\"/i.svg\"></head></html>"
                                           : "<html><head><title>x</title></head></html>";
                    else if (path == "/i.png")
                        type = "image/png", body = png;
                    else if (path == "/i.svg")
                        type = "image/svg+xml", body = svg;
                    else if (path == "/favicon.ico")
                        type = "image/x-icon", body = ico;
                    // Any path with no body, including favicon.ico if ICO encoding gave nothing,
                    // is answered 404.
                    const QByteArray status = body.isEmpty() ? "404 Not Found" : "200 OK";
                    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // Each response closes its connection; the socket deletes itself on
                    // disconnect.
                    socket->disconnectFromHost();
                });
            }
        });
        // The parent reads these PORT lines and READY through the pipe, so stdout is flushed once
        // all are written.
        std::printf("PORT=%d\n", server->serverPort());
    }
    std::printf("READY\n");
    std::fflush(stdout);
    return qApp->exec();
}

struct Run
{
    double seconds;
    double longestStallMs;
    double p99GapMs;
    int found;
    int ticks;
    double idleLongestMs; // the same loop for a second before, nothing loading
};

// Ticks of a 1 ms timer while the loop runs until `done`; the gaps between them.
std::vector<double> tickGaps(const std::function<bool()>& done, const std::function<void()>& atStart = {})
{
    std::vector<double> gaps;
    QElapsedTimer sinceTick;
    // A precise timer to keep 1 ms ticks; each tick records the milliseconds since the previous
    // one.
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        gaps.push_back(sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    sinceTick.start();
    ticker.start(1);
    // Called after the ticker starts, so the first gap includes the time atStart itself takes on
    // this thread.
    if (atStart)
        atStart();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // done is checked every 5 ms; the gaps come back sorted ascending, so back() is the longest.
    check.start(5);
    loop.exec();
    std::sort(gaps.begin(), gaps.end());
    return gaps;
}

Run runOnce(const QList<int>& ports, bool withView)
{
    QTemporaryDir cache;
    // Cache and settings point into a fresh temporary folder, so every run starts with an empty
    // cache.
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", cache.path().toUtf8()); // icons shown, whatever the user chose
    SiteIcons icons(std::make_unique<SiteIconCache>(cache.path() + "/Velmora/icons"));

    QStandardItemModel model(int(ports.size()), 2);
    for (int i = 0; i < ports.size(); ++i) {
        model.setItem(i, 0, new QStandardItem(QStringLiteral("网站 %1").arg(i)));
        model.setItem(i, 1, new QStandardItem(QStringLiteral("http://127.0.0.1:%1/").arg(ports[i])));
    }
    QTableView view;
    view.setModel(&model);
    // Icons are drawn in column 0, each taking its address from column 1 of the same row.
    SiteIconDelegate::install(&view, 0, [](const QModelIndex& index) { return index.sibling(index.row(), 1).data().toString(); },
                              &icons);
    view.resize(250, 418); // the main window's list

    int finished = 0, found = 0;
    // Counts every finished fetch and how many found an icon.
    QObject::connect(&icons.fetcher(), &SiteIconFetcher::finished, [&](const QString&, bool ok) {
        ++finished;
        found += ok ? 1 : 0;
    });

    QElapsedTimer idle;
    idle.start();
    // A one-second baseline with nothing loading, for comparison with the stalls below.
    const std::vector<double> idleGaps = tickGaps([&] { return idle.elapsed() >= 1000; });

    QElapsedTimer clock;
    clock.start();
    // The delegate asks for the rows it draws; every row is asked as well,
    // as when the list is scrolled through.
    const std::vector<double> gaps = tickGaps([&] { return finished >= ports.size() || clock.elapsed() >= 60000; }, [&] {
        if (withView)
            view.show();
        for (int i = 0; i < ports.size(); ++i)
            icons.icon(model.item(i, 1)->text());
    });
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double longest = gaps.empty() ? 0 : gaps.back();
    // Index of the 99th percentile: with 1,000 gaps, 999 × 0.99 = 989.01, so index 989.
    const double p99 = gaps.empty() ? 0 : gaps[size_t(double(gaps.size() - 1) * 0.99)];
    return {seconds, longest, p99, found, int(gaps.size()), idleGaps.empty() ? 0 : idleGaps.back()};
}

} // namespace

int main(int argc, char** argv)
{
    // The same program run with --serve N acts as the icon server.
    if (argc >= 3 && QByteArray(argv[1]) == "--serve") {
        QCoreApplication app(argc, argv);
        return serve(QByteArray(argv[2]).toInt());
    }
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"runs", "runs", "N", "3"});
    parser.addOption({"sites", "sites", "N", "100"});
    parser.addOption({"no-view", "fetch and decode only, no list drawn"});
    parser.process(app);
    const int runs = parser.value("runs").toInt();
    const int sites = parser.value("sites").toInt();
    qputenv("VELMORA_SITE_ICONS", "loopback");

    QProcess server;
    server.start(QCoreApplication::applicationFilePath(), {"--serve", QString::number(sites)});
    QByteArray output;
    // Reads until READY appears, giving up if 10 s pass with no new output.
    while (!output.contains("READY\n") && server.waitForReadyRead(10000))
        output += server.readAllStandardOutput();
    QList<int> ports;
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith("PORT="))
            ports << line.mid(5).toInt();
    // A count of ports other than sites means the server failed or did not finish starting.
    if (ports.size() != sites) {
        std::fprintf(stderr, "the icon server did not start\n");
        return 1;
    }
    std::printf("%d sites on loopback, platform %s; each run on an empty cache\n", sites, qPrintable(QGuiApplication::platformName()));
    std::printf("run  seconds  found  ticks  longest stall ms  p99 gap ms  idle loop's longest gap ms (timer 1 ms)\n");
    for (int r = 1; r <= runs; ++r) {
        const Run run = runOnce(ports, !parser.isSet("no-view"));
        std::printf("%3d  %7.3f  %5d  %5d  %16.1f  %10.2f  %26.1f\n", r, run.seconds, run.found, run.ticks, run.longestStallMs,
                    run.p99GapMs, run.idleLongestMs);
        std::fflush(stdout);
    }
    // The server only stops when killed, since it runs its event loop forever.
    server.kill();
    server.waitForFinished();
    return 0;
}
