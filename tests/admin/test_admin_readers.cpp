// What the installations write, read by velmora-admin as a process on
// SQLite and PostgreSQL: suggestions (listed, answered), recommended
// candidates (grouped, promoted) and usage figures.
#include "AdminTestSupport.h"

#include <QSet>

#include "Dialect.h"
#include "SiteAddition.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace Admin;

namespace {

// Parses a run's standard output as one JSON array. If the output is not an array, this gives an
// empty array, so the size checks that follow fail cleanly.
QJsonArray jsonRows(const Run& run)
{
    return QJsonDocument::fromJson(run.out.toUtf8()).array();
}

// Writes one row of a machine's list into UsersM: machine goes to UserID, name to UserNetName,
// address to UserNetRuL and trade to Calling, with an empty UserName. The default time is taken
// anew at each call.
void addListRow(Catalogue& c, const QString& machine, const QString& address, const QString& name, const QString& trade,
                const QString& remark, const QDateTime& time = QDateTime::currentDateTime())
{
    c.db().exec("insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Writetime, Remark) values (?, '', ?, ?, ?, ?, ?)",
                {machine, name, address, trade, time, remark});
}

} // namespace

class TestAdminReaders : public QObject
{
    Q_OBJECT

private slots:
    void suggestions_data() { addServers(); }

