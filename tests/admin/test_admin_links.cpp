// "links check", "links dead", "links moved" and "links apply-moves" of
// velmora-admin against a loopback HTTP server the test starts, on SQLite
// and PostgreSQL.
#include "AdminTestSupport.h"
#include "LinkTestServer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

using namespace Admin;

namespace {

struct LinkCase
{
    const char* name;
    const char* path;
    QVariant status;     // of the first run's check; null when none came
    QString error;       // part of the recorded error; empty for none
    QString movedTo;     // path of the new address; empty for none
    QList<int> failures; // consecutive failures recorded by runs 1, 2, 3
};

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

QJsonArray jsonRows(const Run& run)
{
    return QJsonDocument::fromJson(run.out.toUtf8()).array();
}

} // namespace

class TestAdminLinks : public QObject
{
    Q_OBJECT

private slots:
    void check_data()
    {
        QTest::addColumn<QString>("server");
        for (const QString& server : servers())
            QTest::newRow(qPrintable(server)) << server;
    }

    // Every case is a catalogue site; three runs; the table of results after each.
    void check()
    {
        QFETCH(QString, server);
        ADMIN_REQUIRE_SERVER(server);
        LinkTestServer web;
        QVERIFY(web.ready());
        Catalogue catalogue(server);
        QHash<qlonglong, LinkCase> byId;
        for (const LinkCase& c : linkCases())
            byId.insert(catalogue.db().addSite(c.name, web.url(c.path), "综合", "门户"), c);
        catalogue.db().addSite("ftp", "ftp://127.0.0.1/file", "综合", "门户");
        const QStringList netBefore = catalogue.table("select * from Net order by NetID");

        for (int runIndex = 0; runIndex < 3; ++runIndex) {
            const Run run = catalogue.run({"links", "check", "--jobs", "4", "--timeout", "1", "--dead-after", "3"});
            QVERIFY2(run.ok(), qPrintable(run.err));
            QVERIFY2(run.out.startsWith(QString("checked %1 of %1 addresses (1 not http)").arg(linkCases().size())), qPrintable(run.out));
            const QList<QVariantList> rows = catalogue.db().rows(
                "select NetID, Status, Error, MovedTo, Failures from LinkCheck c where LinkCheckID="
                "(select max(LinkCheckID) from LinkCheck l where l.NetID=c.NetID)");
            QCOMPARE(rows.size(), linkCases().size());
            for (const QVariantList& r : rows) {
                const LinkCase& c = byId.value(r[0].toLongLong());
                const QString where = QString("%1, run %2").arg(c.name).arg(runIndex + 1);
                QVERIFY2(r[4].toInt() == c.failures[runIndex], qPrintable(where + ": failures " + r[4].toString()));
                if (runIndex > 0)
                    continue;
                QVERIFY2(r[1].isNull() == c.status.isNull() && r[1].toInt() == c.status.toInt(), qPrintable(where + ": status " + r[1].toString()));
                QVERIFY2(r[2].toString().contains(c.error) && (c.failures[0] > 0) == !r[2].toString().isEmpty(),
                         qPrintable(where + ": error " + r[2].toString()));
                QCOMPARE(r[3].toString(), c.movedTo.isEmpty() ? QString() : web.url(c.movedTo));
            }
        }
        QCOMPARE(catalogue.table("select * from Net order by NetID"), netBefore);

        QStringList dead;
        for (const QJsonValue& v : jsonRows(catalogue.run({"links", "dead", "--format", "json"})))
            dead << v.toObject()["name"].toString();
        QStringList expectedDead;
        for (const LinkCase& c : linkCases())
            if (c.failures.last() >= 3)
                expectedDead << c.name;
        QCOMPARE(dead, expectedDead);
        QCOMPARE(jsonRows(catalogue.run({"links", "dead", "--dead-after", "4", "--format", "json"})).size(), 0);

        QStringList moved;
        for (const QJsonValue& v : jsonRows(catalogue.run({"links", "moved", "--format", "json"})))
            moved << v.toObject()["name"].toString() + " " + v.toObject()["moved_to"].toString();
        QCOMPARE(moved, (QStringList{"301 to 200 " + web.url("/ok"), "308, 301, 200 " + web.url("/ok")}));

        const Run dryRun = catalogue.run({"links", "apply-moves", "--dry-run", "--format", "csv"});
        QVERIFY(dryRun.ok());
        QCOMPARE(catalogue.table("select * from Net order by NetID"), netBefore);
        // No terminal to confirm on and no --yes: nothing is rewritten.
        QCOMPARE(catalogue.run({"links", "apply-moves"}).exitCode, 1);
        QCOMPARE(catalogue.table("select * from Net order by NetID"), netBefore);

        const Run apply = catalogue.run({"links", "apply-moves", "--yes", "--format", "csv"});
        QVERIFY2(apply.ok(), qPrintable(apply.err));
        QVERIFY(apply.out.contains("rewrote 2 addresses"));
        QCOMPARE(catalogue.table("select NetName, NetAddress from Net where NetName like '3%' order by NetID"),
                 (QStringList{"301 to 200 | " + web.url("/ok"), "308, 301, 200 | " + web.url("/ok"), "302 is not a move | " + web.url("/r302")}));
        QCOMPARE(jsonRows(catalogue.run({"links", "moved", "--format", "json"})).size(), 0);
    }

    // Ctrl+C: the run stops within moments and keeps what it has recorded.
    void interruptKeepsResults()
    {
        LinkTestServer web;
        QVERIFY(web.ready());
        Catalogue catalogue("sqlite");
        for (int i = 0; i < 3; ++i)
            catalogue.db().addSite(QString("ok%1").arg(i), web.url(QString("/ok?%1").arg(i)));
        for (int i = 0; i < 6; ++i)
            catalogue.db().addSite(QString("silent%1").arg(i), web.url(QString("/silent?%1").arg(i)));
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        process.setProcessEnvironment(environment);
        process.start(VELMORA_ADMIN_BINARY, {"--catalogue", catalogue.value(), "links", "check", "--jobs", "1", "--per-host", "1", "--timeout", "30"});
        QVERIFY(process.waitForStarted());
        QTest::qWait(1500);
        QElapsedTimer stopping;
        stopping.start();
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(10000));
        QVERIFY(stopping.elapsed() < 5000);
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains("Interrupted"));
        QCOMPARE(catalogue.db().scalar("select count(*) from LinkCheck").toInt(), 3);
        QCOMPARE(catalogue.db().scalar("select count(*) from LinkCheck where Status=200").toInt(), 3);
    }
};

QTEST_GUILESS_MAIN(TestAdminLinks)
#include "test_admin_links.moc"
