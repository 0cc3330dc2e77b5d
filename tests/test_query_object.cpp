// The query object against a real SQLite catalogue: binding markers by name,
// the snapshot it keeps, reads of NULL, and reopening a closed connection.
#include "CatalogueFixture.h"
#include "Dialect.h"
#include "Failure.h"
#include "ParameterMarkers.h"
#include "Snapshot.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QtTest>

#include <functional>

// Each test builds its own SQLite catalogue, then drives TADOConnection and TADOQuery against it.
// The catalogue fixture reads and writes the file directly to check the results.
class TestQueryObject : public QObject
{
    Q_OBJECT

private slots:
    void binding_data();
    void binding();
    void sameStatementAgain();
    void twoLineInsert();
    void emptyTextIsNotNull();
    void snapshotIgnoresLaterWrites();
    void cursorWalk();
    void nullReads();
    void fieldNamesIgnoreCase();
    void closedQueryObject();
    void failuresNameTheQueryObject_data();
    void failuresNameTheQueryObject();
    void opensClosedConnection();
    void unreachableCatalogueThrowsDriverText();
    void markersInLiteralsAreText();
    void topRewrite_data();
    void topRewrite();
    void textRoundTrip_data();
    void textRoundTrip();
    void valueKinds_data();
    void valueKinds();
    void manyRowsRoundTrip();
    void repeatedSelect_data();
    void repeatedSelect();
    void selectLeavesNoReader();
};

void TestQueryObject::binding_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("names");   // bound in this order
    QTest::addColumn<QString>("failure");     // empty: the select runs
    QTest::addColumn<int>("rows");

    // Markers are :NetAddress and :NetAddress1. One name is a prefix of the other, so marker
    // parsing must take the whole name.
    const QString byAddress = QStringLiteral("select * from Net where NetAddress=:NetAddress or NetAddress=:NetAddress1");
    QTest::newRow("exact names") << byAddress << QStringList{"NetAddress", "NetAddress1"} << QString() << 2;
    // Names match markers whatever their case.
    QTest::newRow("names in other case") << byAddress << QStringList{"Netaddress", "NETADDRESS1"} << QString() << 2;
    // The failure names the marker as written in the statement, not the name that was bound.
    QTest::newRow("marker left unbound") << byAddress << QStringList{"Netaddress"}
                                         << QStringLiteral("ADOQuery1: Parameter 'NetAddress1' has no value") << 0;
    // Binding a name with no marker fails at that call, before open.
    QTest::newRow("name with no marker") << byAddress << QStringList{"Netaddress", "Netaddress1", "UserID"}
                                         << QStringLiteral("ADOQuery1: Parameter 'UserID' not found") << 0;
    QTest::newRow("repeated marker binds every place")
        << QStringLiteral("select * from Net where NetAddress=:A or NetName=:a") << QStringList{"A"} << QString() << 2;
}

void TestQueryObject::binding()
{
    QFETCH(QString, statement);
    QFETCH(QStringList, names);
    QFETCH(QString, failure);
    QFETCH(int, rows);

    SqliteCatalogue catalogue;
    catalogue.addSite("新浪", "www.sina.com.cn");
    catalogue.addSite("www.sina.com.cn", "http://www.sina.com.cn");
    catalogue.addSite("别的", "www.other.cn");
    TADOConnection connection(catalogue.settings());
    TADOQuery query(connection, "ADOQuery1");
    query.setStatement({statement});

    // Values pair with names by index. x is reached only by the third name.
    const QStringList values{"www.sina.com.cn", "http://www.sina.com.cn", "x"};
    QString thrown;
    try {
        for (int i = 0; i < names.size(); ++i)
            query.setParameter(names.at(i), values.at(i));
        query.open();
    } catch (const Failure& f) {
        thrown = f.text();
    }
    QCOMPARE(thrown, failure);
    // After a failure the object is not left open.
    if (failure.isEmpty())
        QCOMPARE(query.recordCount(), rows);
    else
        QVERIFY(!query.isOpen());
}

