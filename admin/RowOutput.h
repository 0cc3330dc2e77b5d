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

// The rows as text in that format, ending with a line break.
QString formatRows(Format format, const QStringList& columns, const QList<QVariantList>& rows);

// One CSV field, quoted when it holds a comma, quote or line break.
QString csvField(const QString& text);

// Columns in a terminal: CJK characters take two.
int displayWidth(const QString& text);
