/*
 * Turns a Failure into the text of its message box. message first strips part names from the front
 * and tries the known English texts. Otherwise it words the failure by its kind: a Chinese first
 * line for that kind, then on a second line the driver's own words, joined into one line by
 * driverWords. Program failures keep a Chinese text as it is and get a generic first line
 * otherwise.
 */
#include "FailureWording.h"

#include <QRegularExpression>
#include <QStringList>

#include <functional>

namespace FailureWording {
namespace {

// A query object's or connection's name in front of a failure
// ("ADOQuery4: ", "SiteListQuery: "), and a Qt driver's name in front of
// its own words ("QPSQL: ", "QODBC: ").
const QRegularExpression& partName()
{
    // Anchored at the start and matching a single name, so withoutPartNames repeats it for stacked
    // names.
    static const QRegularExpression name(QStringLiteral("^(?:ADO[A-Za-z]+\\d*|[A-Z][A-Za-z]*Query\\d*|Q[A-Z][A-Z0-9]+):\\s*"));
    return name;
}

// Qt appends its driver's own words, named, to the database's.
const QRegularExpression& qtDriverName()
{
    // Unanchored and taking the blanks on both sides, so driverWords can replace a name anywhere
    // in the joined text.
    static const QRegularExpression name(QStringLiteral("\\s*\\bQ(?:PSQL|ODBC|SQLITE|MYSQL|IBASE|OCI|DB2)\\d?:\\s*"));
    return name;
}

// Strips names one at a time until none leads, so "ADOQuery4: QPSQL: no table" becomes "no table".
QString withoutPartNames(QString line)
{
    for (;;) {
        const QRegularExpressionMatch match = partName().match(line);
        if (!match.hasMatch())
            return line;
        line.remove(0, match.capturedLength());
    }
}

bool endsASentence(const QString& line)
{
    // Western and full-width sentence marks alike.
    static const QString marks = QStringLiteral(".?!:;,。？！：；，");
    return !line.isEmpty() && marks.contains(line.back());
}

bool startsAWord(const QString& line)
{
    // An upper-case letter followed by a lower-case one, as in "Is the server running".
    return line.size() >= 2 && line.at(0).isUpper() && line.at(1).isLower();
}

bool holdsChinese(const QString& text)
{
    for (const QChar c : text) {
        // From the CJK symbols block up to the end of the main ideograph block.
        if (c.unicode() >= 0x3000 && c.unicode() <= 0x9fff)
            return true;
    }
    return false;
}

// Texts of the program's own checks below the windows, in English there.
struct KnownText
{
    QRegularExpression pattern;
    std::function<QString(const QRegularExpressionMatch&)> firstLine;
    bool keepsRest; // the text after the match follows as the driver's words
};

// message tries these in order, and the first pattern that matches the stripped text decides.
const QList<KnownText>& knownTexts()
{
    static const QList<KnownText> texts{
        {QRegularExpression(QStringLiteral("^The database driver\\s*(\\S*)\\s*is not available$")),
         [](const QRegularExpressionMatch& match) {
             // An empty driver name leaves out the bracketed part.
             const QString driver = match.captured(1);
             return QStringLiteral("本机缺少连接网站数据库所需的驱动程序%1，无法连接网站数据库。请重新安装本软件。")
                 .arg(driver.isEmpty() ? QString() : QStringLiteral("（%1）").arg(driver));
         },
         false},
        {QRegularExpression(QStringLiteral("^This SQL Server catalogue cannot hold Chinese.*the column\\(s\\) (.*) are not nvarchar"),
                            QRegularExpression::DotMatchesEverythingOption),
         [](const QRegularExpressionMatch& match) {
             return QStringLiteral("这个 SQL Server 网站数据库存不下中文等代码页以外的文字：%1 不是 nvarchar 类型，"
                                   "这样的文字会被存成“?”。没有写入任何内容。请按本软件附带的数据库结构"
                                   "（catalogue/schema/sqlserver.sql）把这些列改为 nvarchar。")
                 .arg(match.captured(1));
         },
         false},
        {QRegularExpression(QStringLiteral("^The SQL Server catalogue cannot hold this text in its character set.*"
                                           "The driver said:\\s*"),
                            QRegularExpression::DotMatchesEverythingOption),
         [](const QRegularExpressionMatch&) {
             return QStringLiteral("这个 SQL Server 网站数据库的字符集存不下这段文字，它的文字列必须是 nvarchar 类型"
                                   "（见 catalogue/schema/sqlserver.sql）。没有写入任何内容。");
         },
         true},
    };
    return texts;
}

// A value longer than its column, in the words of PostgreSQL and of SQL Server.
bool tooLong(const QString& words)
{
    return words.contains(QLatin1String("value too long for type"), Qt::CaseInsensitive) ||
           words.contains(QLatin1String("would be truncated"), Qt::CaseInsensitive);
}

QString twoLines(const QString& first, const QString& words)
{
    return words.isEmpty() ? first : first + QLatin1Char('\n') + words;
}

} // namespace

// Program failures have no line of their own here, because message words them before reaching
// this.
QString plainLine(Failure::Kind kind)
{
    switch (kind) {
    case Failure::Kind::Program:
        return QString();
    case Failure::Kind::Unreachable:
        return QStringLiteral("无法连接网站数据库服务器，请检查网络或稍后再试。");
    case Failure::Kind::ConnectionLost:
        return QStringLiteral("与网站数据库的连接已断开，下次操作时将自动重新连接。");
    case Failure::Kind::PermissionRefused:
        return QStringLiteral("网站数据库拒绝了这项操作（没有权限）。");
    case Failure::Kind::MissingTable:
        return QStringLiteral("网站数据库缺少本软件需要的表或字段（数据库版本过旧或不是本软件的数据库）。");
    case Failure::Kind::TimedOut:
        return QStringLiteral("网站数据库长时间没有响应，操作已取消。");
    case Failure::Kind::Database:
        return QStringLiteral("网站数据库报告了一个错误。");
    }
    // Reached only for a value outside the listed kinds.
    return QString();
}

// Joins a driver's lines into one line: each line is simplified and stripped of leading part
// names, and empty lines are dropped. Every Qt driver name inside is then replaced by a blank
// where the text before it is empty or ends a sentence, and by "; " otherwise. For example, "could
// not connect" and "Is the server running?" join as "could not connect. Is the server running?".
QString driverWords(const QString& text)
{
    QString joined;
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = withoutPartNames(rawLine.simplified());
        if (line.isEmpty())
            continue;
        if (!joined.isEmpty()) {
            // A line that starts a sentence ends the one before; a line of
            // its own ("[FreeTDS]…", "(22001)") is set apart.
            if (endsASentence(joined))
                joined += QLatin1Char(' ');
            else if (startsAWord(line))
                joined += QStringLiteral(". ");
            else if (line.at(0).isLetterOrNumber())
                joined += QLatin1Char(' ');
            else
                joined += QStringLiteral("; ");
        }
        joined += line;
    }
    for (;;) {
        const QRegularExpressionMatch match = qtDriverName().match(joined);
        if (!match.hasMatch())
            return joined;
        const QString before = joined.left(match.capturedStart());
        // For example, "no table QSQLITE: Unable to execute" becomes "no table; Unable to
        // execute".
        joined.replace(match.capturedStart(), match.capturedLength(),
                       before.isEmpty() || endsASentence(before) ? QStringLiteral(" ") : QStringLiteral("; "));
        joined = joined.trimmed();
    }
}

