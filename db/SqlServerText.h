#pragma once

#include <QSqlDatabase>
#include <QStringList>
#include <QVariantList>

// Whether a SQL Server catalogue can hold the program's text. Its schema
// keeps every text in nvarchar; a column left narrow (char, varchar, text)
// by an older schema keeps only the characters of its code page and turns
// every other one silently into "?". Such a catalogue is found when the
// connection opens, and every write of a text outside ASCII is refused
// with a message that says what to change, before anything is written.
namespace SqlServerText {

// The catalogue's narrow text columns, each as "Table.Column (type)".
QStringList narrowColumns(const QSqlDatabase& database);

// True when a value is a text with a character outside ASCII.
bool needsUnicode(const QVariantList& values);

// The refusal of a write while the catalogue has narrow text columns.
QString refusal(const QStringList& narrowColumns);

// A driver's failure text, explained first when it is a failed conversion
// into the server's character set.
QString explainFailure(const QString& driverText);

} // namespace SqlServerText