// Setting the same statement again closes the query object and forgets the
// values set for its last run, as a new statement does.
void TestQueryObject::sameStatementAgain()
{
    // A fresh statement needs both markers bound again. Once the second is bound to an unknown
    // address, only site a matches.
    SqliteCatalogue catalogue;
    catalogue.addSite("a", "a.cn");
    catalogue.addSite("b", "b.cn");
    TADOConnection connection(catalogue.settings());
    TADOQuery query(connection, "ADOQuery1");
    const QStringList statement{"select * from Net where NetAddress=:NetAddress or NetAddress=:NetAddress1"};
    query.setStatement(statement);
    query.setParameter("NetAddress", "a.cn");
    query.setParameter("NetAddress1", "b.cn");
    query.open();
    QCOMPARE(query.recordCount(), 2);

    query.setStatement(statement);
    QVERIFY(!query.isOpen());
    query.setParameter("NetAddress", "a.cn");
    try {
        query.open();
        QFAIL("a value of the last run was used");
    } catch (const Failure& f) {
        QCOMPARE(f.text(), QStringLiteral("ADOQuery1: Parameter 'NetAddress1' has no value"));
    }
    query.setParameter("NetAddress1", "x.cn");
    query.open();
    QCOMPARE(query.recordCount(), 1);
    QCOMPARE(query.fieldAsText("NetName"), QStringLiteral("a"));
}

void TestQueryObject::twoLineInsert()
{
    SqliteCatalogue catalogue;
    TADOConnection connection(catalogue.settings());
    TADOQuery query(connection, "ADOQuery2");
    // close and clearText empty the object before the lines are added, so the statement is exactly
    // the two lines.
    query.close();
    query.clearText();
    query.addLine("insert into UsersM(UserID,UserName,UserNetName,UserNetRuL,Calling,Writetime,Remark)");
    // The markers are split across two lines and still bind, because the lines are joined into one
    // statement.
    query.addLine("values(:UserID,:UserName,:UserNetName,:UserNetRuL,:Calling,:Writetime,:Remark)");
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    query.setParameter("UserID", "M1");
    query.setParameter("UserName", "");
    query.setParameter("UserNetName", "网易");
    query.setParameter("UserNetRuL", "www.163.com");
    query.setParameter("Calling", "门户");
    query.setParameter("Writetime", when);
    query.setParameter("Remark", "不推荐");
    query.execute();

    const auto rows = catalogue.rows("select UserID, UserNetName, UserNetRuL, Calling, Remark, UseCount, Writetime from UsersM");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][0].toString(), QString("M1"));
    QCOMPARE(rows[0][1].toString(), QString("网易"));
    QCOMPARE(rows[0][2].toString(), QString("www.163.com"));
    QCOMPARE(rows[0][3].toString(), QString("门户"));
    QCOMPARE(rows[0][4].toString(), QString("不推荐"));
    // UseCount is absent from the insert, so the table's default gives 0.
    QCOMPARE(rows[0][5].toInt(), 0);
    // A bound date and time read back equal to the second.
    QCOMPARE(rows[0][6].toDateTime(), when);
}

void TestQueryObject::emptyTextIsNotNull()
{
    SqliteCatalogue catalogue;
    TADOConnection connection(catalogue.settings());
    TADOQuery query(connection, "ADOQuery4");
    query.setStatement({"insert into LeaveWord(one,two,UseID,OtherUseID,Remark) values(:one,:two,:UseID,:OtherUseID,:Remark)"});
    // A null QString and an empty one are both stored as '', never as NULL.
    query.setParameter("one", QString());
    query.setParameter("two", QStringLiteral(""));
    // useID binds :UseID, since names ignore case.
    query.setParameter("useID", "M");
    query.setParameter("OtherUseID", "系统");
    query.setParameter("Remark", "等待回复");
    query.execute();
    QCOMPARE(catalogue.scalar("select count(*) from LeaveWord where one = '' and two = '' and one is not null").toInt(), 1);
}

