// The windows' handlers on a real PostgreSQL catalogue, reached through the
// native driver and through ODBC: a whole run of the main and library
// windows, hostile input in every field a user types into, and the address
// tidy-up under the program's login and under a maintainer's.
#include "IntegrationSupport.h"
#include "ServiceProcess.h"

#include "Failure.h"
#include "UAboud.h"

#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

using namespace Integration;

// Qt Test runs each private slot with a "_data" partner once for every row that partner adds,
// fetching the row's values by column name; the three tests are independent and each builds its
// own catalogue.
class TestProgramOnPostgres : public QObject
{
    Q_OBJECT

private slots:
    void wholeRun_data();
    void wholeRun();
    void hostileInput_data();
    void hostileInput();
    void tidyUp_data();
    void tidyUp();
};

// The native driver, ODBC, and the catalogue service in front of the server.
QStringList pathsToCatalogue()
{
    // "service" is not a Qt driver name; wholeRun and hostileInput recognise it by text, back the
    // catalogue with the native QPSQL kind and start a ServiceProcess in front of it, while
    // tidyUp_data takes drivers() alone and so never goes through the service.
    return drivers() << QStringLiteral("service");
}

void TestProgramOnPostgres::wholeRun_data()
{
    // Adds the QString column "driver" that wholeRun reads with QFETCH; the row name is the driver
    // text, so a failure report names the path taken.
    addDriverColumn();
    for (const QString& driver : pathsToCatalogue())
        QTest::newRow(qPrintable(driver)) << driver;
}

