// Site icons fetched from a loopback web server the test runs: the icon a
// page declares, /favicon.ico when it declares none, redirects, answers past
// the size cap, a server that never answers, one that is down, broken
// images; what the cache keeps; which addresses are never asked; and the
// main window showing the icons and its 文件 entry turning them off.
#include "IconTestServer.h"

#include "MainWindowFixture.h"
#include "SiteIconCache.h"
#include "SiteIconFetcher.h"
#include "SiteIconOrigin.h"
#include "SiteIcons.h"
#include "DeclaredIcons.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Encodes a solid square of one colour in the given Qt image format ("PNG", "ICO", "BMP"), side by
// side pixels, so any part of the decoded icon shows that colour.
QByteArray image(QColor colour, const char* format, int side = 16)
{
    QImage picture(side, side, QImage::Format_ARGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

// A 24 by 24 SVG that is one filled rectangle, so the rasterised icon is that colour throughout.
QByteArray svg(const char* colour)
{
    return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
                      "<rect width=\"24\" height=\"24\" fill=\"") + colour + "\"/></svg>";
}

// Wraps the given link tags in the head of a UTF-8 page whose title and body are Chinese. The icon
// reader must therefore cope with non-ASCII text around the tags.
QByteArray htmlWithIcons(const QByteArray& links)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>站点</title>" + links +
           "</head><body><p>你好</p></body></html>";
}

// The colour in the middle of the cached icon, or an invalid colour.
QColor cachedColour(const SiteIconCache& cache, const QString& key)
{
    // The middle pixel of a solid square keeps its colour even when the cache has rescaled the
    // icon.
    const QImage icon = cache.icon(key);
    return icon.isNull() ? QColor() : icon.pixelColor(icon.width() / 2, icon.height() / 2);
}

QStringList cacheFiles(const SiteIconCache& cache)
{
    // Only plain files, sorted by name, so the result can be compared with a fixed QStringList.
    return QDir(cache.folder()).entryList(QDir::Files, QDir::Name);
}