// open copies the rows into a snapshot. The reader keeps showing two rows with their old addresses
// after another object on the same connection updates them and a row is added. A second open reads
// the new state.
void TestQueryObject::snapshotIgnoresLaterWrites()
{
    SqliteCatalogue catalogue;
    catalogue.addSite("a", "a.cn");
    catalogue.addSite("b", "b.cn");
    TADOConnection connection(catalogue.settings());
    TADOQuery reader(connection, "ADOQuery6");
    TADOQuery writer(connection, "ADOQuery5");
    reader.setStatement({"select * from Net order by NetID"});
    reader.open();
    writer.setStatement({"update Net set NetAddress=:NetAddress"});
    writer.setParameter("NetAddress", "changed");
    writer.execute();
    catalogue.addSite("c", "c.cn");

    QCOMPARE(reader.recordCount(), 2);
    QCOMPARE(reader.fieldAsText("NetAddress"), QString("a.cn"));
    reader.next();
    QCOMPARE(reader.fieldAsText("NetAddress"), QString("b.cn"));
    reader.open();
    QCOMPARE(reader.recordCount(), 3);
    QCOMPARE(reader.fieldAsText("NetAddress"), QString("changed"));
}

void TestQueryObject::cursorWalk()
{
    SqliteCatalogue catalogue;
    for (const char* address : {"1.cn", "2.cn", "3.cn"})
        catalogue.addSite(address, address);
    TADOConnection connection(catalogue.settings());
    TADOQuery query(connection, "ADOQuery1");
    query.setStatement({"select * from Net order by NetID"});
    query.open();
    QStringList walked;
    query.first();
    while (!query.eof()) {
        // Field names are looked up without regard to case.
        walked << query.fieldAsText("netaddress");
        query.next();
    }
    QCOMPARE(walked, (QStringList{"1.cn", "2.cn", "3.cn"}));
    query.next(); // stays past the end
    QVERIFY(query.eof());
    // Past the end a field reads as empty text rather than failing.
    QCOMPARE(query.fieldAsText("NetAddress"), QString());
    query.first();
    // first returns to the start, and ids in a fresh table begin at 1.
    QCOMPARE(query.fieldAsInteger("NetID"), 1);

    query.setStatement({"select * from Net where NetID < 0"});
    query.open();
    // An empty result is at once empty and at its end, with 0 records.
    QVERIFY(query.isEmpty());
    QVERIFY(query.eof());
    QCOMPARE(query.recordCount(), 0);
}

void TestQueryObject::nullReads()
{
    SqliteCatalogue catalogue;
    catalogue.exec("insert into Edition(Edition, MaxEdition, Down) values (null, 2.5, null)");
    TADOConnection connection(catalogue.settings());
    TADOQuery query(connection, "ADOQuery1", 45);
    query.setStatement({"select * from Edition"});
    query.open();
    // A NULL reads as 0.0 as a number and as an empty string as text.
    QCOMPARE(query.fieldAsFloat("Edition"), 0.0);
    QCOMPARE(query.fieldAsFloat("MaxEdition"), 2.5);
    QCOMPARE(query.fieldAsText("Down"), QString());
}

void TestQueryObject::fieldNamesIgnoreCase()
{
    SqliteCatalogue catalogue;
    catalogue.addSite("名", "x.cn");
    TADOConnection connection(catalogue.settings());
    TADOQuery query(connection, "ADOQuery1");
    // The alias and the upper-case column both match mixed-case names. An unknown name throws
    // Failure.
    query.setStatement({"select netname as netname, NETADDRESS from Net"});
    query.open();
    QCOMPARE(query.fieldAsText("NetName"), QString("名"));
    QCOMPARE(query.fieldAsText("NetAddress"), QString("x.cn"));
    QVERIFY_THROWS_EXCEPTION(Failure, query.fieldAsText("NoSuchColumn"));
}

