// The command line of velmora-admin: help of every command, exit codes,
// one-line errors, output formats and the maintainer's password.
#include "AdminTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace Admin;

class TestAdminFrame : public QObject
{
    Q_OBJECT

private:
    // Every command with the options its help must show.
    static QList<QPair<QString, QStringList>> commandOptions()
    {
        return {
            {"init", {"--catalogue", "--program-login"}},
            {"upgrade", {"--catalogue", "--dry-run"}},
            {"sites export", {"--catalogue", "--format"}},
            {"sites import", {"--catalogue", "--dry-run", "--skip-bad"}},
            {"categories list", {"--catalogue", "--format"}},
            {"categories rename", {"--catalogue"}},
            {"categories move", {"--catalogue"}},
            {"categories order", {"--catalogue"}},
            {"adverts list", {"--catalogue", "--format"}},
            {"adverts add", {"--catalogue"}},
            {"adverts remove", {"--catalogue"}},
            {"release show", {"--catalogue", "--format"}},
            {"release set", {"--catalogue", "--current", "--newest", "--download"}},
            {"tidy", {"--catalogue"}},
            {"restore", {"--catalogue", "--machine", "--before", "--dry-run"}},
            {"stats", {"--catalogue", "--format", "--days", "--top"}},
            {"suggestions", {"--catalogue", "--format", "--since", "--state"}},
            {"suggestions answer", {"--catalogue"}},
            {"candidates", {"--catalogue", "--format", "--min-machines"}},
            {"candidates promote", {"--catalogue", "--group", "--category", "--name"}},
            {"links check", {"--catalogue", "--jobs", "--per-host", "--timeout", "--dead-after", "--group", "--category"}},
            {"links dead", {"--catalogue", "--format", "--dead-after"}},
            {"links moved", {"--catalogue", "--format"}},
            {"links apply-moves", {"--catalogue", "--format", "--dry-run", "--yes"}},
        };
    }

private slots:
    void commandHelpShowsItsOptions_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("options");
        for (const auto& [command, options] : commandOptions())
            QTest::newRow(qPrintable(command)) << command << options;
    }

    void commandHelpShowsItsOptions()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, options);
        const Run run = runAdmin(command.split(' ') + QStringList{"--help"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith("Usage: velmora-admin " + command), qPrintable(run.out));
        for (const QString& option : options)
            QVERIFY2(run.out.contains(option), qPrintable(option + " missing from:\n" + run.out));
        QVERIFY(run.err.isEmpty());
    }

    // The program's help lists exactly the commands the table above checks.
    void programHelpListsEveryCommand()
    {
        const Run run = runAdmin({"--help"});
        QCOMPARE(run.exitCode, 0);
        const QString commands = run.out.section("Commands:\n", 1);
        QStringList listed;
        static const QRegularExpression line(R"(^  (\S+(?: \S+)?)\s{2,})");
        for (const QString& text : commands.split('\n')) {
            const QRegularExpressionMatch m = line.match(text);
            if (m.hasMatch())
                listed << m.captured(1);
        }
        QStringList expected;
        for (const auto& entry : commandOptions())
            expected << entry.first;
        QCOMPARE(listed, expected);
    }

    void exitCodes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message"); // part of the one error line
        QTest::newRow("version") << QStringList{"--version"} << 0 << QString();
        QTest::newRow("no command") << QStringList{} << 2 << QString();
        QTest::newRow("unknown command") << QStringList{"bogus"} << 2 << "unknown command";
        QTest::newRow("unknown option") << QStringList{"stats", "--bogus"} << 2 << "bogus";
        QTest::newRow("missing argument") << QStringList{"sites", "import"} << 2 << "FILE";
        QTest::newRow("bad number") << QStringList{"stats", "--days", "x"} << 2 << "--days";
        QTest::newRow("bad format") << QStringList{"--format", "xml", "stats"} << 2 << "--format";
        QTest::newRow("missing catalogue file") << QStringList{"--catalogue", "sqlite:/nonexistent/c.db", "stats"} << 1 << "does not exist";
        QTest::newRow("unknown catalogue kind") << QStringList{"--catalogue", "oracle://a@b", "stats"} << 1 << "oracle";
        QTest::newRow("server not reachable") << QStringList{"--catalogue", "postgresql://velmora_keeper@127.0.0.1:1", "stats"} << 1 << QString();
    }

    void exitCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const Run run = runAdmin(arguments);
        QCOMPARE(run.exitCode, exitCode);
        if (exitCode == 1 || (exitCode == 2 && !arguments.isEmpty())) {
            QVERIFY2(run.err.startsWith("velmora-admin: ") && run.err.endsWith('\n') && run.err.count('\n') == 1,
                     qPrintable(run.err));
            QVERIFY2(run.err.contains(message), qPrintable(run.err));
            QVERIFY(run.out.isEmpty());
        }
    }

    // No password in the environment and no terminal to ask on: the run
    // ends at once with a clear message instead of waiting or trying none.
    void passwordIsNeverGuessed()
    {
        const Run run = runAdmin({"--catalogue", "postgresql://velmora_keeper@127.0.0.1:1", "stats"}, QString(), 20000);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("VELMORA_ADMIN_PASSWORD"), qPrintable(run.err));
    }

    void listingFormats()
    {
        Catalogue catalogue("sqlite");
        catalogue.db().exec("insert into GG(GGName, GGURL) values ('广告, 一', 'http://ad.example.cn'), ('b', 'www.b.cn')");
        const Run json = catalogue.run({"adverts", "list", "--format", "json"});
        QCOMPARE(json.exitCode, 0);
        const QJsonArray rows = QJsonDocument::fromJson(json.out.toUtf8()).array();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].toObject()["name"].toString(), QString("b"));
        QCOMPARE(rows[1].toObject()["name"].toString(), QString("广告, 一"));

        const Run csv = catalogue.run({"adverts", "list", "--format", "csv"});
        QCOMPARE(csv.out, QString("name,address\nb,www.b.cn\n\"广告, 一\",http://ad.example.cn\n"));

        const Run table = runAdmin({"--format", "table", "--catalogue", catalogue.value(), "adverts", "list"});
        QCOMPARE(table.out.split('\n').value(0).simplified(), QString("name address"));
        QVERIFY(table.out.contains("广告, 一  http://ad.example.cn"));
    }
};

QTEST_GUILESS_MAIN(TestAdminFrame)
#include "test_admin_frame.moc"
