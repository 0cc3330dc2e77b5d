/*
 * Reads and writes the site lists. Reading goes from bytes to toUtf8, which checks UTF-8 or
 * decodes GB18030 and re-encodes it. JSON is then scanned for half-surrogate escapes, parsed by
 * parseCsv or parseJson, and passed to refuseControlCharacters. A fault in the whole file throws
 * Failure. A faulty line instead keeps its number and gets a problem text, so the caller sees
 * every line. Writing uses the same four columns, and parseCsv strips the apostrophe the writer
 * adds.
 */
#include "SiteFile.h"

#include "Failure.h"
#include "RowOutput.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <csv.h>

namespace SiteFile {
namespace {

const QStringList kColumns{QStringLiteral("NetName"), QStringLiteral("NetAddress"), QStringLiteral("BigType"),
                           QStringLiteral("NetType")};

struct CsvRecord
{
    int line = 0;
    QStringList fields;
};

// Shared with the libcsv callbacks through their state pointer while parseCsv feeds input line by
// line.
struct CsvState
{
    QList<CsvRecord> records;
    QStringList fields;
    int line = 1;        // the physical line being fed
    int recordLine = 0;  // where the current record began
};

// libcsv calls this as each field ends, and the first field of a record fixes its line. A record
// whose later quoted field spans lines is therefore reported where it starts. If the first field
// itself spans lines, the record takes the line where that field ends.
void onField(void* data, size_t length, void* state)
{
    auto* s = static_cast<CsvState*>(state);
    if (s->fields.isEmpty() && s->recordLine == 0)
        s->recordLine = s->line;
    s->fields << QString::fromUtf8(static_cast<const char*>(data), qsizetype(length));
}

void onRecordEnd(int, void* state)
{
    auto* s = static_cast<CsvState*>(state);
    // A record that had no fields falls back to the current line. Clearing recordLine lets the
    // next field begin a new record.
    s->records << CsvRecord{s->recordLine ? s->recordLine : s->line, s->fields};
    s->fields.clear();
    s->recordLine = 0;
}

// What the CSV reader found wrong, in the words of a Chinese-locale user
// (the library's own texts are English).
QString csvProblem(int code)
{
    switch (code) {
    case CSV_EPARSE:
        return QStringLiteral("引号用法不对：字段里的引号要写成两个（\"\"），含逗号、引号或换行的字段要整个放在引号里");
    case CSV_ENOMEM:
        return QStringLiteral("内存不足，读不完这个文件");
    case CSV_ETOOBIG:
        return QStringLiteral("字段太长，读不下");
    default:
        return QStringLiteral("不是有效的 CSV");
    }
}

QList<Line> parseCsv(const QByteArray& content)
{
    csv_parser parser;
    // CSV_STRICT makes a misplaced quote an error. CSV_STRICT_FINI also makes a quoted field still
    // open at the end an error.
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0)
        throw Failure(QStringLiteral("Cannot start the CSV reader"));
    CsvState state;
    // Fed one physical line at a time, so each record knows its line number.
    qsizetype start = content.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    QString error;
    while (start < content.size() && error.isEmpty()) {
        qsizetype end = content.indexOf('\n', start);
        end = end < 0 ? content.size() : end + 1;
        // csv_parse returns the bytes it consumed. Fewer than were given means it stopped on an
        // error, reported at the current line.
        if (csv_parse(&parser, content.constData() + start, size_t(end - start), onField, onRecordEnd, &state) !=
            size_t(end - start))
            error = QStringLiteral("line %1: %2").arg(state.line).arg(csvProblem(csv_error(&parser)));
        ++state.line;
        start = end;
    }
    // csv_fini delivers the last field and record when the file lacks a final line break. By then
    // state.line is one past the last line.
    if (error.isEmpty() && csv_fini(&parser, onField, onRecordEnd, &state) != 0)
        error = QStringLiteral("line %1: %2").arg(state.line - 1).arg(csvProblem(csv_error(&parser)));
    csv_free(&parser);
    if (!error.isEmpty())
        throw Failure(QStringLiteral("The CSV file cannot be read: %1").arg(error));
    if (state.records.isEmpty())
        throw Failure(QStringLiteral("The CSV file is empty; it needs the header %1").arg(kColumns.join(QLatin1Char(','))));

