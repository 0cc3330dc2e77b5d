// "links check", "links dead", "links moved" and "links apply-moves" of
// velmora-admin against a loopback HTTP server the test starts, on SQLite
// and PostgreSQL.
#include "AdminTestSupport.h"
#include "LinkTestServer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

using namespace Admin;

namespace {

// One expected outcome of the three-run check test; the name doubles as the site name that "links
// dead" is compared against.
struct LinkCase
{
    const char* name;
    // Path on the loopback server, turned into a full address by web.url before the site is added.
    const char* path;
    QVariant status;     // of the first run's check; null when none came
    QString error;       // part of the recorded error; empty for none
    QString movedTo;     // path of the new address; empty for none
    // A success sets the count back to zero, so the flaky case goes 1 (500), 0 (recovered), 1 (500
    // again) and never reaches a dead-after of 3.
    QList<int> failures; // consecutive failures recorded by runs 1, 2, 3
};

// Kept in a function-local static so that site setup, row matching and the expected dead list all
// walk the same order. Sites are added in this order, so the dead listing is expected in this
// order too.
const QList<LinkCase>& linkCases()
{
    static const QList<LinkCase> cases{
        {"200", "/ok", 200, "", "", {0, 0, 0}},
        {"301 to 200", "/r301", 200, "", "/ok", {0, 0, 0}},
        {"308, 301, 200", "/r308", 200, "", "/ok", {0, 0, 0}},
        {"302 is not a move", "/r302", 200, "", "", {0, 0, 0}},
        {"404", "/missing", 404, "HTTP 404", "", {1, 2, 3}},
        {"500", "/error", 500, "HTTP 500", "", {1, 2, 3}},
        {"HEAD refused, GET 200", "/nohead", 200, "", "", {0, 0, 0}},
        {"never answers", "/silent", QVariant(), "timeout", "", {1, 2, 3}},
        {"connection reset", "/reset", QVariant(), "", "", {1, 2, 3}},
        {"redirect loop", "/loop", 301, "redirect loop", "", {1, 2, 3}},
        {"fails once, then recovers", "/flaky", 500, "HTTP 500", "", {1, 0, 1}},
    };
    return cases;
}

// An invalid or non-array reply parses to an empty array, so a bad reply fails the count
// comparison rather than crashing.
QJsonArray jsonRows(const Run& run)
{
    return QJsonDocument::fromJson(run.out.toUtf8()).array();
}

} // namespace

class TestAdminLinks : public QObject
{
    Q_OBJECT

private slots:
    // Supplies the server column that check fetches, so the whole test runs once per database.
    void check_data() { addServers(); }