void TestProgramOnPostgres::wholeRun()
{
    QFETCH(QString, driver);
    const bool throughService = driver == QLatin1String("service");
    PostgresCatalogue catalogue(PostgresCatalogue::kindOf(throughService ? QStringLiteral("QPSQL") : driver));
    addSmallCatalogue(catalogue);
    // A start-up record from another machine makes the program's own start the second one, which
    // gives the "第2人" status panel checked below while the count for TEST-DRIVE-0001 stays at 1.
    catalogue.exec("insert into LoadInfo(UseID, LoadTime) values ('OTHER-MACHINE', '2020-01-01 00:00:00')");

    // The service lives until the end of the test; if it fails to start, its captured output
    // becomes the failure text.
    std::unique_ptr<ServiceProcess> service;
    if (throughService) {
        service = std::make_unique<ServiceProcess>(catalogue.deploymentValue());
        QVERIFY2(service->start(), qPrintable(service->output()));
    }
    // Through the service the program gets settings for the machine TEST-DRIVE-0001, which is the
    // UseID the LoadInfo and UsersM checks expect.
    Window w(service ? service->programSettings(QStringLiteral("TEST-DRIVE-0001")) : catalogue.settings());
    QVERIFY(w.shown);
    // Over the service the connection reports no Qt driver name, yet the server kind must still be
    // PostgreSQL.
    QCOMPARE(w.main->connection().driverName(), throughService ? QString() : driver);
    QCOMPARE(w.main->connection().server(), ServerKind::Postgresql);
    QCOMPARE(w.messages.texts(), QStringList());

    // Start page: "select Top N" ran as "limit N", ordered by the counters.
    QCOMPARE(w.child<QLabel>("suiURLLabel1")->text(), QString("新浪"));
    // Labels 13 and 15 come from a different list than labels 1 and 2, so the same site name can
    // show up twice.
    QCOMPARE(w.child<QLabel>("suiURLLabel2")->text(), QString("网易"));
    QCOMPARE(w.child<QLabel>("suiURLLabel13")->text(), QString("新浪"));
    QCOMPARE(w.child<QLabel>("suiURLLabel15")->text(), QString("人民网"));
    QCOMPARE(w.child<QLabel>("suiURLLabel8")->text(), QString("广告一"));
    QCOMPARE(catalogue.scalar("select count(*) from LoadInfo where UseID = 'TEST-DRIVE-0001'").toInt(), 1);
    QStringList status;
    for (const QLabel* panel : w.child<QStatusBar>("StatusBar1")->findChildren<QLabel*>())
        status << panel->text();
    QVERIFY2(status.contains(QStringLiteral("   您是使用本软件的第2人")), qPrintable(status.join('|')));

    // Adding a site the catalogue holds under its other form.
    w.addSite("163", "http://www.163.com", "门户");
    QCOMPARE(w.messages.texts(), QStringList());
    QCOMPARE(w.listRows(), 1);
    const auto added = catalogue.rows("select UserID, UserName, UserNetName, UserNetRuL, Calling, Remark, UseCount, Writetime is not null from UsersM");
    QCOMPARE(added.size(), 1);
    // rowText joins the columns with " | ": UserName is left empty, Remark gets "软件网址库", UseCount
    // starts at 0, and the last column shows that a write time was set.
    QCOMPARE(rowText(added[0]), QString("TEST-DRIVE-0001 |  | 163 | http://www.163.com | 门户 | 软件网址库 | 0 | true"));
    QCOMPARE(catalogue.scalar("select UserCount from Net where NetAddress = 'www.163.com'").toInt(), 8);

    // Visiting it twice from the list.
    w.main->DBGrid1DblClick();
    // Each double click launches the selected address once: UseCount goes from 0 to 2 and only
    // this one Net row gains a write time.
    w.main->DBGrid1DblClick();
    QCOMPARE(w.launches.files(), QStringList({"http://www.163.com", "http://www.163.com"}));
    QCOMPARE(catalogue.scalar("select UseCount from UsersM").toInt(), 2);
    QCOMPARE(catalogue.scalar("select SumCount from Net where NetAddress = 'www.163.com'").toInt(), 32);
    QCOMPARE(catalogue.scalar("select count(*) from Net where WriteTime is not null").toInt(), 1);

    // The library window, opened from the menu: tree, category, visit, copy, suggestion.
    bool driven = false;
    // The zero-delay timer fires once N7Click has opened the library window and is waiting in its
    // event loop, and the lambda drives that window from inside it; a failed check returns from
    // the lambda before driven is set, so the QVERIFY after N7Click reports it.
    QTimer::singleShot(0, [&] {
        TFKorvath* library = FKorvath;
        QVERIFY(library);
        auto* tree = WindowDriving::child<QTreeWidget>(library, "TreeView1");
        QVERIFY2(tree->topLevelItemCount() == 2, qPrintable(w.messages.texts().join(QLatin1Char('|'))));
        QCOMPARE(tree->topLevelItem(0)->text(0), QString("工具"));
        QCOMPARE(tree->topLevelItem(1)->child(0)->text(0), QString("门户"));
        // Chooses the second category under the second top-level entry; TreeView1Click then
        // narrows the grid to that category's single site.
        tree->setCurrentItem(tree->topLevelItem(1)->child(1));
        library->TreeView1Click();
        auto* grid = WindowDriving::child<QTableView>(library, "DBGrid1");
        QCOMPARE(grid->model()->rowCount(), 1);
        library->DBGrid1DblClick();
        library->N4Click();
        // The padding and the CRLF are typed on purpose; LeaveWord must store only "多一些软件", with
        // the second answer empty.
        WindowDriving::child<QPlainTextEdit>(library, "Memo1")->setPlainText("  多一些软件  \r\n");
        WindowDriving::child<QPushButton>(library, "Button1")->click();
        library->close();
        driven = true;
    });
    // Returns only after the lambda has closed the library window.
    w.main->N7Click();
    QVERIFY(driven);
    QCOMPARE(w.messages.texts(), QStringList({"留言成功！"}));
    QCOMPARE(catalogue.scalar("select N_Count from NetType where Type = '新闻'").toInt(), 4);
    QCOMPARE(catalogue.scalar("select SumCount from Net where NetName = '人民网'").toInt(), 21);
    QCOMPARE(catalogue.scalar("select UserCount from Net where NetName = '人民网'").toInt(), 2);
    QCOMPARE(catalogue.rows("select UserNetRuL, Calling, Remark from UsersM where UserNetName = '人民网'").size(), 1);
    QCOMPARE(rowText(catalogue.rows("select one, two, UseID, OtherUseID, Remark from LeaveWord")[0]),
             QString("多一些软件 |  | TEST-DRIVE-0001 | 系统 | 等待回复"));

    // The About window reads the version record.
    TFAboud about(w.main->connection());
    about.show();
    QCOMPARE(w.messages.texts(), QStringList({"留言成功！"}));
    QCOMPARE(about.findChild<QLabel*>("suiURLLabel2")->text(), QString("http://down.example.cn/velmora.zip"));
}

