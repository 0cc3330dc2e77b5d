// The command line of velmora-admin: help of every command, exit codes,
// one-line errors, output formats and the maintainer's password.
#include "AdminTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace Admin;

// QTest runs these private slots in the order they are declared, and each slot ending in _data
// fills the rows that QFETCH reads in the slot of the same name without the suffix.
class TestAdminFrame : public QObject
{
    Q_OBJECT

private:
    // Every command with the options its help must show.
    static QList<QPair<QString, QStringList>> commandOptions()
    {
        // The order here is compared with the order of the program's help in
        // programHelpListsEveryCommand, so a new command goes in the place the help lists it. The
        // manual-page test walks this same list.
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
            {"installations list", {"--catalogue", "--format"}},
            {"installations release", {"--catalogue"}},
        };
    }

private slots:
    void commandHelpShowsItsOptions_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("options");
        // Each row is named after its command, so a failure reads e.g. "sites import", and it
        // carries that command's options, here {"--catalogue", "--dry-run", "--skip-bad"}.
        for (const auto& [command, options] : commandOptions())
            QTest::newRow(qPrintable(command)) << command << options;
    }

    void commandHelpShowsItsOptions()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, options);
        // Splitting on spaces turns a two-word command such as "links apply-moves" into two
        // arguments, so the run is velmora-admin links apply-moves --help.
        const Run run = runAdmin(command.split(' ') + QStringList{"--help"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith("Usage: velmora-admin " + command), qPrintable(run.out));
        // Every help ends with a worked example of the command.
        const QString example = run.out.section("\nExample:\n  ", 1).trimmed();
        // The trailing space lets a command at the very end match too: "velmora-admin tidy"
        // becomes "velmora-admin tidy ", which contains " tidy ". The spaces on both sides keep a
        // command from matching inside a longer word. The example must be a single line.
        QVERIFY2(example.startsWith("velmora-admin ") && (example + " ").contains(" " + command + " ") && !example.contains('\n'),
                 qPrintable(run.out));
        // Only the presence of each option's text is checked, as a plain substring, not its
        // description.
        for (const QString& option : options)
            QVERIFY2(run.out.contains(option), qPrintable(option + " missing from:\n" + run.out));
        // Help goes to standard output alone; anything on standard error fails the row.
        QVERIFY(run.err.isEmpty());
    }

    // The program's help lists exactly the commands the table above checks.
    void programHelpListsEveryCommand()
    {
        const Run run = runAdmin({"--help"});
        QCOMPARE(run.exitCode, 0);
        // Only the text after "Commands:\n" is scanned, so words in the usage lines above it are
        // never taken for commands.
        const QString commands = run.out.section("Commands:\n", 1);
        QStringList listed;
        // A command line is two spaces, one or two words, then at least two spaces before its
        // description; "  links check    …" captures "links check". Lines with other indentation,
        // a single space before the description or three words match nothing and are skipped.
        static const QRegularExpression line(R"(^  (\S+(?: \S+)?)\s{2,})");
        for (const QString& text : commands.split('\n')) {
            const QRegularExpressionMatch m = line.match(text);
            if (m.hasMatch())
                listed << m.captured(1);
        }
        QStringList expected;
        for (const auto& entry : commandOptions())
            expected << entry.first;
        // QCOMPARE on the lists checks order and count as well as content.
        QCOMPARE(listed, expected);
    }

    void exitCodes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // Empty for rows whose error text is not checked; an empty QString is contained in any
        // text, so such a row checks only the line's shape.
        QTest::addColumn<QString>("message"); // part of the one error line
        QTest::newRow("version") << QStringList{"--version"} << 0 << QString();
        // No command exits 2, but with no arguments the one-line check in exitCodes is skipped, so
        // whatever it prints is not examined.
        QTest::newRow("no command") << QStringList{} << 2 << QString();
        QTest::newRow("unknown command") << QStringList{"bogus"} << 2 << "unknown command";
        QTest::newRow("unknown option") << QStringList{"stats", "--bogus"} << 2 << "bogus";
        QTest::newRow("missing argument") << QStringList{"sites", "import"} << 2 << "FILE";
        QTest::newRow("bad number") << QStringList{"stats", "--days", "x"} << 2 << "--days";
        QTest::newRow("bad format") << QStringList{"--format", "xml", "stats"} << 2 << "--format";
        // Exit 2 marks a command line the program rejects; exit 1 marks one it accepts but cannot
        // carry out, here because the SQLite file is absent.
        QTest::newRow("missing catalogue file") << QStringList{"--catalogue", "sqlite:/nonexistent/c.db", "stats"} << 1 << "does not exist";
        // A kind the program names but does not know must appear in the message, while a value of
        // no kind at all makes the message name the option instead.
        QTest::newRow("unknown catalogue kind") << QStringList{"--catalogue", "oracle://a@b", "stats"} << 2 << "oracle";
        QTest::newRow("catalogue of no kind") << QStringList{"--catalogue", "foo://bar", "stats"} << 2 << "--catalogue";
        // A negative number is a word of the command, not an option: the run
        // gets as far as the catalogue.
        QTest::newRow("negative number as a word")
            << QStringList{"--catalogue", "sqlite:/nonexistent/c.db", "categories", "order", "综合", "-5"} << 1 << "does not exist";
        // The same command with "x" in place of "-5" is refused as a usage error whose message
        // contains "N".
        QTest::newRow("not a number") << QStringList{"--catalogue", "sqlite:/nonexistent/c.db", "categories", "order", "综合", "x"} << 2 << "N";

        // Port 1 on the local host, so the connection fails at run time and exits 1; only the
        // error line's shape is checked.
        QTest::newRow("server not reachable") << QStringList{"--catalogue", "postgresql://velmora_keeper@127.0.0.1:1", "stats"} << 1 << QString();
    }

    void exitCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const Run run = runAdmin(arguments);
        QCOMPARE(run.exitCode, exitCode);
        // The check covers every exit 1 and every exit 2 that had arguments, leaving out the
        // version row (0) and the no-command row (2 with empty arguments).
        if (exitCode == 1 || (exitCode == 2 && !arguments.isEmpty())) {
            // endsWith('\n') together with exactly one '\n' means the whole of standard error is
            // one line carrying the program's prefix.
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
        // QString() goes where the history tests pass kPassword, and 20000 is the bound the run is
        // given. The run must exit 1 and name the environment variable.
        const Run run = runAdmin({"--catalogue", "postgresql://velmora_keeper@127.0.0.1:1", "stats"}, QString(), 20000);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("VELMORA_ADMIN_PASSWORD"), qPrintable(run.err));
    }

    void listingFormats()
    {
        Catalogue catalogue("sqlite");
        // The first name holds a comma so that the CSV case below has to quote it.
        catalogue.db().exec("insert into GG(GGName, GGURL) values ('广告, 一', 'http://ad.example.cn'), ('b', 'www.b.cn')");
        const Run json = catalogue.run({"adverts", "list", "--format", "json"});
        QCOMPARE(json.exitCode, 0);
        // Output that is not JSON gives an empty array here, so the size check fails instead of
        // the indexing below.
        const QJsonArray rows = QJsonDocument::fromJson(json.out.toUtf8()).array();
        QCOMPARE(rows.size(), 2);
        // b comes first although it was inserted second, so the listing sets its own order rather
        // than following insertion.
        QCOMPARE(rows[0].toObject()["name"].toString(), QString("b"));
        QCOMPARE(rows[1].toObject()["name"].toString(), QString("广告, 一"));

        const Run csv = catalogue.run({"adverts", "list", "--format", "csv"});
        // CSV has a header row and CRLF line ends, and the field with a comma is wrapped in double
        // quotes.
        QCOMPARE(csv.out, QString("name,address\r\nb,www.b.cn\r\n\"广告, 一\",http://ad.example.cn\r\n"));

        // Both global options come before the command words here, where the other runs put them
        // elsewhere.
        const Run table = runAdmin({"--format", "table", "--catalogue", catalogue.value(), "adverts", "list"});
        // simplified() collapses the column padding, so the header matches whatever width the name
        // column has.
        QCOMPARE(table.out.split('\n').value(0).simplified(), QString("name address"));
        // The widest name is followed by exactly two spaces before its address.
        QVERIFY(table.out.contains("广告, 一  http://ad.example.cn"));
    }

    // Text from the catalogue that a terminal would act on is shown escaped
    // in a table and in CSV: clearing the screen, setting the title, ringing, the CSI
    // of C1 and a direction override; CJK and emoji keep their columns.
    void tableShowsControlCharactersEscaped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ESC clears the screen") << QString("\x1b[2J清屏") << QString("\\x1B[2J清屏");
        QTest::newRow("OSC sets the title") << QString("\x1b]0;假标题\x07") << QString("\\x1B]0;假标题\\x07");
        QTest::newRow("BEL") << QString("响\x07铃") << QString("响\\x07铃");
        QTest::newRow("C1 CSI") << QString("a") + QChar(0x9B) + "31m" << QString("a\\x9B31m");
        // The literal is split in two because "\x7fb" would be read as a single hex escape taking
        // in the b.
        QTest::newRow("DEL") << QString("a\x7f" "b") << QString("a\\x7Fb");
        QTest::newRow("direction override") << QString("moc.") + QChar(0x202E) + "evil" << QString("moc.\\u202Eevil");
        // 𠮷 lies outside the Basic Multilingual Plane, so it is a surrogate pair in QString, and
        // the emoji is too.
        QTest::newRow("plain text stays") << QString("新浪 😀 𠮷") << QString("新浪 😀 𠮷");
    }

    void tableShowsControlCharactersEscaped()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        Catalogue catalogue("sqlite");
        // The name is bound as a parameter so that control characters reach the database
        // unchanged. The second row, 'b', gives a line to align the address column against.
        catalogue.db().exec("insert into GG(GGName, GGURL) values (?, 'www.a.cn'), ('b', 'www.b.cn')", {name});
        const Run table = catalogue.run({"adverts", "list", "--format", "table"});
        QCOMPARE(table.exitCode, 0);
        // Every character of the table must be a newline, or be at least 0x20 and none of DEL, the
        // C1 range 0x80–0x9F or U+202E.
        for (const QChar c : table.out)
            QVERIFY2(c == '\n' || (c.unicode() >= 0x20 && c.unicode() != 0x7F && !(c.unicode() >= 0x80 && c.unicode() <= 0x9F) &&
                                   c.unicode() != 0x202E),
                     qPrintable(QString::number(c.unicode(), 16)));
        const QStringList lines = table.out.split('\n');
        QVERIFY2(table.out.contains(shown), qPrintable(table.out));
        // The address column starts at the same screen column on every line.
        auto width = [](const QString& text) {
            int w = 0;
            // toUcs4 counts a surrogate pair as one character. The listed ranges (CJK
            // 0x2E80–0xA4CF, emoji 0x1F300–0x1FAFF, everything from 0x20000 on) take two columns
            // and the rest one, so "广告, 一" is 2+2+1+1+2 = 8 columns.
            for (char32_t c : text.toUcs4())
                w += (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0x1F300 && c <= 0x1FAFF) || c >= 0x20000 ? 2 : 1;
            return w;
        };
        // The header's width up to "address" is the column where every address must begin.
        const int column = width(lines[0].left(lines[0].indexOf("address")));
        for (const QString& line : lines.mid(2)) {
            if (line.isEmpty())
                continue;
            QCOMPARE(width(line.left(line.indexOf("www."))), column);
        }
        // CSV shows the same escapes (a quoted field keeps its line breaks),
        // read back whole by Python's csv module.
        const Run csv = catalogue.run({"adverts", "list", "--format", "csv"});
        QCOMPARE(csv.exitCode, 0);
        QProcess python;
        // The script prints the first field of each record read from standard input. A quoted
        // field spanning lines is still one record, so each name comes back whole.
        python.start("python3", {"-c", "import csv,sys\nfor r in csv.reader(sys.stdin): print(r[0])"});
        python.write(csv.out.toUtf8());
        python.closeWriteChannel();
        // If python3 cannot be started, waitForFinished returns false and the row fails.
        QVERIFY(python.waitForFinished(30000));
        const QStringList cells = QString::fromUtf8(python.readAllStandardOutput()).split('\n');
        QVERIFY2(cells.contains(shown), qPrintable(cells.join(" / ")));
        // The same rule as the table, except that '\r' is allowed because CSV lines end in CRLF.
        for (const QChar c : csv.out)
            QVERIFY2(c == '\n' || c == '\r' || (c.unicode() >= 0x20 && c.unicode() != 0x7F && !(c.unicode() >= 0x80 && c.unicode() <= 0x9F) &&
                                                 c.unicode() != 0x202E),
                     qPrintable(QString::number(c.unicode(), 16)));
        // JSON carries the text itself, as data.
        const Run json = catalogue.run({"adverts", "list", "--format", "json"});
        QStringList names;
        for (const QJsonValue& v : QJsonDocument::fromJson(json.out.toUtf8()).array())
            names << v.toObject()["name"].toString();
        // Unlike the table and CSV, JSON must hold the raw name with its control characters, not
        // the escaped form.
        QVERIFY(names.contains(name));
    }

    // The manual page of velmora-admin, as man renders it: no warnings, and
    // every command of the program's help in it with its example.
    void manualPage()
    {
        // VELMORA_README is a path fixed at build time, and the manual page lies in packaging/
        // beside that file.
        const QString page = QFileInfo(VELMORA_README).dir().filePath("packaging/velmora-admin.1");
        QVERIFY(QFileInfo::exists(page));
        QProcess man;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A width of 200 keeps man from wrapping, so each command and its example stay on one line
        // for the substring checks.
        environment.insert("MANWIDTH", "200");
        // A UTF-8 locale keeps man from replacing non-ASCII text.
        environment.insert("LANG", "C.UTF-8");
        man.setProcessEnvironment(environment);
        // --warnings makes man report formatting warnings on standard error, and -l reads the page
        // from the file rather than searching the manual path.
        man.start("man", {"--warnings", "-l", page});
        QVERIFY(man.waitForFinished(30000));
        const QString text = QString::fromUtf8(man.readAllStandardOutput());
        const QString warnings = QString::fromUtf8(man.readAllStandardError());
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings));
        for (const auto& entry : commandOptions()) {
            // The seven spaces mean the command must start one of man's indented lines, not just
            // appear somewhere in the text.
            QVERIFY2(text.contains("\n       " + entry.first), qPrintable(entry.first));
            // The example comes from the program's own help, so the help and the manual page must
            // agree word for word.
            const QString example = runAdmin(entry.first.split(' ') + QStringList{"--help"}).out.section("\nExample:\n  ", 1).trimmed();
            QVERIFY2(text.contains(example), qPrintable(example));
        }
    }
};

QTEST_GUILESS_MAIN(TestAdminFrame)
#include "test_admin_frame.moc"