// The trimmed text, without leading names, is matched against the known texts; a match with
// keepsRest set adds the driver's words that follow the match.
QString message(const Failure& failure)
{
    const QString text = withoutPartNames(failure.text().trimmed());
    for (const KnownText& known : knownTexts()) {
        const QRegularExpressionMatch match = known.pattern.match(text);
        if (!match.hasMatch())
            continue;
        return twoLines(known.firstLine(match), known.keepsRest ? driverWords(text.mid(match.capturedEnd())) : QString());
    }

    if (failure.kind() == Failure::Kind::Program) {
        if (holdsChinese(text))
            return text;
        // An English text of a part below the program's own checks.
        return twoLines(QStringLiteral("本软件内部出错，这项操作没有完成。"), driverWords(text));
    }
    QString words = driverWords(text);
    if (words == QLatin1String("The database reported an error without a text"))
        words.clear(); // the connection's stand-in for a driver that said nothing
    // Only a database failure whose words say a value is too long gets the advice to shorten it.
    if (failure.kind() == Failure::Kind::Database && tooLong(words))
        return twoLines(QStringLiteral("输入的文字太长，超出了网站数据库这一项能保存的长度，没有保存。请改短后再试。"), words);
    // twoLines drops the second line when the words are empty, so a driver that said nothing gives
    // only the kind's line.
    return twoLines(plainLine(failure.kind()), words);
}

} // namespace FailureWording
