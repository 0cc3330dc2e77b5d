// What an error box says: a Chinese first line, the driver's own words at
// most on a second line, and no name of the program's parts on screen.
#include "Captures.h"
#include "CatalogueStart.h"
#include "DefaultErrorHandler.h"
#include "Failure.h"
#include "FailureWording.h"
#include "MessageBoxes.h"
#include "NulText.h"
#include "SqlServerText.h"

#include <QRegularExpression>
#include <QtTest>

// QTest::addColumn and QFETCH need Failure::Kind registered as a metatype, so a kind can be stored
// in a data row and fetched back in boxes().
Q_DECLARE_METATYPE(Failure::Kind)

namespace {

// Counts a line as holding a Latin word when it has any run of three or more ASCII letters, so
// two-letter runs and single letters pass.
bool holdsLatinWord(const QString& line)
{
    // Static, so the pattern is compiled once and then reused by every row.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
    return word.match(line).hasMatch();
}

} // namespace

class TestFailureWording : public QObject
{
    Q_OBJECT

private slots:
    void boxes_data();
    void boxes();
    void otherExceptions();
    void unusableAddressIsOneBoxAndNoCatalogue_data();
    void unusableAddressIsOneBoxAndNoCatalogue();
};

// Each row throws its text as a Failure of the given kind and states a fragment the Chinese first
// line must contain and the exact second line. The expected second lines show how the driver's
// words are reworded: a leading query object name such as "ADOQuery4: " is dropped, a "QPSQL: "
// prefix goes, and a double space after "ERROR:" shrinks to one. Separate records are joined with
// "; ", and a break inside a sentence becomes a space.
void TestFailureWording::boxes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Failure::Kind>("kind");
    QTest::addColumn<QString>("firstLineHolds"); // a piece of the Chinese first line
    QTest::addColumn<QString>("secondLine");     // empty: the box has one line

    // The newline after "refused" becomes ". " and the one after the question mark becomes a
    // space. The tab and the "QPSQL: " prefix both disappear.
    QTest::newRow("server unreachable, libpq's two sentences")
        << "connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n"
           "\tIs the server running on that host and accepting TCP/IP connections?\nQPSQL: Unable to connect"
        << Failure::Kind::Unreachable << "无法连接网站数据库服务器"
        << "connection to server at \"127.0.0.1\", port 1 failed: Connection refused. Is the server running on "
           "that host and accepting TCP/IP connections? Unable to connect";
    QTest::newRow("a statement's failure loses its query object's name")
        << "ADOQuery4: connection to server at \"127.0.0.1\", port 1 failed: Connection refused"
        << Failure::Kind::Unreachable << "无法连接网站数据库服务器"
        << "connection to server at \"127.0.0.1\", port 1 failed: Connection refused";
    QTest::newRow("a line broken inside a sentence is joined with a space")
        << "ADOQuery1: could not connect: Is the server running on host \"db\" and accepting\n\tTCP/IP connections on port 5432?"
        << Failure::Kind::Unreachable << "无法连接网站数据库服务器"
        << "could not connect: Is the server running on host \"db\" and accepting TCP/IP connections on port 5432?";
    QTest::newRow("FreeTDS's two records")
        << "ADOQuery4: [FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable or does not exist\n"
           "[FreeTDS][SQL Server]Unable to connect to data source QODBC: Unable to connect"
        << Failure::Kind::Unreachable << "无法连接网站数据库服务器"
        << "[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable or does not exist; "
           "[FreeTDS][SQL Server]Unable to connect to data source; Unable to connect";
    // Three pieces, the message, the state code in parentheses and the closing phrase, come out as
    // three parts joined with "; ".
    QTest::newRow("over-long value on PostgreSQL")
        << "ADOQuery3: ERROR:  value too long for type character varying(100)\n(22001) QPSQL: Unable to create query"
        << Failure::Kind::Database << "太长"
        << "ERROR: value too long for type character varying(100); (22001); Unable to create query";
    QTest::newRow("over-long value on SQL Server")
        << "SiteListQuery: [FreeTDS][SQL Server]String or binary data would be truncated."
        << Failure::Kind::Database << "太长" << "[FreeTDS][SQL Server]String or binary data would be truncated.";
    QTest::newRow("missing table") << "ADOQuery2: no such table: LoadInfo" << Failure::Kind::MissingTable
                                   << "缺少本软件需要的表" << "no such table: LoadInfo";
    // The driver's placeholder text adds nothing for the user, so the box has only its Chinese
    // line.
    QTest::newRow("a driver that said nothing") << "ADOQuery2: The database reported an error without a text"
                                                << Failure::Kind::Database << "网站数据库报告了一个错误" << "";
    // The program's own Chinese text is itself the first line, with no driver words added.
    QTest::newRow("the program's own Chinese refusal") << "ADOQuery2: " + NulText::kRefusal << Failure::Kind::Program
                                                       << NulText::kRefusal << "";
    // The program's own text that already spans two lines keeps both of them as they are.
    QTest::newRow("the program's own Chinese text, two lines")
        << QStringLiteral("无法导入“a.html”：文件不完整。\n没有写入任何网址。") << Failure::Kind::Program << "无法导入“a.html”"
        << "没有写入任何网址。";
    QTest::newRow("a driver that is not installed")
        << "The database driver QODBC is not available" << Failure::Kind::Program << "驱动程序（QODBC）" << "";
    // With an empty driver name, the sentence is expected to leave the parenthesised name out.
    QTest::newRow("no driver named at all") << "The database driver  is not available" << Failure::Kind::Program
                                            << "本机缺少连接网站数据库所需的驱动程序，" << "";
    // Both column names stay on the first line and are spared by the name filter in boxes().
    QTest::newRow("SQL Server columns that cannot hold Chinese")
        << SqlServerText::refusal({"Net.NetName (varchar)", "UsersM.Remark (char)"}) << Failure::Kind::Program
        << "Net.NetName (varchar), UsersM.Remark (char) 不是 nvarchar 类型" << "";
    QTest::newRow("SQL Server character set, with the driver's words")
        << "ADOQuery3: " + SqlServerText::explainFailure("[FreeTDS][SQL Server]Error converting characters into server's character set.")
        << Failure::Kind::Database << "字符集存不下这段文字"
        << "[FreeTDS][SQL Server]Error converting characters into server's character set.";
    // A misuse of a query object is worded as an internal fault, yet the driver's text still
    // follows on line two.
    QTest::newRow("a fault of the program's own use of a query object")
        << "ADOQuery1: Parameter 'UserID' not found" << Failure::Kind::Program << "本软件内部出错"
        << "Parameter 'UserID' not found";
}