    // Every case is a catalogue site; three runs; the table of results after each.
    void check()
    {
        QFETCH(QString, server);
        ADMIN_REQUIRE_SERVER(server);
        // The server must be ready before any site address is built from it.
        LinkTestServer web;
        QVERIFY(web.ready());
        Catalogue catalogue(server);
        // Rows come back in whatever order the query gives, so each one is matched to its case
        // through the NetID that addSite returned.
        QHash<qlonglong, LinkCase> byId;
        for (const LinkCase& c : linkCases())
            byId.insert(catalogue.db().addSite(c.name, web.url(c.path), "综合", "门户"), c);
        // The ftp site is not in byId: it is counted as "1 not http" in the summary and gets no
        // LinkCheck row, which the row count below relies on.
        catalogue.db().addSite("ftp", "ftp://127.0.0.1/file", "综合", "门户");
        // A snapshot of Net, so the checks can be shown to leave the catalogue addresses
        // untouched.
        const QStringList netBefore = catalogue.table("select * from Net order by NetID");

        // Three runs let the consecutive-failure counts climb to the --dead-after threshold of 3.
        for (int runIndex = 0; runIndex < 3; ++runIndex) {
            // The one-second timeout keeps the case that never answers short.
            const Run run = catalogue.run({"links", "check", "--jobs", "4", "--timeout", "1", "--dead-after", "3"});
            QVERIFY2(run.ok(), qPrintable(run.err));
            // Both placeholders take the same count: 11 cases gives "checked 11 of 11 addresses (1
            // not http)".
            QVERIFY2(run.out.startsWith(QString("checked %1 of %1 addresses (1 not http)").arg(linkCases().size())), qPrintable(run.out));
            // Earlier runs' rows stay in LinkCheck, so the correlated subquery keeps only the row
            // with the highest LinkCheckID for each NetID, the latest run.
            const QList<QVariantList> rows = catalogue.db().rows(
                "select NetID, Status, Error, MovedTo, Failures from LinkCheck c where LinkCheckID="
                "(select max(LinkCheckID) from LinkCheck l where l.NetID=c.NetID)");
            QCOMPARE(rows.size(), linkCases().size());
            for (const QVariantList& r : rows) {
                const LinkCase& c = byId.value(r[0].toLongLong());
                const QString where = QString("%1, run %2").arg(c.name).arg(runIndex + 1);
                // Failure counts are compared on every run; the other columns only on the first,
                // since the flaky case's status changes between runs.
                QVERIFY2(r[4].toInt() == c.failures[runIndex], qPrintable(where + ": failures " + r[4].toString()));
                if (runIndex > 0)
                    continue;
                // toInt of a null value is 0, so null-ness and value are compared separately.
                QVERIFY2(r[1].isNull() == c.status.isNull() && r[1].toInt() == c.status.toInt(), qPrintable(where + ": status " + r[1].toString()));
                // An empty expected fragment matches any text, but the error must still be
                // non-empty exactly when the first run counted a failure; this is all that is
                // required of "connection reset".
                QVERIFY2(r[2].toString().contains(c.error) && (c.failures[0] > 0) == !r[2].toString().isEmpty(),
                         qPrintable(where + ": error " + r[2].toString()));
                QCOMPARE(r[3].toString(), c.movedTo.isEmpty() ? QString() : web.url(c.movedTo));
            }
        }
        QCOMPARE(catalogue.table("select * from Net order by NetID"), netBefore);

        QStringList dead;
        // Names are collected in output order, so order matters in the comparison below.
        for (const QJsonValue& v : jsonRows(catalogue.run({"links", "dead", "--format", "json"})))
            dead << v.toObject()["name"].toString();
        QStringList expectedDead;
        // Dead means a final count of at least 3: 404, 500, never answers, connection reset and
        // redirect loop.
        for (const LinkCase& c : linkCases())
            if (c.failures.last() >= 3)
                expectedDead << c.name;
        QCOMPARE(dead, expectedDead);
        // The highest count after three runs is 3, so a threshold of 4 lists nothing.
        QCOMPARE(jsonRows(catalogue.run({"links", "dead", "--dead-after", "4", "--format", "json"})).size(), 0);

        QStringList moved;
        for (const QJsonValue& v : jsonRows(catalogue.run({"links", "moved", "--format", "json"})))
            moved << v.toObject()["name"].toString() + " " + v.toObject()["moved_to"].toString();
        // Only the 301 and 308 chains are recorded as moves; the 302 case is not.
        QCOMPARE(moved, (QStringList{"301 to 200 " + web.url("/ok"), "308, 301, 200 " + web.url("/ok")}));

        // The dry run must succeed without touching Net.
        const Run dryRun = catalogue.run({"links", "apply-moves", "--dry-run", "--format", "csv"});
        QVERIFY(dryRun.ok());
        QCOMPARE(catalogue.table("select * from Net order by NetID"), netBefore);
        // Nothing to rewrite, so nothing to confirm.
        QCOMPARE(catalogue.run({"links", "apply-moves"}).exitCode, 0);
        QCOMPARE(catalogue.table("select * from Net order by NetID"), netBefore);

        // Both moved addresses are the address of the site "200": left for the maintainer to merge.
        const Run apply = catalogue.run({"links", "apply-moves", "--yes", "--format", "csv"});
        QVERIFY2(apply.ok(), qPrintable(apply.err));
        // One "merge with" line for each of the two moved sites.
        QCOMPARE(apply.out.count("merge with"), 2);
        QVERIFY2(apply.err.contains("no addresses to rewrite"), qPrintable(apply.err));
        QCOMPARE(catalogue.table("select * from Net order by NetID"), netBefore);
    }