    // Each header name is trimmed, but case is kept, and the four names must come in this order.
    QStringList header = state.records.first().fields;
    for (QString& h : header)
        h = h.trimmed();
    if (header != kColumns)
        throw Failure(QStringLiteral("The CSV header must be %1").arg(kColumns.join(QLatin1Char(','))));
    QList<Line> lines;
    for (int i = 1; i < state.records.size(); ++i) {
        const CsvRecord& record = state.records[i];
        Line line;
        line.number = record.line;
        // A record with the wrong field count stays in the list with empty fields and a problem
        // such as "3 fields instead of 4".
        if (record.fields.size() != kColumns.size()) {
            line.problem = QStringLiteral("%1 fields instead of %2").arg(record.fields.size()).arg(kColumns.size());
        } else {
            // Strips the apostrophe that write() puts before text that would start a formula.
            line.name = fromSpreadsheetSafe(record.fields[0]);
            line.address = fromSpreadsheetSafe(record.fields[1]);
            line.group = fromSpreadsheetSafe(record.fields[2]);
            line.category = fromSpreadsheetSafe(record.fields[3]);
        }
        lines << line;
    }
    return lines;
}

QList<Line> parseJson(const QByteArray& content)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError)
        throw Failure(QStringLiteral("The JSON file cannot be read at character %1: %2").arg(error.offset).arg(error.errorString()));
    if (!document.isArray())
        throw Failure(QStringLiteral("The JSON file must hold an array of sites"));
    QList<Line> lines;
    int number = 0;
    for (const QJsonValue& value : document.array()) {
        Line line;
        // Elements are numbered from 1, not by line of text.
        line.number = ++number;
        const QJsonObject object = value.toObject();
        if (!value.isObject()) {
            line.problem = QStringLiteral("not an object");
        } else {
            for (const QString& key : kColumns) {
                // A missing key or null reads as empty text. Any other non-text value, such as a
                // number, gives a problem naming the last such key, and toString() reads that
                // value as empty.
                if (!object.value(key).isString() && !object.value(key).isUndefined() && !object.value(key).isNull())
                    line.problem = QStringLiteral("%1 is not a text").arg(key);
            }
            line.name = object.value(kColumns[0]).toString();
            line.address = object.value(kColumns[1]).toString();
            line.group = object.value(kColumns[2]).toString();
            line.category = object.value(kColumns[3]).toString();
        }
        lines << line;
    }
    return lines;
}

// The first \u escape of the JSON text that does not make a character: a
// high surrogate without its low one, or a low one alone. Returns its line,
// or 0 when every escape is whole.
int brokenEscapeLine(const QByteArray& content)
{
    // True only for a backslash, a 'u' and four hex digits that fit in the content. The parsed
    // unit is stored through value.
    auto hexAt = [&](qsizetype at, uint* value) {
        if (at + 6 > content.size() || content[at] != '\\' || content[at + 1] != 'u')
            return false;
        bool ok = false;
        *value = content.mid(at + 2, 4).toUInt(&ok, 16);
        return ok;
    };
    int line = 1;
    for (qsizetype i = 0; i < content.size(); ++i) {
        if (content[i] == '\n')
            ++line;
        if (content[i] != '\\')
            continue;
        uint unit = 0;
        if (!hexAt(i, &unit)) {
            ++i; // an escape of one character, "\\" among them
            continue;
        }
        // A low surrogate reached here has no high one before it, since a whole pair is stepped
        // over at once.
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return line;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            uint low = 0;
            if (!hexAt(i + 6, &low) || low < 0xDC00 || low > 0xDFFF)
                return line;
            // For a pair, i moves to the low escape's backslash. The += 5 below leaves i on that
            // escape's last digit, and the loop's ++i moves past it.
            i += 6;
        }
        i += 5;
    }
    return 0;
}

// The first character of a field that a catalogue must not hold: NUL and
// the other control characters (tab aside), which would break statements or
// act on a maintainer's terminal.
QString controlProblem(const QString& what, const QString& text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Tab passes; LF and CR do not. The check runs on UTF-16 units, so nothing above U+FFFF
        // matches.
        if ((u < 0x20 && u != '\t') || (u >= 0x7F && u <= 0x9F))
            return QStringLiteral("the %1 holds a control character (U+%2)")
                .arg(what, QString::number(u, 16).toUpper().rightJustified(4, QLatin1Char('0')));
    }
    return QString();
}

void refuseControlCharacters(QList<Line>& lines)
{
    for (Line& line : lines) {
        for (const auto& [what, text] : {qMakePair(QStringLiteral("name"), line.name), qMakePair(QStringLiteral("address"), line.address),
                                         qMakePair(QStringLiteral("group"), line.group),
                                         qMakePair(QStringLiteral("category"), line.category)}) {
            // Only the first problem of a line is kept. A field-count or type problem comes before
            // any control character, then name, address, group and category in that order.
            if (line.problem.isEmpty())
                line.problem = controlProblem(what, text);
        }
    }
}

