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

struct CsvState
{
    QList<CsvRecord> records;
    QStringList fields;
    int line = 1;        // the physical line being fed
    int recordLine = 0;  // where the current record began
};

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
    s->records << CsvRecord{s->recordLine ? s->recordLine : s->line, s->fields};
    s->fields.clear();
    s->recordLine = 0;
}

QList<Line> parseCsv(const QByteArray& content)
{
    csv_parser parser;
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0)
        throw Failure(QStringLiteral("Cannot start the CSV reader"));
    CsvState state;
    // Fed one physical line at a time, so each record knows its line number.
    qsizetype start = content.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    QString error;
    while (start < content.size() && error.isEmpty()) {
        qsizetype end = content.indexOf('\n', start);
        end = end < 0 ? content.size() : end + 1;
        if (csv_parse(&parser, content.constData() + start, size_t(end - start), onField, onRecordEnd, &state) !=
            size_t(end - start))
            error = QStringLiteral("line %1: %2").arg(state.line).arg(QString::fromUtf8(csv_strerror(csv_error(&parser))));
        ++state.line;
        start = end;
    }
    if (error.isEmpty() && csv_fini(&parser, onField, onRecordEnd, &state) != 0)
        error = QStringLiteral("line %1: %2").arg(state.line - 1).arg(QString::fromUtf8(csv_strerror(csv_error(&parser))));
    csv_free(&parser);
    if (!error.isEmpty())
        throw Failure(QStringLiteral("The CSV file cannot be read: %1").arg(error));
    if (state.records.isEmpty())
        throw Failure(QStringLiteral("The CSV file is empty; it needs the header %1").arg(kColumns.join(QLatin1Char(','))));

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
        if (record.fields.size() != kColumns.size()) {
            line.problem = QStringLiteral("%1 fields instead of %2").arg(record.fields.size()).arg(kColumns.size());
        } else {
            line.name = record.fields[0];
            line.address = record.fields[1];
            line.group = record.fields[2];
            line.category = record.fields[3];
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
        line.number = ++number;
        const QJsonObject object = value.toObject();
        if (!value.isObject()) {
            line.problem = QStringLiteral("not an object");
        } else {
            for (const QString& key : kColumns) {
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

} // namespace

Kind kindOfName(const QString& fileName)
{
    return fileName.endsWith(QLatin1String(".json"), Qt::CaseInsensitive) ? Kind::Json : Kind::Csv;
}

QList<Line> parse(const QByteArray& content, Kind kind)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)QString(utf8(content));
    if (utf8.hasError())
        throw Failure(QStringLiteral("The file is not UTF-8 text"));
    return kind == Kind::Json ? parseJson(content) : parseCsv(content);
}

QList<Line> read(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString()));
    return parse(file.readAll(), kindOfName(fileName));
}

QByteArray write(const QList<Line>& lines, Kind kind)
{
    if (kind == Kind::Json) {
        QJsonArray array;
        for (const Line& line : lines)
            array.append(QJsonObject{{kColumns[0], line.name},
                                     {kColumns[1], line.address},
                                     {kColumns[2], line.group},
                                     {kColumns[3], line.category}});
        return QJsonDocument(array).toJson(QJsonDocument::Indented);
    }
    QString text = kColumns.join(QLatin1Char(',')) + QLatin1Char('\n');
    for (const Line& line : lines)
        text += QStringList{csvField(line.name), csvField(line.address), csvField(line.group), csvField(line.category)}
                    .join(QLatin1Char(',')) +
                QLatin1Char('\n');
    return text.toUtf8();
}

} // namespace SiteFile