void TestQueryObject::closedQueryObject()
{
    SqliteCatalogue catalogue;
    TADOConnection connection(catalogue.settings());
    TADOQuery query(connection, "ADOQuery1");
    // A never-opened object answers isEmpty and eof without failing. Reading a count or a field
    // needs an open result and throws.
    QVERIFY(query.isEmpty());
    QVERIFY(query.eof());
    QVERIFY_THROWS_EXCEPTION(Failure, query.recordCount());
    QVERIFY_THROWS_EXCEPTION(Failure, query.fieldAsText("NetName"));
    // A failing statement leaves the object closed.
    query.setStatement({"select * from NoSuchTable"});
    QVERIFY_THROWS_EXCEPTION(Failure, query.open());
    QVERIFY(!query.isOpen());
}

void TestQueryObject::failuresNameTheQueryObject_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("failure"); // after "ADOQuery3: "; empty: the driver's text
    QTest::newRow("closed") << "closed" << "Cannot perform this operation on a closed dataset";
    QTest::newRow("no such field") << "field" << "Field 'NoSuchColumn' not found";
    QTest::newRow("no statement") << "empty" << "The statement text is empty";
    QTest::newRow("unbound marker") << "unbound" << "Parameter 'Name' has no value";
    QTest::newRow("no such marker") << "marker" << "Parameter 'Other' not found";
    QTest::newRow("not a number") << "number" << "'新浪' is not a valid integer value";
    QTest::newRow("no result set") << "noResult" << "The statement returned no result set";
    QTest::newRow("select refused by the driver") << "badSelect" << "";
    QTest::newRow("update refused by the driver") << "badUpdate" << "";
}

// Whatever fails, the failure begins with the query object's name.
void TestQueryObject::failuresNameTheQueryObject()
{
    QFETCH(QString, step);
    QFETCH(QString, failure);

    SqliteCatalogue catalogue;
    catalogue.addSite("新浪", "www.sina.com.cn");
    TADOConnection connection(catalogue.settings());
    TADOQuery query(connection, "ADOQuery3");
    // Each lambda builds the state that leads to one failure. Any step after the one that fails is
    // never reached.
    const QMap<QString, std::function<void()>> steps{
        {"closed", [&] { query.recordCount(); }},
        {"field", [&] { query.setStatement({"select * from Net"}); query.open(); query.fieldAsText("NoSuchColumn"); }},
        {"empty", [&] { query.open(); }},
        {"unbound", [&] { query.setStatement({"select * from Net where NetName=:Name"}); query.open(); }},
        {"marker", [&] { query.setStatement({"select * from Net where NetName=:Name"}); query.setParameter("Other", 1); }},
        {"number", [&] { query.setStatement({"select NetName from Net"}); query.open(); query.fieldAsInteger("NetName"); }},
        {"noResult", [&] { query.setStatement({"update Net set SumCount=SumCount+1"}); query.open(); }},
        {"badSelect", [&] { query.setStatement({"select * from NoSuchTable"}); query.open(); }},
        {"badUpdate", [&] { query.setStatement({"update NoSuchTable set x=1"}); query.execute(); }},
    };
    QString thrown;
    try {
        steps.value(step)();
        QFAIL("nothing failed");
    } catch (const Failure& f) {
        thrown = f.text();
    }
    // Driver wording is not fixed. The test only checks that the text starts with the object's
    // name and mentions the table, ignoring case.
    if (failure.isEmpty()) {
        QVERIFY2(thrown.startsWith(QStringLiteral("ADOQuery3: ")), qPrintable(thrown));
        QVERIFY2(thrown.contains(QStringLiteral("NoSuchTable"), Qt::CaseInsensitive), qPrintable(thrown));
    } else {
        QCOMPARE(thrown, QStringLiteral("ADOQuery3: ") + failure);
    }
}

