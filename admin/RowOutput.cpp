/*
 * Turns listed rows into table, CSV or JSON text. Each cell first becomes text through cellText,
 * which gives times one form. The table and CSV then escape terminal controls with visibleText,
 * and the table sizes columns with displayWidth. CSV text cells also pass through spreadsheetSafe
 * and csvField, which the site file writer uses too. JSON keeps numbers and booleans as such.
 */
#include "RowOutput.h"

#include "CommandLine.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Null gives empty text. A QDateTime and an ISO time string both come out as the date, a space and
// the time to the second, with any fraction dropped.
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

// Code points a terminal draws two columns wide: CJK, Hangul, full-width forms and emoji ranges.
bool wide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F680 && c <= 0x1F6FF) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x1FA70 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Marks that join the character before them and take no column.
bool zeroWidth(char32_t c)
{
    return (c >= 0x0300 && c <= 0x036F) || c == 0x200B || c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xE0100 && c <= 0xE01EF);
}

// Characters a terminal acts on instead of showing: the C0 and C1 controls,
// DEL, and the marks that reorder text.
bool terminalControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
           c == 0x061C || c == 0x200E || c == 0x200F;
}

// Cells a spreadsheet would run as a formula.
bool looksLikeFormula(const QString& text)
{
    return !text.isEmpty() && (text[0] == QLatin1Char('=') || text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-') ||
                               text[0] == QLatin1Char('@') || text[0] == QLatin1Char('\t') || text[0] == QLatin1Char('\r'));
}

QString padded(const QString& text, int width)
{
    // Pads by display columns, not characters, so a two-column character needs one space less.
    // qMax keeps the count from going negative.
    return text + QString(qMax(0, width - displayWidth(text)), QLatin1Char(' '));
}

QString table(const QStringList& columns, const QList<QVariantList>& rows)
{
    // Widths start at each header's columns and grow to the widest cell. For example, header
    // "name" (4) with a cell of two CJK characters and a letter (5) gives 5.
    QList<int> widths;
    for (const QString& c : columns)
        widths << displayWidth(c);
    QList<QStringList> texts;
    for (const QVariantList& row : rows) {
        QStringList cells;
        for (int i = 0; i < columns.size(); ++i) {
            // A row shorter than the header gets empty cells, since value() of a missing index is
            // a null QVariant. Cells past the header's count are ignored.
            QString text = cellText(row.value(i));
            // A line break would split the table row, so LF becomes a space and CR is dropped
            // before the other controls are escaped.
            text.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
            text = visibleText(text);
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

// A CSV cell for a terminal or a spreadsheet: the controls shown escaped as
// in a table, but line breaks and tabs kept, which a quoted field may hold.
QString visibleKeepingLines(const QString& text)
{
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    // The loop runs one past the end so the last segment is escaped too. Each LF, CR or tab is
    // copied as it is between escaped segments.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != QLatin1Char('\n') && text[i] != QLatin1Char('\r') && text[i] != QLatin1Char('\t'))
            continue;
        out += visibleText(text.mid(start, i - start));
        if (i < text.size())
            out += text[i];
        start = i + 1;
    }
    return out;
}

QString csv(const QStringList& columns, const QList<QVariantList>& rows)
{
    QStringList header;
    for (const QString& c : columns)
        header << csvField(c);
    QString out = header.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const QVariantList& row : rows) {
        QStringList cells;
        for (int i = 0; i < columns.size(); ++i) {
            const QVariant& value = row.value(i);
            // Numbers skip the apostrophe, so a negative value such as -5 stays a number in a
            // spreadsheet. Only text cells are escaped and prefixed.
            const bool number = value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong ||
                                value.typeId() == QMetaType::Double || value.typeId() == QMetaType::UInt ||
                                value.typeId() == QMetaType::ULongLong;
            const QString text = cellText(value);
            // visibleKeepingLines keeps a leading tab or CR, so spreadsheetSafe still marks such a
            // cell. csvField runs last so the apostrophe sits inside the quotes.
            cells << csvField(number ? text : spreadsheetSafe(visibleKeepingLines(text)));
        }
        out += cells.join(QLatin1Char(',')) + QStringLiteral("\r\n");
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
        // All four integer kinds become a JSON number through qlonglong. Types not listed, times
        // among them, become text through cellText.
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
    // Without a format, a terminal gets a table and a pipe or file gets CSV. Names match exactly,
    // case included.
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
    // For example, a"b,c becomes "a""b,c". Text with no comma, quote or line break is returned
    // unchanged.
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString spreadsheetSafe(const QString& text)
{
    return looksLikeFormula(text) ? QLatin1Char('\'') + text : text;
}

QString fromSpreadsheetSafe(const QString& text)
{
    // The apostrophe is removed only when the rest would start a formula, so a hand-written 'tis
    // keeps it.
    return text.startsWith(QLatin1Char('\'')) && looksLikeFormula(text.mid(1)) ? text.mid(1) : text;
}

QString visibleText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (char32_t c : text.toUcs4()) {
        if (!terminalControl(c))
            out += QString::fromUcs4(&c, 1);
        else if (c < 0x100)
            out += QStringLiteral("\\x") + QString::number(uint(c), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u") + QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    }
    return out;
}

int displayWidth(const QString& text)
{
    int width = 0;
    // Counts by code point: "ab" plus one CJK character is 4 columns, and a combining accent adds
    // none.
    for (char32_t c : text.toUcs4())
        width += zeroWidth(c) ? 0 : wide(c) ? 2 : 1;
    return width;
}
