#include "RowOutput.h"

#include "CommandLine.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

QString cellText(const QVariant& value)
{
    if (value.isNull())
        return QString();
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // SQLite keeps times as ISO text ("2026-01-02T08:00:00.000"); shown like the servers' times.
    static const QRegularExpression isoTime(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?$)"));
    const QString text = value.toString();
    if (value.typeId() == QMetaType::QString && isoTime.match(text).hasMatch())
        return text.left(19).replace(QLatin1Char('T'), QLatin1Char(' '));
    return text;
}

bool wide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

QString padded(const QString& text, int width)
{
    return text + QString(qMax(0, width - displayWidth(text)), QLatin1Char(' '));
}

QString table(const QStringList& columns, const QList<QVariantList>& rows)
{
    QList<int> widths;
    for (const QString& c : columns)
        widths << displayWidth(c);
    QList<QStringList> texts;
    for (const QVariantList& row : rows) {
        QStringList cells;
        for (int i = 0; i < columns.size(); ++i) {
            QString text = cellText(row.value(i));
            text.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
            widths[i] = qMax(widths[i], displayWidth(text));
            cells << text;
        }
        texts << cells;
    }
    auto line = [&](const QStringList& cells) {
        QStringList parts;
        for (int i = 0; i < cells.size(); ++i)
            parts << (i + 1 == cells.size() ? cells[i] : padded(cells[i], widths[i]));
        return parts.join(QStringLiteral("  ")) + QLatin1Char('\n');
    };
    QString out = line(columns);
    QStringList rule;
    for (int w : widths)
        rule << QString(w, QLatin1Char('-'));
    out += rule.join(QStringLiteral("  ")) + QLatin1Char('\n');
    for (const QStringList& cells : texts)
        out += line(cells);
    return out;
}

QString csv(const QStringList& columns, const QList<QVariantList>& rows)
{
    QStringList header;
    for (const QString& c : columns)
        header << csvField(c);
    QString out = header.join(QLatin1Char(',')) + QLatin1Char('\n');
    for (const QVariantList& row : rows) {
        QStringList cells;
        for (int i = 0; i < columns.size(); ++i)
            cells << csvField(cellText(row.value(i)));
        out += cells.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return out;
}

QJsonValue jsonValue(const QVariant& value)
{
    if (value.isNull())
        return QJsonValue();
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QJsonValue(value.toLongLong());
    case QMetaType::Double:
        return QJsonValue(value.toDouble());
    case QMetaType::Bool:
        return QJsonValue(value.toBool());
    default:
        return QJsonValue(cellText(value));
    }
}

QString json(const QStringList& columns, const QList<QVariantList>& rows)
{
    QJsonArray array;
    for (const QVariantList& row : rows) {
        QJsonObject object;
        for (int i = 0; i < columns.size(); ++i)
            object.insert(columns[i], jsonValue(row.value(i)));
        array.append(object);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

} // namespace

Format formatFromText(const QString& text, bool stdoutIsTerminal)
{
    if (text.isEmpty())
        return stdoutIsTerminal ? Format::Table : Format::Csv;
    if (text == QLatin1String("table"))
        return Format::Table;
    if (text == QLatin1String("csv"))
        return Format::Csv;
    if (text == QLatin1String("json"))
        return Format::Json;
    throw UsageError(QStringLiteral("--format takes table, csv or json, not \"%1\"").arg(text));
}

QString formatRows(Format format, const QStringList& columns, const QList<QVariantList>& rows)
{
    switch (format) {
    case Format::Table:
        return table(columns, rows);
    case Format::Csv:
        return csv(columns, rows);
    case Format::Json:
        return json(columns, rows);
    }
    return QString();
}

QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

int displayWidth(const QString& text)
{
    int width = 0;
    for (char32_t c : text.toUcs4())
        width += wide(c) ? 2 : 1;
    return width;
}