    // A server that misbehaves on purpose: each check still ends, within its
    // deadline, with the verdict the answer deserves.
    void misbehavingServers_data() { addServers(); }

    void misbehavingServers()
    {
        QFETCH(QString, server);
        ADMIN_REQUIRE_SERVER(server);
        // No failure counts here: a single run is made.
        struct Case
        {
            const char* name;
            QString path;
            QVariant status; // null when no status came
            QString error;   // part of the recorded error; empty for none
            QString movedTo; // path of the new address; empty for none
        };
        // The expectations require a status as soon as headers arrive, without waiting for the
        // body (endless and dripping bodies give 200), while headers dripped past the timeout give
        // a timeout. A 429 or 503 followed by 200 must end as 200; a path that answers 503 twice
        // is recorded as 503.
        const QList<Case> cases{
            {"GET with a body that never ends", "/endless", 200, "", ""},
            {"301 with a body that never ends", "/endless301", 200, "", "/ok"},
            {"a body that never ends, to HEAD too", "/endlesshead", 200, "", ""},
            {"a header byte every half second", "/drip", QVariant(), "timeout", ""},
            {"a body byte every half second", "/dripbody", 200, "", ""},
            {"429, Retry-After 1, then 200", "/busy429", 200, "", ""},
            {"503 without Retry-After, then 200", "/busy503", 200, "", ""},
            {"Retry-After of an hour", "/busylong", 200, "", ""},
            {"503 twice", "/down503", 503, "HTTP 503", ""},
            {"redirect to ftp", "/ftp", 301, "non-http", ""},
            {"redirects without end", "/chain", 301, "more than 10 redirects", ""},
            {"Chinese path", "/中文", 200, "", ""},
            {"redirect to a Chinese path", "/tochinese", 200, "", "/中文"},
        };
        LinkTestServer web;
        QVERIFY(web.ready());
        Catalogue catalogue(server);
        QHash<qlonglong, Case> byId;
        for (const Case& c : cases)
            byId.insert(catalogue.db().addSite(c.name, web.url(c.path), "综合", "门户"), c);

        // Up to eight checks at once, all against the one host.
        const Run run = catalogue.run({"links", "check", "--jobs", "8", "--per-host", "8", "--timeout", "2"});
        QVERIFY2(run.ok(), qPrintable(run.err));
        // Only a prefix is checked; every address here is http.
        QVERIFY2(run.out.startsWith(QString("checked %1 of %1 addresses").arg(cases.size())), qPrintable(run.out));
        // One run, so every LinkCheck row is that run's row.
        const QList<QVariantList> rows = catalogue.db().rows("select NetID, Status, Error, MovedTo from LinkCheck");
        QCOMPARE(rows.size(), cases.size());
        for (const QVariantList& r : rows) {
            const Case& c = byId.value(r[0].toLongLong());
            QVERIFY2(r[1].isNull() == c.status.isNull() && r[1].toInt() == c.status.toInt(), qPrintable(QString(c.name) + ": status " + r[1].toString()));
            // Stricter than check: an error is required to be empty when none is expected.
            QVERIFY2(c.error.isEmpty() ? r[2].toString().isEmpty() : r[2].toString().contains(c.error),
                     qPrintable(QString(c.name) + ": error " + r[2].toString()));
            QCOMPARE(r[3].toString(), c.movedTo.isEmpty() ? QString() : web.url(c.movedTo));
        }
    }