// Sets the server up for one case of fetchesTheRightIcon.
void serve(IconTestServer& server, const QString& name)
{
    // Every row that finds an icon expects red. Blue and green mark decoy icons that the fetcher
    // must not pick.
    const QByteArray red = image(Qt::red, "PNG");
    if (name == "declared png") {
        // The stylesheet link must be skipped, and the blue favicon.ico must lose to the declared
        // red icon.
        server.page("/", htmlWithIcons("<link rel=\"stylesheet\" href=\"/a.css\"><link rel=\"icon\" href=\"/static/site.png\">"));
        server.file("/static/site.png", "image/png", red);
        server.file("/favicon.ico", "image/x-icon", image(Qt::blue, "ICO"));
    } else if (name == "declared svg") {
        // The relative "i.svg" on the page at "/" resolves to "/i.svg". The type attribute marks
        // it as SVG.
        server.page("/", htmlWithIcons("<link rel=\"icon\" type=\"image/svg+xml\" href=\"i.svg\">"));
        server.file("/i.svg", "image/svg+xml", svg("#ff0000"));
    } else if (name == "shortcut icon, sizes preferred") {
        // The expected red means the 16x16 "Shortcut Icon" is taken over the 192x192 icon and the
        // apple-touch icon, with the tag and rel written in capitals.
        server.page("/", htmlWithIcons("<link rel=\"apple-touch-icon\" href=\"/touch.png\">"
                                       "<link rel=\"icon\" sizes=\"192x192\" href=\"/big.png\">"
                                       "<LINK REL=\"Shortcut Icon\" sizes=\"16x16\" href=\"/small.png\">"));
        server.file("/touch.png", "image/png", image(Qt::green, "PNG"));
        server.file("/big.png", "image/png", image(Qt::blue, "PNG", 192));
        server.file("/small.png", "image/png", red);
    } else if (name == "no declared icon: favicon.ico") {
        server.page("/", htmlWithIcons(""));
        server.file("/favicon.ico", "image/x-icon", image(Qt::red, "ICO"));
    } else if (name == "page missing: favicon.ico") {
        // Nothing is set for "/", so the page request gets 404 and only the 32 px favicon.ico,
        // served under a different icon type, can give red.
        server.file("/favicon.ico", "image/vnd.microsoft.icon", image(Qt::red, "ICO", 32));
    } else if (name == "page redirected, relative icon") {
        // "img/a.png" must resolve against the redirected "/home/" to "/home/img/a.png". Resolving
        // against "/" would hit a 404.
        server.redirect("/", "/home/");
        server.page("/home/", htmlWithIcons("<link rel=\"icon\" href=\"img/a.png\">"));
        server.file("/home/img/a.png", "image/png", red);
    } else if (name == "base href") {
        // The base element makes "i.png" resolve to "/assets/i.png" instead of "/i.png".
        server.page("/", htmlWithIcons("<base href=\"/assets/\"><link rel=\"icon\" href=\"i.png\">"));
        server.file("/assets/i.png", "image/png", red);
    } else if (name == "icon redirected twice") {
        // Two 301 hops, "/r1" to "/r2" to "/final.png", are within what the fetcher follows.
        server.page("/", htmlWithIcons("<link rel=\"icon\" href=\"/r1\">"));
        server.redirect("/r1", "/r2");
        server.redirect("/r2", "/final.png");
        server.file("/final.png", "image/png", red);
    } else if (name == "too many redirects, then favicon.ico") {
        server.page("/", htmlWithIcons("<link rel=\"icon\" href=\"/r1\">"));
        // The loop chains "/r1" through "/r5" to "/r6", five redirects before the green image. The
        // expected red shows the fetcher gives up on that chain and falls back to favicon.ico.
        for (int i = 1; i <= 5; ++i)
            server.redirect("/r" + QByteArray::number(i), "/r" + QByteArray::number(i + 1));
        server.file("/r6", "image/png", image(Qt::green, "PNG"));
        server.file("/favicon.ico", "image/x-icon", image(Qt::red, "ICO"));
    } else if (name == "oversize declared, favicon.ico") {
        server.page("/", htmlWithIcons("<link rel=\"icon\" href=\"/huge.png\">"));
        // A valid green PNG padded with 300 KiB of zero bytes. Its Content-Length puts it past the
        // size cap, so it is rejected in favour of the red favicon.ico.
        server.file("/huge.png", "image/png", image(Qt::green, "PNG") + QByteArray(300 * 1024, '\0'));
        server.file("/favicon.ico", "image/x-icon", image(Qt::red, "ICO"));
    } else if (name == "oversize without length") {
        server.page("/", htmlWithIcons("<link rel=\"icon\" href=\"/huge.bmp\">"));
        // The trailing false and true mean the server answers at once and sends no Content-Length.
        // The 300 px BMP is large, so the cap has to be applied while reading. No favicon.ico is
        // set, so nothing is found.
        server.set("/huge.bmp", {200, "image/bmp", image(Qt::green, "BMP", 300), {}, false, true});
    } else if (name == "broken declared, favicon.ico") {
        server.page("/", htmlWithIcons("<link rel=\"icon\" href=\"/broken.png\">"));
        // The body starts like a PNG but the rest is text, so decoding fails and the fetcher moves
        // on to favicon.ico.
        server.file("/broken.png", "image/png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray("not really"));
        server.file("/favicon.ico", "image/x-icon", image(Qt::red, "ICO"));
    } else if (name == "everything broken") {
        server.page("/", htmlWithIcons("<link rel=\"icon\" href=\"/broken.png\">"));
        // Both candidates fail to decode: HTML served as PNG, and 64 bytes of 0x01 served as an
        // icon. The cache keeps only the ".none" mark.
        server.file("/broken.png", "image/png", "<html>oops</html>");
        server.file("/favicon.ico", "image/x-icon", QByteArray(64, '\x01'));
    } else if (name == "error status with an image") {
        // A 500 status with a valid red PNG body. The expected result of not found shows that
        // bodies of error answers are not used as icons. "/" is unset and answers 404.
        server.set("/favicon.ico", {500, "image/png", red});
    } else if (name == "declared on a public host") {
        // The icon is declared on a public host, which the loopback-only setting never asks. The
        // red loopback favicon.ico is what gets stored.
        server.page("/", htmlWithIcons("<link rel=\"icon\" href=\"https://cdn.example.com/i.png\">"));
        server.file("/favicon.ico", "image/x-icon", image(Qt::red, "ICO"));
    } else if (name == "page past the cap, icon in its head") {
        // 400 KiB of spaces follow the page, taking it past the cap. The link in the head comes
        // early enough to be read anyway.
        server.page("/", htmlWithIcons("<link rel=\"icon\" href=\"/in-head.png\">") + QByteArray(400 * 1024, ' '));
        server.file("/in-head.png", "image/png", red);
    }
}

} // namespace

