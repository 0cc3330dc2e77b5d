/*
 * Scans a statement once, tracking whether the scan is inside a quoted literal, and builds the "?"
 * text and the "$n" text side by side while it collects the marker names. numberPositionalMarkers
 * makes the same kind of pass over a text that already uses "?".
 */
#include "ParameterMarkers.h"

namespace {

bool isNameStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isNamePart(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

ParameterMarkers parseParameterMarkers(const QString& text)
{
    ParameterMarkers result;
    result.positionalText.reserve(text.size());
    result.numberedText.reserve(text.size());
    auto keep = [&result](const QString& piece) {
        result.positionalText += piece;
        result.numberedText += piece;
    };
    // A null closingQuote means the scan is outside any literal. Inside one, each character is
    // copied until the closer. A doubled quote such as 'it''s' closes the literal and opens it
    // again, so it still reads correctly. An unclosed quote makes the rest of the text literal.
    QChar closingQuote;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (!closingQuote.isNull()) {
            keep(c);
            if (c == closingQuote)
                closingQuote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            closingQuote = c;
            keep(c);
            continue;
        }
        if (c == QLatin1Char('[')) {
            closingQuote = QLatin1Char(']');
            keep(c);
            continue;
        }
        // The "::" is taken as one unit, so in "x::int" the ":int" never becomes a marker.
        if (c == QLatin1Char(':') && i + 1 < n && text.at(i + 1) == QLatin1Char(':')) {
            keep(QStringLiteral("::"));
            ++i;
            continue;
        }
        // A ':' before a digit stays text, so "10:30" is kept whole. For "a=:Id or b=:Id", the
        // names are [Id, Id] and the texts are "a=? or b=?" and "a=$1 or b=$2", so a repeated name
        // gets a new number.
        if (c == QLatin1Char(':') && i + 1 < n && isNameStart(text.at(i + 1))) {
            qsizetype end = i + 1;
            while (end < n && isNamePart(text.at(end)))
                ++end;
            result.markerNames << text.mid(i + 1, end - i - 1);
            result.positionalText += QLatin1Char('?');
            result.numberedText += QLatin1Char('$') + QString::number(result.markerNames.size());
            // The loop's ++i lands on the first character after the name.
            i = end - 1;
            continue;
        }
        keep(c);
    }
    return result;
}

QString numberPositionalMarkers(const QString& positionalText)
{
    QString result;
    result.reserve(positionalText.size());
    QChar closingQuote;
    int number = 0;
    for (const QChar c : positionalText) {
        if (!closingQuote.isNull()) {
            if (c == closingQuote)
                closingQuote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            closingQuote = c;
        } else if (c == QLatin1Char('[')) {
            closingQuote = QLatin1Char(']');
        } else if (c == QLatin1Char('?')) {
            // Only a "?" outside a literal is counted, so "'?'" stays as it is.
            result += QLatin1Char('$') + QString::number(++number);
            continue;
        }
        result += c;
    }
    return result;
}
