#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <vector>

class QSqlQuery;

// The rows of an open result, read in full when the statement ran and held
// apart from the database (a static cursor). Kept by column: one small
// tagged cell per value, and the column's text and bytes one after another
// in a single buffer (text as UTF-8), so a large result costs little more
// than its own text.
class Snapshot
{
public:
    explicit Snapshot(const QStringList& columnNames);

    // Reads every remaining row of an executed query.
    void readAll(QSqlQuery& query);
    // Adds one row; a value for each column, missing ones read as NULL.
    void appendRow(const QVariantList& values);
    // Adds one row cell by cell, for a reader that has the cells apart: one
    // call for each column in order, then endRow().
    void appendValue(int column, const QVariant& value);
    void appendText(int column, const char* utf8, qsizetype size);
    void appendBytes(int column, const char* bytes, qsizetype size);
    // A local wall-clock date and time, as a QDateTime in local time reads back.
    void appendLocalDateTime(int column, qint64 julianDay, int msecsOfDay);
    void endRow() { ++m_rowCount; }

    int rowCount() const { return m_rowCount; }
    int columnCount() const { return int(m_columns.size()); }
    QString columnName(int column) const { return m_columns[column].name; }
    // Column names resolve without regard to letter case; -1 when absent.
    int columnIndex(const QString& name) const;

    bool isNull(int row, int column) const;
    QVariant value(int row, int column) const;
    // A local wall-clock cell's date and time without making a QDateTime
    // (which looks up the zone's rules); false for any other cell.
    bool localDateTime(int row, int column, QDate* date, QTime* time) const;
    QString text(int row, int column) const;                  // NULL -> empty text
    double toDouble(int row, int column, bool* ok) const;     // NULL -> 0
    qlonglong toInteger(int row, int column, bool* ok) const; // NULL -> 0

    // Bytes held by the stored cells (capacity included).
    std::size_t memoryBytes() const;

private:
    // LocalDateTime: a local wall-clock time, kept as julian day * 86400000 +
    // msecs of the day, so that it reads back as it was written; DateTime:
    // any other, as msecs since the epoch.
    enum class Kind : std::uint8_t { Null, Integer, Float, Text, Bytes, Date, DateTime, LocalDateTime };

    struct Cell
    {
        std::int64_t word; // integer, msecs, julian day, or where text and bytes start
        std::uint32_t size; // of text and bytes, in bytes
        Kind kind;
    };

    struct Column
    {
        QString name;
        std::vector<Cell> cells;
        QByteArray data; // the text (UTF-8) and bytes of every cell, in row order
    };

    static void append(Column& column, const QVariant& value);
    static void appendData(Column& column, Kind kind, const char* data, qsizetype size);
    const Cell& cell(int row, int column) const { return m_columns[column].cells[row]; }
    QByteArray bytesOf(int row, int column) const;
    QString textOf(int row, int column) const;

    std::vector<Column> m_columns;
    int m_rowCount = 0;
};