class TestSiteIcons : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void origins_data();
    void origins();
    void declaredIcons();

    void fetchesTheRightIcon_data();
    void fetchesTheRightIcon();
    void slowServerMeetsTheDeadline();
    void deadServer();
    void loopbackOnly();

    void staleIconsAreFetchedAgain();
    void windowShowsIconsAndTheSwitchTurnsThemOff();

private:
    // Lives for the whole test case and holds the XDG cache and config folders. The window test
    // later reads the written configuration file from it.
    QTemporaryDir m_home;
};

void TestSiteIcons::initTestCase()
{
    // The program's own cache and configuration go to the test's folder.
    qputenv("XDG_CACHE_HOME", m_home.filePath("cache").toUtf8());
    qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toUtf8());
    // The test run must provide the loopback setting. loopbackOnly shows that with "off" even the
    // loopback servers these tests start would never be asked.
    QCOMPARE(qgetenv("VELMORA_SITE_ICONS"), QByteArray("loopback"));
}

void TestSiteIcons::origins_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("key");

    // Bare hosts get http and lose their path. Surrounding spaces are trimmed, and the key is the
    // host alone when the default port is in use.
    QTest::newRow("bare host") << "www.sina.com.cn" << "http://www.sina.com.cn/" << "www.sina.com.cn";
    QTest::newRow("bare host and path") << " www.sina.com.cn/news/a.html " << "http://www.sina.com.cn/" << "www.sina.com.cn";
    // Scheme and host are lowercased, path and query dropped, and the port is kept in the origin.
    // In the key, ":8443" becomes "_8443".
    QTest::newRow("https with port") << "HTTPS://WWW.A.CN:8443/x?y" << "https://www.a.cn:8443/" << "www.a.cn_8443";
    QTest::newRow("loopback with port") << "http://127.0.0.1:8080" << "http://127.0.0.1:8080/" << "127.0.0.1_8080";
    // For IPv6 the key drops the brackets and turns each colon of "::1" into "-", giving "--1_81".
    QTest::newRow("IPv6 loopback") << "http://[::1]:81/" << "http://[::1]:81/" << "--1_81";
    QTest::newRow("Chinese host") << "http://例子.中国/" << "http://xn--fsqu00a.xn--fiqs8s/" << "xn--fsqu00a.xn--fiqs8s";
    // Non-web schemes, a missing host, a single word with no dot, an embedded space and empty
    // input all give an empty origin and no key.
    QTest::newRow("javascript") << "javascript:alert(1)" << "" << "";
    QTest::newRow("file") << "file:///etc/passwd" << "" << "";
    QTest::newRow("mailto") << "mailto:a@b.cn" << "" << "";
    QTest::newRow("ftp") << "ftp://ftp.gnu.org/" << "" << "";
    QTest::newRow("no host") << "http://" << "" << "";
    QTest::newRow("a lone word") << "百度" << "" << "";
    QTest::newRow("spaces") << "www.a.cn x" << "" << "";
    QTest::newRow("empty") << "" << "" << "";
}

