/*
 * Checks whether a SQL Server catalogue stores text in narrow column types, and words the messages
 * shown when it does. narrowColumns() is run against the catalogue's schema. needsUnicode() tests
 * a write's values, and refusal() builds the text shown when that write is refused.
 * explainFailure() adds an explanation to a driver error that reports a character conversion.
 */
#include "SqlServerText.h"

#include <QSqlQuery>
#include <QVariant>

namespace SqlServerText {

QStringList narrowColumns(const QSqlDatabase& database)
{
    QSqlQuery query(database);
    query.setForwardOnly(true);
    QStringList columns;
    // lower() makes the type and table match case-insensitive. If the query fails, the empty list
    // is returned, which reads the same as having no narrow columns.
    if (!query.exec(QStringLiteral(
            "select TABLE_NAME, COLUMN_NAME, DATA_TYPE from INFORMATION_SCHEMA.COLUMNS "
            "where lower(DATA_TYPE) in ('char', 'varchar', 'text') and lower(TABLE_NAME) in "
            "('net', 'usersm', 'nettype', 'bigtype', 'gg', 'loadinfo', 'leaveword', 'edition') "
            "order by TABLE_NAME, COLUMN_NAME")))
        return columns;
    while (query.next())
        columns << QStringLiteral("%1.%2 (%3)").arg(query.value(0).toString(), query.value(1).toString(),
                                                    query.value(2).toString());
    return columns;
}

bool needsUnicode(const QVariantList& values)
{
    for (const QVariant& value : values) {
        // Only QString values are examined; byte arrays and other types never count, even if they
        // hold non-ASCII bytes.
        if (value.typeId() != QMetaType::QString)
            continue;
        for (const QChar c : *static_cast<const QString*>(value.constData())) {
            // Any UTF-16 unit above 0x7f counts: "é" (0xE9) returns true, while plain ASCII text
            // returns false.
            if (c.unicode() > 0x7f)
                return true;
        }
    }
    return false;
}

QString refusal(const QStringList& narrowColumns)
{
    return QStringLiteral(
               "This SQL Server catalogue cannot hold Chinese or other text outside its code page: "
               "the column(s) %1 are not nvarchar, so such text would be stored as \"?\". Nothing was "
               "written. Change these columns to nvarchar as in the schema that comes with the program "
               "(catalogue/schema/sqlserver.sql).")
        .arg(narrowColumns.join(QStringLiteral(", ")));
}

QString explainFailure(const QString& driverText)
{
    // Either phrase, in any letter case, marks a conversion failure; any other driver text is
    // returned unchanged.
    if (!driverText.contains(QLatin1String("converting characters"), Qt::CaseInsensitive) &&
        !driverText.contains(QLatin1String("character set"), Qt::CaseInsensitive))
        return driverText;
    return QStringLiteral("The SQL Server catalogue cannot hold this text in its character set; its text "
                          "columns must be nvarchar (see catalogue/schema/sqlserver.sql). The driver said: %1")
        .arg(driverText);
}

} // namespace SqlServerText