// Hostile texts, each put in one field. A value that fits its column is
// stored exactly (trimmed at both ends, as every typed text is); a longer one
// is refused by the server and leaves the whole catalogue as it was. The
// suggestion boxes' columns take 4000 characters (step SuggestionLength).
void TestProgramOnPostgres::hostileInput_data()
{
    addDriverColumn();
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("input");

    // Each pair holds the row-name suffix and the text that is typed into the field.
    const QList<QPair<const char*, QString>> inputs{
        {"quotes", QStringLiteral("O'Reilly's ''站'' \"quoted\" \\' \\\"")},
        {"statement separators", QStringLiteral("x'); drop table Net; delete from UsersM; select ('1")},
        {"sql comments", QStringLiteral("a -- rest /* open * / b */ c #x")},
        {"markers and placeholders", QStringLiteral(":UserID ? $1 %s {fn now()} :Netaddress1")},
        {"control characters", QStringLiteral("a") + QChar(0x01) + "b" + QChar(0x07) + "c" + QChar(0x1b) + "[31m\td" + QChar(0x7f)},
        {"emoji", QStringLiteral("网站😀🎉👨‍👩‍👧🀄")},
        {"right to left", QStringLiteral("\u200Fمرحبا بالعالم שלום \u202Eabc\u202C")},
        {"blanks around", QStringLiteral("  \t 中 间 \t ")},
        {"100 characters", QString(100, QChar(0x957F))},
        {"101 characters", QString(101, QChar(0x957F))},
        {"300 characters", QString(300, QLatin1Char('x'))},
        {"100000 characters", QString(100000, QChar(0x5B57))},
    };
    // Three line edits of the main window and the two suggestion memos of the library window; each
    // path × field × input gives one row.
    const QStringList fields{"Edit1", "Edit2", "Edit3", "Memo1", "Memo2"};
    for (const QString& driver : pathsToCatalogue())
        for (const QString& field : fields)
            for (const auto& input : inputs)
                QTest::addRow("%s %s %s", qPrintable(driver), qPrintable(field), input.first)
                    << driver << field << input.second;
}

void TestProgramOnPostgres::hostileInput()
{
    QFETCH(QString, driver);
    QFETCH(QString, field);
    QFETCH(QString, input);

    // Column and width each field is stored in (catalogue/schema/postgresql.sql).
    const QMap<QString, QPair<QString, int>> column{
        {"Edit1", {"UserNetName", 100}}, {"Edit2", {"UserNetRuL", 255}}, {"Edit3", {"Calling", 100}},
        {"Memo1", {"one", 4000}}, {"Memo2", {"two", 4000}}};
    // Widths are in characters: 100 for the name and trade fields, 255 for the address, 4000 for
    // each suggestion answer.
    const int width = column[field].second;

    const bool throughService = driver == QLatin1String("service");
    PostgresCatalogue catalogue(PostgresCatalogue::kindOf(throughService ? QStringLiteral("QPSQL") : driver));
    addSmallCatalogue(catalogue);
    std::unique_ptr<ServiceProcess> service;
    if (throughService) {
        service = std::make_unique<ServiceProcess>(catalogue.deploymentValue());
        QVERIFY2(service->start(), qPrintable(service->output()));
    }
    Window w(service ? service->programSettings(QStringLiteral("TEST-DRIVE-0001")) : catalogue.settings());
    QVERIFY(w.shown);
    QCOMPARE(w.messages.texts(), QStringList());
    const Contents before = contents(catalogue);

    const bool mainWindow = field.startsWith(QLatin1String("Edit"));
    QString held;
    QString heldAfter; // what a suggestion box holds after the press
    if (mainWindow) {
        // The two fields not under test get plain values, so a refusal can only come from the
        // hostile text.
        QMap<QString, QString> typed{{"Edit1", "名称"}, {"Edit2", "www.plain.example"}, {"Edit3", "行业"}};
        typed[field] = input;
        w.child<QLineEdit>(qPrintable(field))->setText(input);
        held = w.child<QLineEdit>(qPrintable(field))->text();
        w.addSite(typed["Edit1"], typed["Edit2"], typed["Edit3"]);
    } else {
        Library library(*w.main);
        QVERIFY(library.shown);
        library.child<QPlainTextEdit>(qPrintable(field))->setPlainText(input);
        // The other memo gets an ordinary answer, so the suggestion is complete and only the
        // tested text can be refused.
        library.child<QPlainTextEdit>(field == "Memo1" ? "Memo2" : "Memo1")->setPlainText("另一个");
        held = library.child<QPlainTextEdit>(qPrintable(field))->toPlainText();
        library.child<QPushButton>("Button1")->click();
        // Read after the press, so a refused suggestion can be checked to leave the memo's text in
        // place.
        heldAfter = library.child<QPlainTextEdit>(qPrintable(field))->toPlainText();
    }
    // The expectation follows what the field holds, which is what the program reads.
    const QString expected = trimLow(held);
    // Counting UCS-4 code points matches the server's character count: "😀" is two UTF-16 units but
    // one character, and 101 copies of 长 exceed Edit1's 100 yet fit Edit2's 255.
    const bool fits = width < 0 || expected.toUcs4().size() <= width;

    Contents after = contents(catalogue);
    if (fits) {
        QCOMPARE(w.messages.texts(), mainWindow ? QStringList() : QStringList{"留言成功！"});
        const QString table = mainWindow ? "UsersM" : "LeaveWord";
        const QString stored = catalogue.scalar(QStringLiteral("select %1 from %2").arg(column[field].first, table)).toString();
        // Lengths are compared first, and the full texts are then tested with QVERIFY, so a
        // failure does not print both texts, which can be 100000 characters long.
        QCOMPARE(stored.size(), expected.size());
        QVERIFY(stored == expected);
        // Exactly one row is added to the target table, and every other table must equal its
        // snapshot from before the press.
        QCOMPARE(after[table].size(), before[table].size() + 1);
        after.remove(table);
        Contents rest = before;
        rest.remove(table);
        QVERIFY(after == rest);
    } else {
        // A refusal shows a single error box: the server's own message for the main window, and
        // the program's length message for a suggestion.
        QCOMPARE(w.messages.messages.size(), 1);
        QCOMPARE(w.messages.messages[0].icon, MessageBoxes::Icon::Error);
        QVERIFY2(w.messages.texts()[0].contains(mainWindow ? "value too long for type character varying"
                                                           : "留言太长：每个回答最多 4000 个字"),
                 qPrintable(w.messages.texts()[0].left(300)));
        QVERIFY(after == before);
        // The fields keep their text for another try.
        if (mainWindow)
            QCOMPARE(w.child<QLineEdit>(qPrintable(field))->text(), held);
        else
            QVERIFY(heldAfter == held);
    }

    // The program goes on working.
    w.messages.messages.clear();
    // After a success or a refusal, a plain addition must still go through with no message.
    w.addSite("之后", "www.after.example", "之后");
    QCOMPARE(w.messages.texts(), QStringList());
    QCOMPARE(catalogue.scalar("select count(*) from UsersM where UserNetRuL = 'www.after.example'").toInt(), 1);
}