void TestSiteIcons::origins()
{
    QFETCH(QString, address);
    QFETCH(QString, origin);
    QFETCH(QString, key);
    const QUrl found = SiteIconOrigin::of(address);
    QCOMPARE(found.toString(QUrl::FullyEncoded), origin);
    // cacheKey() is only called on a non-empty origin. An empty one compares as an empty key,
    // since a null QString equals "".
    QCOMPARE(found.isEmpty() ? QString() : SiteIconOrigin::cacheKey(found), key);
    // The shared instance returns a non-null icon even for the refused and empty addresses above.
    QCOMPARE(SiteIcons::shared().icon(address).isNull(), false); // a generic icon at least
}

void TestSiteIcons::declaredIcons()
{
    const QByteArray html = htmlWithIcons(
        "<link rel=\"apple-touch-icon\" href=\"/t.png\">"
        "<link rel=\"icon\" sizes=\"64x64\" href=\"//cdn.a.cn/64.png\">"
        "<link rel=\"icon\" href=\"javascript:x()\">"
        "<link rel=\"icon\" href=\"data:image/png;base64,AAAA\">"
        "<link rel=\"icon\" sizes=\"32x32\" href=\"icons/32.png\">"
        "<link rel=\"iconography\" href=\"/no.png\">");
    // The 32x32 icon resolves against "/dir/" and the protocol-relative 64x64 icon takes the
    // page's https. Both come before the apple-touch icon, although they are declared in the other
    // order. The javascript: and data: hrefs and the "iconography" rel are dropped.
    const QList<QUrl> urls = DeclaredIcons::read(html, QUrl("https://www.a.cn/dir/page.html"));
    QCOMPARE(urls, (QList<QUrl>{QUrl("https://www.a.cn/dir/icons/32.png"), QUrl("https://cdn.a.cn/64.png"),
                                QUrl("https://www.a.cn/t.png")}));
    // Input that is not HTML yields an empty list rather than a failure.
    QVERIFY(DeclaredIcons::read("\xff\xfe<<<not html", QUrl("http://a.cn/")).isEmpty());
}

void TestSiteIcons::fetchesTheRightIcon_data()
{
    QTest::addColumn<bool>("found");
    QTest::addColumn<QColor>("colour");

    QTest::newRow("declared png") << true << QColor(Qt::red);
    QTest::newRow("declared svg") << true << QColor(Qt::red);
    QTest::newRow("shortcut icon, sizes preferred") << true << QColor(Qt::red);
    QTest::newRow("no declared icon: favicon.ico") << true << QColor(Qt::red);
    QTest::newRow("page missing: favicon.ico") << true << QColor(Qt::red);
    QTest::newRow("page redirected, relative icon") << true << QColor(Qt::red);
    QTest::newRow("base href") << true << QColor(Qt::red);
    QTest::newRow("icon redirected twice") << true << QColor(Qt::red);
    QTest::newRow("too many redirects, then favicon.ico") << true << QColor(Qt::red);
    QTest::newRow("oversize declared, favicon.ico") << true << QColor(Qt::red);
    QTest::newRow("oversize without length") << false << QColor();
    QTest::newRow("broken declared, favicon.ico") << true << QColor(Qt::red);
    QTest::newRow("everything broken") << false << QColor();
    QTest::newRow("error status with an image") << false << QColor();
    QTest::newRow("declared on a public host") << true << QColor(Qt::red);
    QTest::newRow("page past the cap, icon in its head") << true << QColor(Qt::red);
}