// The line of the first byte that is not UTF-8, from 1.
int firstBadUtf8Line(const QByteArray& content)
{
    int line = 1;
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = content.indexOf('\n', start);
        end = end < 0 ? content.size() : end + 1;
        // A fresh decoder for each line keeps one line's error from carrying into the next.
        // Splitting at LF works because a LF byte never occurs inside a UTF-8 sequence.
        QStringDecoder utf8(QStringDecoder::Utf8);
        (void)QString(utf8(content.mid(start, end - start)));
        if (utf8.hasError())
            return line;
        ++line;
        start = end;
    }
    return line;
}

} // namespace

Kind kindOfName(const QString& fileName)
{
    // Only the suffix decides: "Sites.JSON" is JSON and "sites.txt" is CSV.
    return fileName.endsWith(QLatin1String(".json"), Qt::CaseInsensitive) ? Kind::Json : Kind::Csv;
}

QByteArray toUtf8(const QByteArray& content, const QString& encoding)
{
    const QString name = encoding.trimmed().toLower();
    // An empty name means UTF-8, whose bytes are only checked and returned unchanged. The error
    // names the first bad line.
    if (name.isEmpty() || name == QLatin1String("utf-8") || name == QLatin1String("utf8")) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        (void)QString(utf8(content));
        if (utf8.hasError())
            throw Failure(QStringLiteral("The file is not UTF-8 text (line %1); a file saved by a Chinese-locale spreadsheet "
                                         "is usually GB18030: read it with --encoding gb18030")
                              .arg(firstBadUtf8Line(content)));
        return content;
    }
    // The three GB names share one decoder, and its text is re-encoded as UTF-8, so both parsers
    // always get UTF-8.
    if (name != QLatin1String("gb18030") && name != QLatin1String("gbk") && name != QLatin1String("gb2312"))
        throw Failure(QStringLiteral("--encoding takes utf-8 or gb18030, not \"%1\"").arg(encoding));
    // GB18030 holds GBK and GB2312 whole.
    QStringDecoder gb("GB18030");
    // A decoder chosen by name exists only if the Qt build provides that encoding.
    if (!gb.isValid())
        throw Failure(QStringLiteral("This build cannot read GB18030 text"));
    const QString text = gb(content);
    if (gb.hasError())
        throw Failure(QStringLiteral("The file is not GB18030 text"));
    return text.toUtf8();
}

QList<Line> parse(const QByteArray& content, Kind kind, const QString& encoding)
{
    const QByteArray utf8 = toUtf8(content, encoding);
    if (kind == Kind::Json) {
        // The scan runs on the raw text before the JSON parser, so the whole file is refused with
        // that escape's line.
        if (const int line = brokenEscapeLine(utf8))
            throw Failure(QStringLiteral("The JSON file cannot be read: line %1 holds a \\u escape that is half a character "
                                         "(a surrogate without its pair)")
                              .arg(line));
    }
    QList<Line> lines = kind == Kind::Json ? parseJson(utf8) : parseCsv(utf8);
    // Runs after either parser, so CSV and JSON refuse control characters alike.
    refuseControlCharacters(lines);
    return lines;
}

QList<Line> read(const QString& fileName, const QString& encoding)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString()));
    return parse(file.readAll(), kindOfName(fileName), encoding);
}

QByteArray write(const QList<Line>& lines, Kind kind)
{
    // JSON cells are written as they are; only CSV cells get the formula apostrophe.
    if (kind == Kind::Json) {
        QJsonArray array;
        for (const Line& line : lines)
            array.append(QJsonObject{{kColumns[0], line.name},
                                     {kColumns[1], line.address},
                                     {kColumns[2], line.group},
                                     {kColumns[3], line.category}});
        return QJsonDocument(array).toJson(QJsonDocument::Indented);
    }
    // RFC 4180: CRLF line ends; cells that would start a formula made safe.
    QString text = kColumns.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const Line& line : lines) {
        QStringList cells;
        // The apostrophe goes before csvField so it sits inside any quotes. Unlike listed rows,
        // the text is not escaped, so it reads back unchanged.
        for (const QString& cell : {line.name, line.address, line.group, line.category})
            cells << csvField(spreadsheetSafe(cell));
        text += cells.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

} // namespace SiteFile