    // Checks three things: suggestions are listed newest first, a --since bound filters them, and
    // answering one changes only that row.
    void suggestions()
    {
        QFETCH(QString, server);
        ADMIN_REQUIRE_SERVER(server);
        Catalogue catalogue(server);
        // LeaveTime is pasted into the SQL text with arg, while one, two and UseID are bound.
        // Every row starts with the remark 等待回复.
        const QString insert = "insert into LeaveWord(one, two, UseID, OtherUseID, Remark, LeaveTime) values (?, ?, ?, '系统', '等待回复', '%1')";
        catalogue.db().exec(insert.arg("2026-01-01 12:00:00"), {"旧的", "", "M1"});
        // The newest row carries a CRLF inside "two", which must come back unchanged through the
        // JSON output.
        catalogue.db().exec(insert.arg("2026-01-05 12:00:00"), {"最新", "第二\r\n行", "M2"});
        catalogue.db().exec(insert.arg("2026-01-03 12:00:00"), {"", "中间", "M3"});

        const Run all = catalogue.run({"suggestions", "--format", "json"});
        QVERIFY2(all.ok(), qPrintable(all.err));
        QJsonArray rows = jsonRows(all);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].toObject()["one"].toString(), QString("最新"));
        QCOMPARE(rows[0].toObject()["two"].toString(), QString("第二\r\n行"));
        QCOMPARE(rows[0].toObject()["machine"].toString(), QString("M2"));
        // Times 01-05, 01-03 and 01-01 give the order M2, M3, M1, whatever order the rows were
        // inserted in.
        QCOMPARE(rows[1].toObject()["machine"].toString(), QString("M3"));
        QCOMPARE(rows[2].toObject()["machine"].toString(), QString("M1"));

        const Run since = catalogue.run({"suggestions", "--since", "2026-01-02", "--format", "json"});
        // Only the 01-03 and 01-05 rows lie after 2026-01-02.
        QCOMPARE(jsonRows(since).size(), 2);

        // The id is taken from the listing rather than assumed, because the server assigns it.
        const qlonglong middle = rows[1].toObject()["id"].toInteger();
        const Run answer = catalogue.run({"suggestions", "answer", QString::number(middle), "谢谢，已加入"});
        QVERIFY2(answer.ok(), qPrintable(answer.err));
        // Only M3's row gains the 已回复 remark and the answer text. M1 and M2 keep a null Answer.
        QCOMPARE(catalogue.table("select UseID, Remark, Answer from LeaveWord order by UseID"),
                 (QStringList{"M1 | 等待回复 | <null>", "M2 | 等待回复 | <null>", "M3 | 已回复 | 谢谢，已加入"}));
        // The answer command is given an id that no row has and no text, and must exit with 1.
        QCOMPARE(catalogue.run({"suggestions", "answer", "999"}).exitCode, 1);
        // A --state value other than the two known remarks must exit with 2.
        QCOMPARE(catalogue.run({"suggestions", "--state", "其他"}).exitCode, 2);

        // After the answer, two rows (M1, M2) still wait and one is answered.
        const QJsonArray waiting = jsonRows(catalogue.run({"suggestions", "--state", "等待回复", "--format", "json"}));
        QCOMPARE(waiting.size(), 2);
        const QJsonArray answered = jsonRows(catalogue.run({"suggestions", "--state", "已回复", "--format", "json"}));
        QCOMPARE(answered.size(), 1);
        QCOMPARE(answered[0].toObject()["answer"].toString(), QString("谢谢，已加入"));
    }

    // Each case: the addresses several machines recommend (one machine
    // each), and the candidates expected as "machines" counts, most first.
    void candidateGrouping_data()
    {
        // Each row names its case as "<server> <case>", so every server runs every case.
        QTest::addColumn<QString>("server");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QList<int>>("machines");
        for (const QString& server : servers()) {
            // Returns a pointer to the new test row so that each case below can chain its values
            // with <<.
            auto row = [&](const char* name) { return &QTest::addRow("%s %s", qPrintable(server), name); };
            *row("alternate form") << server << QStringList{"www.x.com", "http://www.x.com"} << QList<int>{2};
            *row("letter case of the host") << server << QStringList{"http://WWW.X.com", "http://www.x.com", "WWW.x.COM"} << QList<int>{3};
            *row("trailing slash") << server << QStringList{"www.x.com/", "www.x.com", "http://www.x.com//"} << QList<int>{3};
            *row("path case counts") << server << QStringList{"www.x.com/A", "www.x.com/a"} << QList<int>{1, 1};
            *row("https is another site") << server << QStringList{"https://x.com", "http://x.com", "x.com"} << QList<int>{2, 1};
            *row("held by the catalogue") << server << QStringList{"www.sina.com.cn", "HTTP://WWW.SINA.COM.CN/"} << QList<int>{};
            *row("several sites") << server << QStringList{"a.cn", "b.cn", "http://b.cn", "c.cn", "www.c.cn", "c.cn/"}
                                  << QList<int>{2, 2, 1, 1};
        }
    }

    // Checks how recommended addresses from several machines are folded into candidates, and that
    // addresses the catalogue already holds are dropped.
    void candidateGrouping()
    {
        QFETCH(QString, server);
        QFETCH(QStringList, addresses);
        QFETCH(QList<int>, machines);
        ADMIN_REQUIRE_SERVER(server);
        Catalogue catalogue(server);
        // The Sina entry makes the "held by the catalogue" case yield no candidate at all.
        catalogue.db().addSite("新浪", "http://www.sina.com.cn", "综合", "门户");
        // Each address comes from its own machine M0, M1, …, so a candidate's machine count equals
        // the number of its forms in the case.
        for (int i = 0; i < addresses.size(); ++i)
            addListRow(catalogue, QString("M%1").arg(i), addresses[i], "站", "行业", "允许推荐");
        // Neither a site not recommended nor one the program matched counts.
        addListRow(catalogue, "N1", "www.not.cn", "不", "x", "不推荐");
        addListRow(catalogue, "N2", "www.lib.cn", "库", "x", "软件网址库");
        const Run run = catalogue.run({"candidates", "--format", "json"});
        QVERIFY2(run.ok(), qPrintable(run.err));
        QList<int> found;
        for (const QJsonValue& v : jsonRows(run))
            found << v.toObject()["machines"].toInt();
        QCOMPARE(found, machines);
    }

    void candidatesPromoted_data() { addServers(); }

    // Lists a candidate with its first and last dates, promotes it into Net and NetType, then
    // checks the program's own addition path against the promoted row.
    void candidatesPromoted()
    {
        QFETCH(QString, server);
        ADMIN_REQUIRE_SERVER(server);
        Catalogue catalogue(server);
        // The BigType row gives the --group value 综合 an existing group to name.
        catalogue.db().exec("insert into BigType(BigType, BCount) values ('综合', 1)");
        const QDateTime first = QDateTime(QDate(2026, 1, 2), QTime(8, 0));
        const QDateTime last = QDateTime(QDate(2026, 3, 4), QTime(9, 30));
        // Three forms of one site from three machines. Two rows say 工具站/软件 and one says 好工具/下载.
        // The expected name and trade are the shared pair.
        addListRow(catalogue, "M1", "www.tool.cn", "工具站", "软件", "允许推荐", last);
        addListRow(catalogue, "M2", "http://www.tool.cn/", "工具站", "软件", "允许推荐", first);
        addListRow(catalogue, "M3", "WWW.TOOL.CN", "好工具", "下载", "允许推荐", first.addDays(3));
        // This site has a single machine, so --min-machines 2 hides it.
        addListRow(catalogue, "M1", "www.one.cn", "一", "x", "允许推荐");

        const QJsonArray listed = jsonRows(catalogue.run({"candidates", "--min-machines", "2", "--format", "json"}));
        QCOMPARE(listed.size(), 1);
        const QJsonObject tool = listed[0].toObject();
        QCOMPARE(tool["machines"].toInt(), 3);
        QCOMPARE(tool["name"].toString(), QString("工具站"));
        QCOMPARE(tool["trade"].toString(), QString("软件"));
        // first_seen and last_seen are the lowest and highest Writetime in the group. M3's time,
        // 2026-01-05 08:00, lies between them and shows in neither.
        QCOMPARE(tool["first_seen"].toString(), QString("2026-01-02 08:00:00"));
        QCOMPARE(tool["last_seen"].toString(), QString("2026-03-04 09:30:00"));

        // Promoting with --group but without --category exits with 2 and writes nothing.
        QCOMPARE(catalogue.run({"candidates", "promote", "www.tool.cn", "--group", "综合"}).exitCode, 2);
        const Run promote = catalogue.run({"candidates", "promote", "www.tool.cn", "--group", "综合", "--category", "工具"});
        QVERIFY2(promote.ok(), qPrintable(promote.err));
        // The Net row keeps the address as typed, and both of its counters start at 0.
        QCOMPARE(catalogue.table("select NetName, NetAddress, BigType, NetType, UserCount, SumCount from Net"),
                 QStringList{"工具站 | www.tool.cn | 综合 | 工具 | 0 | 0"});
        QCOMPARE(catalogue.table("select BigType, Type, N_Count from NetType"), QStringList{"综合 | 工具 | 0"});
        QCOMPARE(catalogue.run({"candidates", "promote", "http://www.tool.cn", "--group", "综合", "--category", "工具"}).exitCode, 1);
        // Without --min-machines, one-machine candidates are listed too. The promoted site is no
        // longer a candidate.
        QCOMPARE(jsonRows(catalogue.run({"candidates", "--format", "json"})).size(), 1); // www.one.cn is left

        // The program's addition of the site, through the program's own
        // login, now finds it in the catalogue by the typed address or its
        // alternate form: the remark is "软件网址库" and the site gains a user.
        const QString program = catalogue.programValue().isEmpty() ? catalogue.value() : catalogue.programValue();
        TADOConnection connection(CatalogueLocation::parse(program).settings);
        installDialect(connection);
        TADOQuery list(connection, QStringLiteral("ADOQuery2"));
        TADOQuery lookup(connection, QStringLiteral("ADOQuery3"));
        const QStringList typed{"www.tool.cn", "http://www.tool.cn"};
        for (int i = 0; i < typed.size(); ++i) {
            // The machines are M9 and M10, which hold no list rows yet. The remark passed in is
            // 不推荐, but a catalogue match replaces it.
            SiteAddition addition(list, lookup, QStringLiteral("M%1").arg(9 + i));
            QCOMPARE(addition.add({QStringLiteral("工具站"), typed[i], QStringLiteral("软件")}, QStringLiteral("不推荐")),
                     SiteAddition::Outcome::AddedFromCatalogue);
        }
        // UserCount went from 0 at promotion to 2, one for each addition.
        QCOMPARE(catalogue.table("select UserCount from Net where NetAddress = 'www.tool.cn'"), QStringList{"2"});
        QCOMPARE(catalogue.table("select Remark from UsersM where UserID in ('M9', 'M10')"),
                 (QStringList{"软件网址库", "软件网址库"}));
    }

    // The figures of "stats" against counts the test makes from the rows it
    // wrote: start-ups over several days, lists of several sizes.
    void stats_data() { addServers(); }

    // Checks each "stats" figure against a count worked out here from the rows the test wrote, in
    // JSON, table and CSV form.
    void stats()
    {
        QFETCH(QString, server);
        ADMIN_REQUIRE_SERVER(server);
        Catalogue catalogue(server);
        const QDateTime now = QDateTime::currentDateTime();
        // Machine M<i> first starts daysAgo[i] days ago, which gives 11 machines in all.
        const QList<double> daysAgo{0.1, 0.5, 2, 3, 6.5, 8, 15, 29, 31, 60, 400};
        // Machine i started daysAgo[i] days ago; some machines started again since.
        QList<QPair<int, double>> starts;
        for (int i = 0; i < daysAgo.size(); ++i)
            starts << qMakePair(i, daysAgo[i]);
        // These are extra starts for machines already started. M0 has three starts within a day
        // but must count once. M9 at 4 days and M10 at 20 days move those machines into windows
        // that their first start misses.
        starts << qMakePair(0, 0.2) << qMakePair(0, 0.3) << qMakePair(9, 4.0) << qMakePair(10, 20.0);
        for (const auto& [machine, ago] : starts)
            catalogue.db().exec("insert into LoadInfo(UseID, LoadTime) values (?, ?)",
                                {QString("M%1").arg(machine), now.addSecs(qint64(-ago * 86400))});
        // Lists of 3, 1, 5, 2 and 2 rows on M0 to M4 make 13 rows in all. Sorted, they are 1, 2,
        // 2, 3, 5, so the median is 2 and the maximum is 5.
        const QList<int> listSizes{3, 1, 5, 2, 2};
        for (int m = 0; m < listSizes.size(); ++m)
            for (int s = 0; s < listSizes[m]; ++s)
                addListRow(catalogue, QString("M%1").arg(m), QString("www.s%1.cn").arg(s), "站", "x", "不推荐");
        // The expected top lists are 乙 then 甲 by users, with 30 visits first by visits. These fit
        // the fifth argument as users and the sixth as visits.
        catalogue.db().addSite("甲", "www.a.cn", "综合", "门户", 5, 1);
        catalogue.db().addSite("乙", "www.b.cn", "综合", "门户", 9, 7);
        catalogue.db().addSite("丙", "www.c.cn", "综合", "门户", 1, 30);
        // 新闻 has the highest N_Count, 11, so it leads the categories. The CSV check below expects
        // it as the row 综合,新闻,11.
        catalogue.db().exec("insert into NetType(BigType, Type, N_Count) values ('综合', '门户', 4), ('综合', '新闻', 11), ('工具', '软件', 2)");
        // Two of the three suggestions are still waiting, which is the figure expected for
        // suggestions_waiting.
        catalogue.db().exec("insert into LeaveWord(one, two, UseID, OtherUseID, Remark) values ('a', '', 'M1', '系统', '等待回复'), "
                            "('b', '', 'M2', '系统', '等待回复'), ('c', '', 'M3', '系统', '已回复')");

        // Machines, not start-up records.
        auto within = [&](double days) {
            // Counts distinct machines with any start under the given number of days. With the
            // starts above, 1 day gives 2 (M0, M1), 7 gives 6, 10 gives 7, and 30 gives 10, since
            // M8 at 31 days stays out.
            QSet<int> machines;
            for (const auto& [machine, ago] : starts)
                if (ago < days)
                    machines << machine;
            return int(machines.size());
        };
        QList<int> sorted = listSizes;
        std::sort(sorted.begin(), sorted.end());
        // --days 10 adds a started_10_days figure next to the fixed 1, 7 and 30 day ones. --top 2
        // cuts each top list to two entries.
        const Run run = catalogue.run({"stats", "--days", "10", "--top", "2", "--format", "json"});
        QVERIFY2(run.ok(), qPrintable(run.err));
        const QJsonObject stats = QJsonDocument::fromJson(run.out.toUtf8()).object();
        // Installations counts machines (11), while start_up_records counts every start (15).
        QCOMPARE(stats["installations"].toInt(), int(daysAgo.size()));
        QCOMPARE(stats["start_up_records"].toInt(), int(starts.size()));
        QCOMPARE(stats["started_1_day"].toInt(), within(1));
        QCOMPARE(stats["started_7_days"].toInt(), within(7));
        QCOMPARE(stats["started_30_days"].toInt(), within(30));
        QCOMPARE(stats["started_10_days"].toInt(), within(10));
        QCOMPARE(stats["sites_in_lists"].toInt(), std::accumulate(listSizes.begin(), listSizes.end(), 0));
        QCOMPARE(stats["machines_with_lists"].toInt(), int(listSizes.size()));
        // sorted[5 / 2] is sorted[2], which is 2.
        QCOMPARE(stats["sites_per_machine_median"].toDouble(), double(sorted[sorted.size() / 2]));
        QCOMPARE(stats["sites_per_machine_max"].toInt(), sorted.last());
        QCOMPARE(stats["suggestions_waiting"].toInt(), 2);
        const QJsonArray byUsers = stats["top_sites_by_users"].toArray();
        QCOMPARE(byUsers.size(), 2);
        QCOMPARE(byUsers[0].toObject()["name"].toString(), QString("乙"));
        QCOMPARE(byUsers[1].toObject()["name"].toString(), QString("甲"));
        QCOMPARE(stats["top_sites_by_visits"].toArray()[0].toObject()["visits"].toInt(), 30);
        QCOMPARE(stats["top_categories_by_clicks"].toArray()[0].toObject()["category"].toString(), QString("新闻"));

        // For the table format, only a successful run with the figure's name in it is checked.
        const Run table = catalogue.run({"stats", "--format", "table"});
        QVERIFY(table.ok());
        QVERIFY(table.out.contains("installations"));

        // CSV: one table, every row once, CRLF line ends; the 30 days asked
        // for are the started_30_days row, not a second one.
        const Run csv = catalogue.run({"stats", "--days", "30", "--top", "2", "--format", "csv"});
        QVERIFY2(csv.ok(), qPrintable(csv.err));
        // Splitting on CRLF leaves an empty last piece after the final line end, which is removed.
        QVERIFY(csv.out.endsWith("\r\n"));
        QStringList lines = csv.out.split("\r\n");
        lines.removeLast();
        QCOMPARE(lines.first(), QString("list,name,detail,value"));
        // The lines as a set must be as many as the lines as a list, so no row is printed twice.
        QCOMPARE(int(QSet<QString>(lines.begin(), lines.end()).size()), int(lines.size()));
        QVERIFY(lines.contains(QString("figures,installations,,%1").arg(daysAgo.size())));
        QVERIFY(lines.contains(QString("figures,started_30_days,,%1").arg(within(30))));
        QVERIFY(lines.contains("top_categories_by_clicks,综合,新闻,11"));
        // Every line must have exactly four fields and no bare newline, so no value may contain a
        // comma or a line break.
        for (const QString& line : lines)
            QVERIFY2(!line.contains('\n') && line.count(',') == 3, qPrintable(line));
    }
};

// Runs the tests with a core application only, so no window system is needed.
QTEST_GUILESS_MAIN(TestAdminReaders)
#include "test_admin_readers.moc"