void TestSiteIcons::fetchesTheRightIcon()
{
    QFETCH(bool, found);
    QFETCH(QColor, colour);

    IconTestServer server;
    QVERIFY(server.ready());
    // The data tag chooses the setup in serve(), so row names in fetchesTheRightIcon_data must
    // match serve()'s strings exactly. An unmatched name sets nothing.
    serve(server, QTest::currentDataTag());
    QTemporaryDir folder;
    SiteIconCache cache(folder.path());
    // {} gives default Limits, including the default size cap and deadline.
    SiteIconFetcher fetcher(cache, {});
    QSignalSpy finished(&fetcher, &SiteIconFetcher::finished);

    const QUrl origin = SiteIconOrigin::of(server.origin());
    const QString key = SiteIconOrigin::cacheKey(origin);
    fetcher.fetch(origin);
    fetcher.fetch(origin); // asked twice while running: fetched once
    // Exactly one finished signal must arrive, carrying the cache key and whether an icon was
    // found.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QCOMPARE(finished.at(0).at(0).toString(), key);
    QCOMPARE(finished.at(0).at(1).toBool(), found);
    // A single request for "/" confirms the second fetch() joined the running one. A 404 for "/"
    // counts as a request too.
    QCOMPARE(server.requests("/"), 1);
    QCOMPARE(fetcher.pending(), 0);

    // The cache holds a decoded icon, or only the mark that there is none.
    QCOMPARE(cacheFiles(cache), QStringList{key + (found ? ".png" : ".none")});
    // A ".none" mark counts as fresh as well, so an origin with no icon is not asked again at
    // once.
    QVERIFY(cache.isFresh(key));
    if (found) {
        QCOMPARE(cachedColour(cache, key), colour);
        // Decoded icons are stored at most 64 px wide.
        QVERIFY(cache.icon(key).width() <= 64);
    }
}

void TestSiteIcons::slowServerMeetsTheDeadline()
{
    IconTestServer server;
    // The fifth initialiser is silent = true, so both "/" and "/favicon.ico" take the request and
    // never answer.
    server.set("/", {200, "text/html", {}, {}, true});
    server.set("/favicon.ico", {200, "image/x-icon", {}, {}, true});
    QTemporaryDir folder;
    SiteIconCache cache(folder.path());
    SiteIconFetcher::Limits limits;
    limits.deadlineMs = 600;
    SiteIconFetcher fetcher(cache, limits);
    QSignalSpy finished(&fetcher, &SiteIconFetcher::finished);

    // The event loop goes on while the server keeps silent.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    // With a 10 ms ticker over at least 550 ms, an unblocked loop gives about 55 ticks. At least
    // 10 proves the fetch did not block the loop for its whole wait.
    ticker.start(10);
    QElapsedTimer clock;
    clock.start();
    fetcher.fetch(SiteIconOrigin::of(server.origin()));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    // 550 rather than 600 leaves slack for timer rounding around the 600 ms deadline.
    QVERIFY(clock.elapsed() >= 550);
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QCOMPARE(finished.at(0).at(1).toBool(), false);
    // Running out of time is stored as a ".none" mark, like any other failure.
    QCOMPARE(cacheFiles(cache), QStringList{SiteIconOrigin::cacheKey(SiteIconOrigin::of(server.origin())) + ".none"});
}