void TestFailureWording::boxes()
{
    QFETCH(QString, text);
    QFETCH(Failure::Kind, kind);
    QFETCH(QString, firstLineHolds);
    QFETCH(QString, secondLine);

    // Gathers the message boxes raised while it lives, so their number, caption, icon and text can
    // be checked.
    MessageCapture capture;
    // run has to catch the thrown Failure and turn it into exactly one box. An exception that
    // escaped would abort this row.
    DefaultErrorHandler::run([&] { throw Failure(text, kind); });
    QCOMPARE(capture.messages.size(), 1);
    const MessageBoxes::Message& box = capture.messages.first();
    QCOMPARE(box.caption, QStringLiteral("Velmora网站管理软件"));
    QCOMPARE(box.icon, MessageBoxes::Icon::Error);

    const QStringList lines = box.text.split(QLatin1Char('\n'));
    // An empty secondLine in the data means exactly one line. Anything else means exactly two.
    QCOMPARE(lines.size(), secondLine.isEmpty() ? 1 : 2);
    QVERIFY2(lines[0].contains(firstLineHolds), qPrintable(lines[0]));
    if (!secondLine.isEmpty())
        QCOMPARE(lines[1], secondLine);
    // The first line is Chinese apart from names a maintainer needs.
    QString firstLineOutsideNames = lines[0];
    // Strips names a maintainer needs before the Latin-word check. For example, "Net.NetName
    // (varchar), UsersM.Remark (char) 不是 nvarchar 类型" loses both column names through the last
    // alternative and also loses nvarchar, leaving ", 不是 类型", which has no Latin word.
    firstLineOutsideNames.remove(QRegularExpression(QStringLiteral("SQL Server|nvarchar|catalogue/schema/sqlserver\\.sql|"
                                                                   "QODBC|NUL|[\\w-]+\\.html|[A-Za-z]+\\.[A-Za-z]+ \\([a-z]+\\)")));
    QVERIFY2(!holdsLatinWord(firstLineOutsideNames), qPrintable(lines[0]));
    // Checks the whole text, both lines: no query object name, no "QPSQL:" prefix and no tab may
    // reach the screen.
    QVERIFY2(!box.text.contains(QLatin1String("ADOQuery")) && !box.text.contains(QLatin1String("SiteListQuery")) &&
                 !box.text.contains(QLatin1String("QPSQL:")) && !box.text.contains(QLatin1String("\t")),
             qPrintable(box.text));
}