void TestQueryObject::opensClosedConnection()
{
    SqliteCatalogue catalogue;
    catalogue.addSite("a", "a.cn");
    TADOConnection connection(catalogue.settings());
    // Constructing the connection does not connect. open connects on demand, and after close the
    // next open connects again.
    QVERIFY(!connection.connected());
    TADOQuery query(connection, "ADOQuery1");
    query.setStatement({"select * from Net"});
    query.open();
    QVERIFY(connection.connected());
    connection.close();
    query.open();
    QCOMPARE(query.recordCount(), 1);
}

void TestQueryObject::unreachableCatalogueThrowsDriverText()
{
    ConnectionSettings settings;
    settings.driver = "QSQLITE";
    settings.databaseName = "/nonexistent-folder/catalogue.sqlite";
    // The read-only option stops SQLite from creating the missing file, so the connection fails.
    settings.connectOptions = "QSQLITE_OPEN_READONLY";
    TADOConnection connection(settings);
    TADOQuery query(connection, "ADOQuery1");
    query.setStatement({"select * from Net"});
    QString thrown;
    try {
        query.open();
        QFAIL("the statement ran without a catalogue");
    } catch (const Failure& f) {
        thrown = f.text();
    }
    // SQLite's own words, not a text of the program's standing in for them.
    QVERIFY2(thrown.startsWith(QStringLiteral("ADOQuery1: ")), qPrintable(thrown));
    QVERIFY2(thrown.contains(QStringLiteral("unable to open database file")), qPrintable(thrown));
    // A failed connection leaves the connection marked as not connected.
    QVERIFY(!connection.connected());
}

void TestQueryObject::markersInLiteralsAreText()
{
    // Text in single or double quotes is not parsed for markers, and :: (as in b::text) is not a
    // marker. Names keep their order of appearance, with underscores and digits.
    const ParameterMarkers m = parseParameterMarkers("select ':no', \"x:y\" from t where a=:A and b::text=:b_1");
    QCOMPARE(m.markerNames, (QStringList{"A", "b_1"}));
    QCOMPARE(m.positionalText, QString("select ':no', \"x:y\" from t where a=? and b::text=?"));
}

void TestQueryObject::topRewrite_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("rewritten");
    // TOP n is removed and LIMIT n goes at the end, after ORDER BY.
    QTest::newRow("top 7") << "select Top 7 * from Net order by UserCount Desc"
                           << "select * from Net order by UserCount Desc limit 7";
    QTest::newRow("lower case, no order") << "select top 5 * from GG" << "select * from GG limit 5";
    QTest::newRow("no top") << "select * from net order by NetID Desc" << "select * from net order by NetID Desc";
    // TOP is matched only as a whole word, so Topics is left as it is.
    QTest::newRow("top inside a name is no top") << "select * from Topics" << "select * from Topics";
    QTest::newRow("an update is left alone") << "update Net set SumCount=SumCount+? where NetAddress=?"
                                             << "update Net set SumCount=SumCount+? where NetAddress=?";
}

void TestQueryObject::topRewrite()
{
    QFETCH(QString, statement);
    QFETCH(QString, rewritten);
    QCOMPARE(rewriteTopAsLimit(statement), rewritten);
}

void TestQueryObject::textRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString("");
    QTest::newRow("ASCII") << QStringLiteral("http://www.sina.com.cn");
    QTest::newRow("Chinese") << QStringLiteral("网站管理");
    QTest::newRow("ASCII and Chinese mixed") << QStringLiteral("abcdefgh网站abcdefgh网");
    QTest::newRow("two-byte forms") << QStringLiteral("café ñ ü");
    // Both characters lie outside the basic plane and take two UTF-16 units each in a QString.
    QTest::newRow("outside the basic plane") << QStringLiteral("abc\U0001F600xyz\U00020000");
    // Both long rows are 300000 characters, so a length limit or truncation would show.
    QTest::newRow("long ASCII") << QString(300000, QLatin1Char('x'));
    QTest::newRow("long Chinese") << QStringLiteral("网站").repeated(150000);
}