    // Checks redirected from several hosts to one keep to that host's limit.
    void redirectsKeepToTheirHostsLimit()
    {
        // web.url's second argument and ports() pick one of the server's ports by index.
        LinkTestServer web(4);
        QVERIFY(web.ready());
        Catalogue catalogue("sqlite");
        // Nine sites, three on each of the first three ports, each with a /port path naming 3,
        // plus three sites on port 3 directly.
        for (int from = 0; from < 3; ++from)
            for (int i = 0; i < 3; ++i)
                catalogue.db().addSite(QString("via %1 %2").arg(from).arg(i), web.url(QString("/port?3&%1").arg(i), from));
        for (int i = 0; i < 3; ++i)
            catalogue.db().addSite(QString("straight %1").arg(i), web.url(QString("/slow?%1").arg(i), 3));
        const Run run = catalogue.run({"links", "check", "--jobs", "8", "--per-host", "1", "--timeout", "30"});
        QVERIFY2(run.ok(), qPrintable(run.err));
        // 12 is the nine redirected sites plus the three direct ones, all ending in a clean 200.
        QCOMPARE(catalogue.db().scalar("select count(*) from LinkCheck where Status=200 and coalesce(Error, '')=''").toInt(), 12);

        // Raw socket request for /peak on port 3; reading continues until five seconds pass with
        // no data.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(web.ports()[3]));
        QVERIFY(socket.waitForConnected(5000));
        socket.write("GET /peak HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray answer;
        while (socket.waitForReadyRead(5000))
            answer += socket.readAll();
        // The body, everything after the first blank line, must be exactly "1", the same number
        // passed as --per-host.
        QCOMPARE(answer.mid(answer.indexOf("\r\n\r\n") + 4), QByteArray("1"));
    }

    // apply-moves never gives two catalogue rows one address: a move onto
    // the address of another site, or of an earlier move, is a merge for the
    // maintainer, and is left alone.
    void applyMoves_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QStringList>("sites");   // "name address" of each site, in NetID order
        QTest::addColumn<QStringList>("movedTo"); // the checked new address of each site, or ""
        QTest::addColumn<QStringList>("after");   // "name | address" of each site after apply-moves
        QTest::addColumn<int>("merges");
        // Each scenario is added once per server.
        for (const QString& server : servers()) {
            // A move to an unused address is rewritten and needs no merge.
            QTest::newRow(qPrintable(server + ": onto a free address"))
                << server << QStringList{"甲 http://a.example.cn/"} << QStringList{"http://b.example.cn/新"}
                << QStringList{"甲 | http://b.example.cn/新"} << 0;
            // A move onto another site's address is a merge; both rows keep their addresses.
            QTest::newRow(qPrintable(server + ": onto another site"))
                << server << QStringList{"甲 http://a.example.cn/", "乙 http://b.example.cn/"}
                << QStringList{"http://b.example.cn/", ""} << QStringList{"甲 | http://a.example.cn/", "乙 | http://b.example.cn/"} << 1;
            QTest::newRow(qPrintable(server + ": onto another site's other form"))
                << server << QStringList{"甲 http://a.example.cn/", "乙 www.b.example.cn"}
                << QStringList{"HTTP://WWW.B.example.cn/", ""} << QStringList{"甲 | http://a.example.cn/", "乙 | www.b.example.cn"} << 1;
            // The first move takes the new address; the second would duplicate it, so it is a
            // merge and 乙 keeps its address.
            QTest::newRow(qPrintable(server + ": two onto one new address"))
                << server << QStringList{"甲 http://a.example.cn/", "乙 http://b.example.cn/"}
                << QStringList{"http://c.example.cn/", "http://c.example.cn/"}
                << QStringList{"甲 | http://c.example.cn/", "乙 | http://b.example.cn/"} << 1;
        }
    }

