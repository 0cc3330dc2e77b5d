#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// How listed rows are written: a table for people, CSV and JSON for scripts.
enum class Format { Table, Csv, Json };

// "table", "csv" or "json"; throws UsageError for anything else. The empty
// text gives a table on a terminal and CSV otherwise.
Format formatFromText(const QString& text, bool stdoutIsTerminal);

// The rows as text in that format, ending with a line break; CSV per RFC 4180
// (CRLF line ends), its text cells spreadsheet-safe.
QString formatRows(Format format, const QStringList& columns, const QList<QVariantList>& rows);

// One CSV field, quoted when it holds a comma, quote or line break.
QString csvField(const QString& text);

// A text a spreadsheet shows as it is: one that would start a formula
// (=, +, -, @, tab, CR) gets a leading apostrophe, which spreadsheets hide.
QString spreadsheetSafe(const QString& text);
// The text before spreadsheetSafe().
QString fromSpreadsheetSafe(const QString& text);

// The text with every character a terminal would act on (C0 and C1 controls
// such as ESC and BEL, DEL, direction overrides) written out visibly as
// \xHH or \uHHHH, so that catalogue text can neither move the cursor, set
// the title nor forge output.
QString visibleText(const QString& text);

// Columns in a terminal: CJK characters and emoji take two, joining marks none.
int displayWidth(const QString& text);