// Exceptions that are not Failure still give one box each, worded as an internal fault under the
// standard caption.
void TestFailureWording::otherExceptions()
{
    MessageCapture capture;
    DefaultErrorHandler::run([] { throw std::bad_alloc(); });
    DefaultErrorHandler::run([] { throw 42; });
    QCOMPARE(capture.messages.size(), 2);
    for (const MessageBoxes::Message& box : capture.messages) {
        QVERIFY2(box.text.startsWith(QStringLiteral("本软件内部出错")), qPrintable(box.text));
        QCOMPARE(box.caption, MessageBoxes::kApplicationTitle);
    }
    // The box for the thrown int must stay on a single line.
    QCOMPARE(capture.messages[1].text.count(QLatin1Char('\n')), 0);
}

// Addresses CatalogueStart::prepare must refuse: an unknown scheme, a missing login or host, no
// scheme at all, and lists of hosts for ODBC or SQL Server. Also refused are host lists with an
// empty entry, a port above 65535, no login, or a trailing path.
void TestFailureWording::unusableAddressIsOneBoxAndNoCatalogue_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("unknown kind") << "foo://bar";
    QTest::newRow("no login") << "postgresql://db.example.cn:5432";
    QTest::newRow("no host") << "sqlserver://velmora@";
    QTest::newRow("not an address") << "db.example.cn";
    QTest::newRow("several hosts through ODBC") << "postgresql-odbc://velmora@db1.example.cn,db2.example.cn";
    QTest::newRow("several hosts of SQL Server") << "sqlserver://velmora@db1.example.cn,db2.example.cn";
    QTest::newRow("several hosts, one empty") << "postgresql://velmora@db1.example.cn:5432,";
    QTest::newRow("several hosts, a port out of range") << "postgresql://velmora@db1.example.cn:5432,db2.example.cn:99999";
    QTest::newRow("several hosts, no login") << "postgresql://db1.example.cn,db2.example.cn";
    QTest::newRow("several hosts and a path") << "postgresql://velmora@db1.example.cn,db2.example.cn/Other";
}

// A refused address gives an empty optional and exactly one error box. The box quotes the address
// verbatim and keeps the parser's English wording, "not of the form" and "Unknown", off the
// screen.
void TestFailureWording::unusableAddressIsOneBoxAndNoCatalogue()
{
    QFETCH(QString, address);
    MessageCapture capture;
    QVERIFY(!CatalogueStart::prepare(address).has_value());
    QCOMPARE(capture.messages.size(), 1);
    const MessageBoxes::Message& box = capture.messages.first();
    QCOMPARE(box.caption, MessageBoxes::kApplicationTitle);
    QCOMPARE(box.icon, MessageBoxes::Icon::Error);
    QVERIFY2(box.text.startsWith(QStringLiteral("无法使用网站数据库的地址“%1”，本软件将退出。").arg(address)), qPrintable(box.text));
    QVERIFY2(!box.text.contains(QLatin1String("not of the form")) && !box.text.contains(QLatin1String("Unknown")),
             qPrintable(box.text));
}

QTEST_MAIN(TestFailureWording)
#include "test_failure_wording.moc"