    void applyMoves()
    {
        QFETCH(QString, server);
        QFETCH(QStringList, sites);
        QFETCH(QStringList, movedTo);
        QFETCH(QStringList, after);
        QFETCH(int, merges);
        ADMIN_REQUIRE_SERVER(server);
        Catalogue catalogue(server);
        for (int i = 0; i < sites.size(); ++i) {
            // The name is everything before the first space, the address everything after it.
            const QString name = sites[i].section(' ', 0, 0), address = sites[i].section(' ', 1);
            const qlonglong id = catalogue.db().addSite(name, address, "综合", "门户");
            // A LinkCheck row is inserted directly, carrying a status of 200, no error, zero
            // failures and the new address.
            if (!movedTo[i].isEmpty())
                catalogue.db().exec("insert into LinkCheck(NetID, RunTime, CheckTime, Address, Status, Error, MovedTo, Failures) "
                                    "values(?, ?, ?, ?, 200, '', ?, 0)",
                                    {id, QDateTime::currentDateTime(), QDateTime::currentDateTime(), address, movedTo[i]});
        }
        const Run dry = catalogue.run({"links", "apply-moves", "--dry-run", "--format", "json"});
        QVERIFY2(dry.ok(), qPrintable(dry.err));
        QJsonParseError error;
        const QJsonArray planned = QJsonDocument::fromJson(dry.out.toUtf8(), &error).array();
        // A parse check is needed because invalid output would also give an empty array, which
        // would pass when no merges are expected.
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(dry.out));
        int mergesListed = 0;
        for (const QJsonValue& v : planned)
            mergesListed += v.toObject()["action"].toString().startsWith("merge with") ? 1 : 0;
        QCOMPARE(mergesListed, merges);

        const QStringList before = catalogue.table("select NetName, NetAddress from Net order by NetID");
        // When nothing would change there is nothing to confirm, so the refusal case only applies
        // when a rewrite is expected.
        if (after != before) {
            // No terminal to confirm on and no --yes: nothing is rewritten.
            QCOMPARE(catalogue.run({"links", "apply-moves"}).exitCode, 1);
            QCOMPARE(catalogue.table("select NetName, NetAddress from Net order by NetID"), before);
        }
        // --yes confirms without a terminal.
        const Run apply = catalogue.run({"links", "apply-moves", "--yes"});
        QVERIFY2(apply.ok(), qPrintable(apply.err));
        QCOMPARE(catalogue.table("select NetName, NetAddress from Net order by NetID"), after);
    }

    // Ctrl+C: the run stops within moments and keeps what it has recorded.
    void interruptKeepsResults()
    {
        LinkTestServer web;
        QVERIFY(web.ready());
        Catalogue catalogue("sqlite");
        // With --jobs 1 and --per-host 1 the checks run one at a time, so after the wait the three
        // ok sites are done and a silent one is still pending.
        for (int i = 0; i < 3; ++i)
            catalogue.db().addSite(QString("ok%1").arg(i), web.url(QString("/ok?%1").arg(i)));
        for (int i = 0; i < 6; ++i)
            catalogue.db().addSite(QString("silent%1").arg(i), web.url(QString("/silent?%1").arg(i)));
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        process.setProcessEnvironment(environment);
        process.start(VELMORA_ADMIN_BINARY, {"--catalogue", catalogue.value(), "links", "check", "--jobs", "1", "--per-host", "1", "--timeout", "30"});
        QVERIFY(process.waitForStarted());
        // Well short of the 30-second timeout, so the silent check is still waiting when the
        // signal arrives.
        QTest::qWait(1500);
        QElapsedTimer stopping;
        stopping.start();
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(10000));
        // Five seconds is far below the pending check's 30-second timeout.
        QVERIFY(stopping.elapsed() < 5000);
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains("Interrupted"));
        // Exactly three rows, all 200: the interrupted silent checks leave nothing behind.
        QCOMPARE(catalogue.db().scalar("select count(*) from LinkCheck").toInt(), 3);
        QCOMPARE(catalogue.db().scalar("select count(*) from LinkCheck where Status=200").toInt(), 3);
    }
};

// Gives a main without a GUI application; the moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestAdminLinks)
#include "test_admin_links.moc"