// The tidy-up needs update on Net.NetAddress, which only the maintainer's
// role holds (catalogue/schema/grants-postgresql.sql).
void TestProgramOnPostgres::tidyUp_data()
{
    addDriverColumn();
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("allowed");
    for (const QString& driver : drivers()) {
        // The program's login lacks update rights on Net.NetAddress, so the handler must report
        // the server's refusal.
        QTest::addRow("%s program login", qPrintable(driver)) << driver << "velmora" << false;
        QTest::addRow("%s maintainer login", qPrintable(driver)) << driver << "velmora_keeper" << true;
    }
}

void TestProgramOnPostgres::tidyUp()
{
    QFETCH(QString, driver);
    QFETCH(QString, login);
    QFETCH(bool, allowed);

    PostgresCatalogue catalogue(PostgresCatalogue::kindOf(driver), login);
    catalogue.addSite("a", "http://a.example/");
    catalogue.addSite("b", "http://b.example");
    catalogue.addSite("c", "http://c.example// ");
    Window w(catalogue);
    QVERIFY(w.shown);
    QCOMPARE(w.messages.texts(), QStringList());
    const Contents before = contents(catalogue);

    // The button is never shown; clicking it runs the handler through its binding.
    w.child<QPushButton>("Button1")->click();

    // Ordering by NetID fixes the row order, so the result can be compared with a list.
    const auto addresses = catalogue.rows("select NetAddress from Net order by NetID");
    QStringList stored;
    for (const auto& row : addresses)
        stored << row[0].toString();
    if (allowed) {
        QCOMPARE(w.messages.texts(), QStringList({"修改成功!"}));
        QCOMPARE(stored, QStringList({"http://a.example", "http://b.example", "http://c.example/"}));
    } else {
        QCOMPARE(w.messages.messages.size(), 1);
        // The server reports the table as "net" because PostgreSQL folds unquoted names to lower
        // case.
        QVERIFY2(w.messages.texts()[0].contains("permission denied for table net"), qPrintable(w.messages.texts()[0]));
        QVERIFY(contents(catalogue) == before);
    }
}

// QTEST_MAIN creates the application object and runs the slots; the moc include is needed because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestProgramOnPostgres)
#include "test_pg_program.moc"