void TestSiteIcons::deadServer()
{
    quint16 port = 0;
    {
        // The scoped server takes a free port and releases it when the block ends. Connections
        // there are then refused, unless another process claims the port meanwhile.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        port = closed.serverPort();
    }
    QTemporaryDir folder;
    SiteIconCache cache(folder.path());
    SiteIconFetcher fetcher(cache, {});
    QSignalSpy finished(&fetcher, &SiteIconFetcher::finished);
    fetcher.fetch(SiteIconOrigin::of(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(finished.at(0).at(1).toBool(), false);
    QCOMPARE(cacheFiles(cache), QStringList{QStringLiteral("127.0.0.1_%1.none").arg(port)});
}

void TestSiteIcons::loopbackOnly()
{
    // The tests allow loopback only: public hosts are never asked.
    QVERIFY(SiteIconOrigin::fetchAllowed(SiteIconOrigin::of("http://127.0.0.1:1/")));
    QVERIFY(SiteIconOrigin::fetchAllowed(SiteIconOrigin::of("http://localhost:1/")));
    QVERIFY(SiteIconOrigin::fetchAllowed(SiteIconOrigin::of("http://[::1]:1/")));
    // Both a public host and a private 10.x address are refused.
    QVERIFY(!SiteIconOrigin::fetchAllowed(SiteIconOrigin::of("www.sina.com.cn")));
    QVERIFY(!SiteIconOrigin::fetchAllowed(SiteIconOrigin::of("http://10.0.0.1/")));
    QTemporaryDir folder;
    SiteIconCache cache(folder.path());
    SiteIconFetcher fetcher(cache, {});
    fetcher.fetch(SiteIconOrigin::of("www.sina.com.cn"));
    // A refused origin is never queued, so pending() is already 0 right after fetch() returns.
    QCOMPARE(fetcher.pending(), 0);

    qputenv("VELMORA_SITE_ICONS", "off");
    QVERIFY(!SiteIconOrigin::fetchAllowed(SiteIconOrigin::of("http://127.0.0.1:1/")));
    // Setting it back to "loopback" keeps the tests that run after this one able to fetch.
    qputenv("VELMORA_SITE_ICONS", "loopback");
}

void TestSiteIcons::staleIconsAreFetchedAgain()
{
    IconTestServer server;
    server.file("/favicon.ico", "image/x-icon", image(Qt::red, "ICO"));
    QTemporaryDir folder;
    auto owned = std::make_unique<SiteIconCache>(folder.path());
    // The reference stays valid after the move, because moving a unique_ptr transfers the pointer,
    // not the cache object.
    SiteIconCache& cache = *owned;
    SiteIcons icons(std::move(owned));
    QSignalSpy changed(&icons, &SiteIcons::changed);
    const QString key = SiteIconOrigin::cacheKey(SiteIconOrigin::of(server.origin()));

    // A page URL is reduced to its origin, so the later calls with server.origin() reach the same
    // cache entry. "/" is unset and answers 404, leaving favicon.ico to give red.
    const QIcon first = icons.icon(server.url("/some/page.html"));
    QCOMPARE(first.cacheKey(), SiteIcons::generic().cacheKey()); // generic until it comes
    // changed fires once, when the fetched icon has been stored.
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 10000);
    QCOMPARE(cachedColour(cache, key), QColor(Qt::red));
    QVERIFY(icons.icon(server.origin()).cacheKey() != SiteIcons::generic().cacheKey());
    QCOMPARE(server.requests("/favicon.ico"), 1);

    // Fresh: not asked again.
    icons.icon(server.origin());
    // The 100 ms wait gives a wrongly started fetch time to reach the server before the count is
    // checked.
    QTest::qWait(100);
    QCOMPARE(server.requests("/favicon.ico"), 1);

    // Older than the refresh period: asked again, and the new icon replaces it.
    server.file("/favicon.ico", "image/x-icon", image(Qt::blue, "ICO"));
    // Freshness follows the stored file's modification time. Setting it kRefreshDays + 1 days back
    // makes the entry stale. QFileDevice::setFileTime needs the file open, hence ReadWrite.
    QFile stored(cache.iconPath(key));
    QVERIFY(stored.open(QIODevice::ReadWrite));
    QVERIFY(stored.setFileTime(QDateTime::currentDateTime().addDays(-SiteIconCache::kRefreshDays - 1),
                               QFileDevice::FileModificationTime));
    stored.close();
    QVERIFY(!cache.isFresh(key));
    icons.icon(server.origin());
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 10000);
    QCOMPARE(server.requests("/favicon.ico"), 2);
    QCOMPARE(cachedColour(cache, key), QColor(Qt::blue));

    // A refresh that finds nothing keeps the icon it had.
    server.set("/favicon.ico", {404, "text/plain", "gone"});
    QVERIFY(stored.open(QIODevice::ReadWrite));
    QVERIFY(stored.setFileTime(QDateTime::currentDateTime().addDays(-SiteIconCache::kRefreshDays - 1),
                               QFileDevice::FileModificationTime));
    stored.close();
    icons.icon(server.origin());
    // No icon arrives to emit changed, so the wait is on the request count instead.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests("/favicon.ico"), 3, 10000);
    // Even a refresh that finds nothing renews the entry's freshness, while the blue icon stays in
    // place of a ".none" mark.
    QTRY_VERIFY(cache.isFresh(key));
    QCOMPARE(cachedColour(cache, key), QColor(Qt::blue));
}