// Text goes in through a bound marker and comes back whole, next to a row
// after it, in every length and script.
void TestQueryObject::textRoundTrip()
{
    QFETCH(QString, text);
    SqliteCatalogue catalogue;
    catalogue.exec("create table Cells(n integer, t text)");
    TADOConnection connection(catalogue.settings());
    TADOQuery query(connection, "ADOQuery1");
    query.setStatement({"insert into Cells(n, t) values(:n, :t)"});
    query.setParameter("n", 1);
    query.setParameter("t", text);
    query.execute();
    // Executing the same statement again with new values reuses it without a new setStatement.
    query.setParameter("n", 2);
    query.setParameter("t", "after");
    query.execute();

    query.setStatement({"select t, length(t) as characters from Cells order by n"});
    query.open();
    QCOMPARE(query.recordCount(), 2);
    QCOMPARE(query.fieldAsText("t"), text);
    QCOMPARE(query.fieldAsText("t").isNull(), false);
    // SQLite's length counts characters, so it is compared with the code point count, not
    // QString::size, which counts surrogates twice.
    QCOMPARE(query.fieldAsInteger("characters"), text.toUcs4().size());
    query.next();
    QCOMPARE(query.fieldAsText("t"), QStringLiteral("after"));
}

void TestQueryObject::valueKinds_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("value");   // as the snapshot gives it back
    QTest::addColumn<QString>("asFloat");  // fieldAsFloat, or the failure
    QTest::addColumn<QString>("asInteger"); // fieldAsInteger, or the failure

    const QString notFloat = QStringLiteral("ADOQuery1: '%1' is not a valid floating point value");
    const QString notInteger = QStringLiteral("ADOQuery1: '%1' is not a valid integer value");
    QTest::newRow("NULL") << "null" << "" << QVariant() << "0" << "0";
    QTest::newRow("integer") << "-42" << "-42" << QVariant(qlonglong(-42)) << "-42" << "-42";
    // The integer reading stays exact. The float reading shows 15 significant digits, so the last
    // digit is lost.
    QTest::newRow("large integer") << "9007199254740993" << "9007199254740993" << QVariant(qlonglong(9007199254740993LL))
                                   << "9.00719925474099e+15" << "9007199254740993";
    // fieldAsInteger rounds rather than truncates: 2.5 gives 3, and 0.3 gives 0.
    QTest::newRow("real") << "2.5" << "2.5" << QVariant(2.5) << "2.5" << "3";
    // The text is formatted to 15 significant digits, which gives 0.3, while the kept value is the
    // sum itself.
    QTest::newRow("real with fifteen digits") << "0.1 + 0.2" << "0.3" << QVariant(0.1 + 0.2) << "0.3" << "0";
    // Text around a number, spaces included, reads as that number for both kinds.
    QTest::newRow("text of a number") << "' 12 '" << " 12 " << QVariant(QStringLiteral(" 12 ")) << "12" << "12";
    QTest::newRow("empty text") << "''" << "" << QVariant(QStringLiteral("")) << "0" << "0";
    QTest::newRow("text") << "'网站'" << "网站" << QVariant(QStringLiteral("网站"))
                          << notFloat.arg("网站") << notInteger.arg("网站");
    // A blob is kept as QByteArray, while its text is the one in the text column. Reading it as a
    // number fails and names that text.
    QTest::newRow("bytes") << "x'e7bd91'" << "网" << QVariant(QByteArray("\xe7\xbd\x91"))
                           << notFloat.arg("网") << notInteger.arg("网");
    QTest::newRow("empty bytes") << "x''" << "" << QVariant(QByteArray("")) << "0" << "0";
}