void TestSiteIcons::windowShowsIconsAndTheSwitchTurnsThemOff()
{
    IconTestServer server;
    server.page("/", htmlWithIcons("<link rel=\"icon\" href=\"/i.png\">"));
    server.file("/i.png", "image/png", image(Qt::red, "PNG"));
    IconTestServer other;
    // The second server is only needed once icons are off, to show that a new site's origin is not
    // asked.
    other.file("/favicon.ico", "image/x-icon", image(Qt::blue, "ICO"));

    MainWindowFixture f;
    // The loopback site gets use count 2 and the public one 1, and the grid is expected to list
    // them in that order. The public site is never fetched.
    f.addOwnSite("本机", server.url("/index.html"), 2);
    f.addOwnSite("公网", "www.sina.com.cn", 1);
    QVERIFY(f.open());
    auto* grid = f.child<QTableView>("DBGrid1");
    const QString key = SiteIconOrigin::cacheKey(SiteIconOrigin::of(server.origin()));
    // A default-constructed cache uses the same folder as the window's, under the XDG_CACHE_HOME
    // set in initTestCase. It waits up to 10 s for the fetched icon.
    SiteIconCache cache;
    QTRY_VERIFY_WITH_TIMEOUT(!cache.icon(key).isNull(), 10000);

    // The first row's icon, drawn before its name (tinted when the row is
    // selected).
    auto firstRowHasRed = [&] {
        // Grabs the first cell of row 0 and scans its leftmost 24 pixel columns, where the icon is
        // drawn. The loose thresholds still accept red tinted by the selection colour.
        const QImage shown = grid->viewport()->grab(grid->visualRect(grid->model()->index(0, 0))).toImage();
        for (int x = 0; x < qMin(24, shown.width()); ++x)
            for (int y = 0; y < shown.height(); ++y)
                if (const QColor c = shown.pixelColor(x, y); c.red() > 150 && c.green() < 100 && c.blue() < 130)
                    return true;
        return false;
    };
    QTRY_VERIFY(firstRowHasRed());
    QCOMPARE(WindowDriving::gridColumnTexts(grid, 0), (QStringList{"本机", "公网"}));

    // "显示网站图标" in 文件 turns them off: none drawn, none fetched, and
    // the choice is kept in the user's configuration.
    auto* shown = f.child<QAction>("SiteIconsShown");
    QCOMPARE(shown->text(), QString("显示网站图标"));
    QVERIFY(shown->isChecked());
    shown->trigger();
    QVERIFY(!SiteIcons::shared().shown());
    // repaint() draws at once, so the grab that follows shows the switched-off state.
    grid->viewport()->repaint();
    QVERIFY(!firstRowHasRed());
    // A site added now, on another loopback server, is shown without being asked for.
    f.child<QLineEdit>("Edit1")->setText("另一个");
    f.child<QLineEdit>("Edit2")->setText(other.origin());
    // Enter in Edit3 adds the site, as in MainWindowUnderTest::addSite, here without setting the
    // trade field.
    QTest::keyClick(f.child<QLineEdit>("Edit3"), Qt::Key_Return);
    QCOMPARE(WindowDriving::gridColumnTexts(grid, 0).size(), 3);
    grid->viewport()->repaint();
    // 200 ms gives any unwanted fetch time to reach the other server, and allRequests() counts
    // every path.
    QTest::qWait(200);
    QCOMPARE(other.allRequests(), 0);
    // The path lies under the XDG_CONFIG_HOME set in initTestCase. The choice must already be
    // written as shown=false under [SiteIcons].
    QFile config(m_home.filePath("config/Velmora/Velmora.conf"));
    QVERIFY(config.open(QIODevice::ReadOnly));
    const QByteArray text = config.readAll();
    QVERIFY2(text.contains("[SiteIcons]") && text.contains("shown=false"), text.constData());

    // Switching icons back on redraws the loopback icon and fetches the new site. "/" answers 404
    // there, so favicon.ico is requested once.
    shown->trigger();
    QVERIFY(SiteIcons::shared().shown());
    QTRY_VERIFY(firstRowHasRed());
    QTRY_VERIFY_WITH_TIMEOUT(other.requests("/favicon.ico") == 1, 10000);
}

QTEST_MAIN(TestSiteIcons)
#include "test_site_icons.moc"