// Every kind of value SQLite gives: its text, the value kept, and its
// reading as a number.
void TestQueryObject::valueKinds()
{
    QFETCH(QString, expression);
    QFETCH(QString, text);
    QFETCH(QVariant, value);
    QFETCH(QString, asFloat);
    QFETCH(QString, asInteger);

    SqliteCatalogue catalogue;
    TADOConnection connection(catalogue.settings());
    TADOQuery query(connection, "ADOQuery1");
    query.setStatement({QStringLiteral("select %1 as v").arg(expression)});
    query.open();
    // V and v are the same field.
    QCOMPARE(query.fieldAsText("V"), text);
    // Only an SQL NULL reads as a null QString. Empty text and empty bytes read as empty but not
    // null.
    QCOMPARE(query.fieldAsText("v").isNull(), !value.isValid());
    const QVariant kept = query.snapshot()->value(0, 0);
    // The types are compared first, because QVariant equality can treat different numeric types as
    // equal.
    QCOMPARE(kept.typeId(), value.typeId());
    QCOMPARE(kept, value);
    // A failure is turned into its text, so one expected string can hold either the number or the
    // message.
    const auto reading = [](const std::function<QString()>& read) {
        try {
            return read();
        } catch (const Failure& failure) {
            return failure.text();
        }
    };
    QCOMPARE(reading([&] { return QString::number(query.fieldAsFloat("v"), 'g', 15); }), asFloat);
    QCOMPARE(reading([&] { return QString::number(query.fieldAsInteger("v")); }), asInteger);
}

// A large result read whole: every row and cell in its place, NULLs included.
void TestQueryObject::manyRowsRoundTrip()
{
    const int rows = 100000;
    SqliteCatalogue catalogue;
    catalogue.exec("create table Cells(n integer, address text, share real)");
    // A recursive CTE fills rows 0 to rows - 1. Every seventh row, starting at 0, leaves share
    // NULL.
    catalogue.exec(QStringLiteral("insert into Cells(n, address, share) "
                                  "with recursive k(i) as (select 0 union all select i + 1 from k where i < %1) "
                                  "select i, 'http://www.site' || i || '.cn/网站', "
                                  "case when i % 7 = 0 then null else i * 0.5 end from k").arg(rows - 1));
    TADOConnection connection(catalogue.settings());
    TADOQuery query(connection, "ADOQuery6");
    query.setStatement({"select *from Cells order by n"});
    query.open();
    QCOMPARE(query.recordCount(), rows);
    // next runs in the loop's increment. The row is reported only at the first mismatch, which
    // avoids 100000 separate compares.
    for (int row = 0; row < rows; ++row, query.next()) {
        const QString address = QStringLiteral("http://www.site%1.cn/网站").arg(row);
        // QString::number must give the same text as the stored real. Row 3 gives 1.5, and row 2
        // gives 1.
        const QString share = row % 7 ? QString::number(row * 0.5) : QString();
        if (query.fieldAsInteger("n") != row || query.fieldAsText("address") != address ||
            query.fieldAsText("share") != share || query.fieldAsFloat("share") != (row % 7 ? row * 0.5 : 0.0) ||
            query.snapshot()->isNull(row, 2) != (row % 7 == 0))
            QFAIL(qPrintable(QStringLiteral("row %1 reads back wrong").arg(row)));
    }
    QVERIFY(query.eof());
}

// The same select run again by one query object (kept prepared on SQLite)
// reads what the catalogue holds at that run: rows and columns that another
// connection added in between, and the values bound for that run.
void TestQueryObject::repeatedSelect_data()
{
    QTest::addColumn<QString>("between"); // what happens between the two runs
    QTest::addColumn<QString>("address"); // bound for the second run
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("names");

    // These are Net's columns in table order, as select * returns them.
    const QStringList columns{"NetID", "NetName", "NetAddress", "BigType", "NetType", "UserCount", "SumCount",
                              "WriteTime"};
    QTest::newRow("nothing") << QString() << QString("a.cn") << columns << QStringList{"a"};
    QTest::newRow("other value") << QString() << QString("b.cn") << columns << QStringList{"b"};
    QTest::newRow("row added elsewhere") << QString("insert into Net(NetName, NetAddress) values('a2', 'a.cn')")
                                         << QString("a.cn") << columns << QStringList{"a", "a2"};
    QTest::newRow("column added elsewhere") << QString("alter table Net add column Extra text default 'x'")
                                            << QString("a.cn") << (QStringList(columns) << "Extra")
                                            << QStringList{"a"};
    QTest::newRow("row removed elsewhere") << QString("delete from Net where NetName='a'") << QString("a.cn")
                                           << columns << QStringList{};
}

void TestQueryObject::repeatedSelect()
{
    QFETCH(QString, between);
    QFETCH(QString, address);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, names);

    SqliteCatalogue catalogue;
    catalogue.addSite("a", "a.cn");
    catalogue.addSite("b", "b.cn");
    TADOConnection connection(catalogue.settings());
    TADOQuery query(connection, "ADOQuery1");
    query.setStatement({"select * from Net where NetAddress=:NetAddress order by NetID"});
    query.setParameter("NetAddress", "a.cn");
    query.open();
    QCOMPARE(query.recordCount(), 1);
    QCOMPARE(query.fieldAsText("NetName"), QString("a"));

    // The fixture writes through its own connection, separate from the one the query object holds.
    if (!between.isEmpty())
        catalogue.exec(between);
    query.setParameter("NetAddress", address);
    query.open();
    QStringList readColumns;
    for (int c = 0; c < query.snapshot()->columnCount(); ++c)
        readColumns << query.snapshot()->columnName(c);
    QCOMPARE(readColumns, columns);
    QStringList readNames;
    for (; !query.eof(); query.next())
        readNames << query.fieldAsText("NetName");
    QCOMPARE(readNames, names);
    if (columns.contains("Extra"))
        QCOMPARE(query.snapshot()->text(0, columns.indexOf("Extra")), QString("x"));
}

// A select that has been read leaves no read transaction open on the file:
// another connection can write and then fold the whole write-ahead log back
// into the file, which waits for every reader of an older state.
void TestQueryObject::selectLeavesNoReader()
{
    SqliteCatalogue catalogue;
    catalogue.addSite("a", "a.cn");
    TADOConnection connection(catalogue.settings());
    TADOQuery query(connection, "ADOQuery1");
    query.setStatement({"select * from Net"});
    // The second run repeats the select, so the check covers the kept statement as well as a fresh
    // one.
    for (int run = 1; run <= 2; ++run) {
        query.open();
        QCOMPARE(query.recordCount(), run);
        catalogue.addSite("b", "b.cn");
        // With no busy wait, a reader that is still open makes the checkpoint report busy at once
        // instead of waiting.
        catalogue.exec("pragma busy_timeout = 0");
        // The truncate checkpoint returns one row: a busy flag, the frames in the log, and the
        // frames copied back.
        const QList<QVariantList> checkpoint = catalogue.rows("pragma wal_checkpoint(truncate)");
        QCOMPARE(checkpoint.size(), 1);
        QCOMPARE(checkpoint.first().value(0).toInt(), 0); // not blocked by a reader
        QCOMPARE(checkpoint.first().value(1).toInt(), 0);  // the log emptied (-1: no log at all)
        // Only the first b row is kept. After run 1 the rows are a and b, so the second open
        // counts 2.
        catalogue.exec("delete from Net where NetName='b' and NetID > (select min(NetID) from Net where NetName='b')");
    }
}

QTEST_MAIN(TestQueryObject)
#include "test_query_object.moc"
