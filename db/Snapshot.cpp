/*
 * Stores query results column by column so they can be read back in any order after the query is
 * gone. Each value becomes one fixed-size Cell tagged with its Kind. Text and byte values are
 * appended to their column's shared buffer, and the cell keeps their offset and length. Rows are
 * filled either whole, through readAll() or appendRow(), or one cell per column followed by
 * endRow(). The readers rebuild a QVariant, text or number from the cell's kind.
 */
#include "Snapshot.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QStringEncoder>

#include <cstring>

namespace {

constexpr std::int64_t kMsecsPerDay = 86400000;

QDate localDate(std::int64_t word)
{
    // Floor division, so times before the epoch of Julian days fall on the earlier day: a word of
    // -1 gives day -((1 + 86399999) / 86400000) = -1, not 0.
    const std::int64_t day = word >= 0 ? word / kMsecsPerDay : -((-word + kMsecsPerDay - 1) / kMsecsPerDay);
    return QDate::fromJulianDay(day);
}

QTime localTime(std::int64_t word)
{
    // C++ remainder keeps the sign, so -1 % 86400000 is -1; adding a day gives 86399999, which is
    // 23:59:59.999 of day -1.
    const std::int64_t ms = word % kMsecsPerDay;
    return QTime::fromMSecsSinceStartOfDay(int(ms < 0 ? ms + kMsecsPerDay : ms));
}

// Encodes text as UTF-8 at the end of data, without a copy of its own on the
// way when data has room for the longest encoding (three bytes a UTF-16
// unit); returns where it starts. Without that room its bytes are appended:
// growing data to the longest encoding would keep that capacity, up to three
// times what the text takes.
qsizetype appendUtf8(QByteArray& data, QStringView text)
{
    const qsizetype start = data.size();
    QStringEncoder encoder(QStringEncoder::Utf8);
    const qsizetype longest = encoder.requiredSpace(text.size());
    if (data.capacity() - start < longest) {
        // Copied by its bytes: the encoder's own array keeps the longest capacity.
        const QByteArray utf8 = text.toUtf8();
        data.append(utf8.constData(), utf8.size());
        return start;
    }
    // Grows to the worst case first so the encoder writes straight into data; the next resize
    // trims to what it wrote. For "é" (one unit) that is 3 bytes reserved and 2 kept.
    data.resize(start + longest);
    const char* const end = encoder.appendToBuffer(data.data() + start, text);
    data.resize(end - data.constData());
    return start;
}

} // namespace

Snapshot::Snapshot(const QStringList& columnNames)
{
    // Sized once here, so the column count is fixed for the snapshot's life; every append indexes
    // m_columns by this count.
    m_columns.resize(columnNames.size());
    for (int i = 0; i < columnNames.size(); ++i)
        m_columns[i].name = columnNames.at(i);
}

void Snapshot::readAll(QSqlQuery& query)
{
    const int columns = columnCount();
    // Each value goes through append(), so the stored kinds follow the driver's QVariant types for
    // that row.
    while (query.next()) {
        for (int c = 0; c < columns; ++c)
            append(m_columns[c], query.value(c));
        ++m_rowCount;
    }
}

void Snapshot::appendRow(const QVariantList& values)
{
    for (int c = 0; c < columnCount(); ++c)
        append(m_columns[c], c < values.size() ? values.at(c) : QVariant());
    ++m_rowCount;
}

void Snapshot::appendValue(int column, const QVariant& value)
{
    // Adds a cell only; the row count moves with endRow(), so a caller fills every column before
    // ending the row.
    append(m_columns[column], value);
}

void Snapshot::appendText(int column, const char* utf8, qsizetype size)
{
    appendData(m_columns[column], Kind::Text, utf8, size);
}

void Snapshot::appendBytes(int column, const char* bytes, qsizetype size)
{
    appendData(m_columns[column], Kind::Bytes, bytes, size);
}

void Snapshot::appendLocalDateTime(int column, qint64 julianDay, int msecsOfDay)
{
    // Same encoding as a local QDateTime in append(): julianDay 2451545 with 43200000 ms gives a
    // word that localDate() and localTime() split back into day 2451545 and 12:00:00.
    m_columns[column].cells.push_back({julianDay * kMsecsPerDay + msecsOfDay, 0, Kind::LocalDateTime});
}

void Snapshot::append(Column& column, const QVariant& value)
{
    // An empty variant becomes a Null cell with no bytes in the buffer; every other kind is
    // checked below.
    if (value.isNull()) {
        column.cells.push_back({0, 0, Kind::Null});
        return;
    }
    switch (value.typeId()) {
    case QMetaType::QString: {
        // Encodes from the variant's own string, so no QString copy is made through toString().
        const qsizetype start = appendUtf8(column.data, *static_cast<const QString*>(value.constData()));
        // The cell's size is the UTF-8 byte count just written, which is the buffer's growth since
        // start.
        column.cells.push_back({std::int64_t(start), std::uint32_t(column.data.size() - start), Kind::Text});
        return;
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Bool:
        // Every integer type, signed or unsigned, and bool are widened to 64 bits: true is stored
        // as 1 and reads back as qlonglong, not bool.
        column.cells.push_back({value.toLongLong(), 0, Kind::Integer});
        return;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        std::int64_t bits;
        // The double's bit pattern is kept unchanged in word; value() copies it back the same way,
        // so the number round-trips exactly.
        std::memcpy(&bits, &d, sizeof bits);
        column.cells.push_back({bits, 0, Kind::Float});
        return;
    }
    case QMetaType::QDateTime: {
        const QDateTime dateTime = value.toDateTime();
        // Only a valid local-time value keeps its wall-clock day and time. UTC, offset and zone
        // values, and invalid ones, are stored as milliseconds since the epoch.
        if (dateTime.isValid() && dateTime.timeSpec() == Qt::LocalTime)
            column.cells.push_back({dateTime.date().toJulianDay() * kMsecsPerDay + dateTime.time().msecsSinceStartOfDay(),
                                    0, Kind::LocalDateTime});
        else
            column.cells.push_back({dateTime.toMSecsSinceEpoch(), 0, Kind::DateTime});
        return;
    }
    case QMetaType::QDate:
        column.cells.push_back({value.toDate().toJulianDay(), 0, Kind::Date});
        return;
    case QMetaType::QByteArray: {
        const auto* bytes = static_cast<const QByteArray*>(value.constData());
        appendData(column, Kind::Bytes, bytes->constData(), bytes->size());
        return;
    }
    // Any other type is stored as its text: a QTime, for example, becomes a Text cell and reads
    // back as a QString.
    default: {
        const QByteArray utf8 = value.toString().toUtf8();
        appendData(column, Kind::Text, utf8.constData(), utf8.size());
        return;
    }
    }
}

void Snapshot::appendData(Column& column, Kind kind, const char* data, qsizetype size)
{
    // The offset is taken before the append, so it equals the buffer's old size, and the cell
    // points at these bytes.
    column.cells.push_back({std::int64_t(column.data.size()), std::uint32_t(size), kind});
    column.data.append(data, size);
}

int Snapshot::columnIndex(const QString& name) const
{
    for (int c = 0; c < columnCount(); ++c) {
        // Linear scan in column order, so with duplicate names the first column wins.
        if (m_columns[c].name.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

bool Snapshot::isNull(int row, int column) const
{
    return cell(row, column).kind == Kind::Null;
}

QByteArray Snapshot::bytesOf(int row, int column) const
{
    const Cell& c = cell(row, column);
    // Callers keep row and column within rowCount() and columnCount(); cell() indexes without a
    // check.
    return QByteArray(m_columns[column].data.constData() + c.word, qsizetype(c.size));
}

// An empty text reads as empty, not null, as a cell of the database does.
QString Snapshot::textOf(int row, int column) const
{
    const Cell& c = cell(row, column);
    return QString::fromUtf8(m_columns[column].data.constData() + c.word, qsizetype(c.size));
}

QVariant Snapshot::value(int row, int column) const
{
    // Integer cells come back as qlonglong whatever type was written, and Float cells as double.
    const Cell& c = cell(row, column);
    switch (c.kind) {
    case Kind::Null:
        return QVariant();
    case Kind::Integer:
        return QVariant(qlonglong(c.word));
    case Kind::Float: {
        double d;
        std::memcpy(&d, &c.word, sizeof d);
        return QVariant(d);
    }
    case Kind::Text:
        return QVariant(textOf(row, column));
    case Kind::Bytes:
        return QVariant(bytesOf(row, column));
    case Kind::Date:
        return QVariant(QDate::fromJulianDay(c.word));
    case Kind::DateTime:
        return QVariant(QDateTime::fromMSecsSinceEpoch(c.word));
    case Kind::LocalDateTime:
        // Rebuilt through the local-time QDateTime constructor, so the same wall clock comes back
        // even if the zone's offset has changed.
        return QVariant(QDateTime(localDate(c.word), localTime(c.word)));
    }
    return QVariant();
}

bool Snapshot::localDateTime(int row, int column, QDate* date, QTime* time) const
{
    const Cell& c = cell(row, column);
    if (c.kind != Kind::LocalDateTime)
        return false;
    *date = localDate(c.word);
    *time = localTime(c.word);
    return true;
}

QString Snapshot::text(int row, int column) const
{
    const Cell& c = cell(row, column);
    switch (c.kind) {
    case Kind::Null:
        return QString();
    case Kind::Integer:
        return QString::number(qlonglong(c.word));
    case Kind::Float:
        // Fifteen significant digits, so 0.1 prints as "0.1" rather than showing binary rounding
        // noise.
        return QString::number(value(row, column).toDouble(), 'g', 15);
    case Kind::Text:
        return textOf(row, column);
    case Kind::Bytes:
        return QString::fromUtf8(bytesOf(row, column));
    case Kind::Date:
        return QDate::fromJulianDay(c.word).toString(QStringLiteral("yyyy-MM-dd"));
    case Kind::DateTime:
        // fromMSecsSinceEpoch yields local time, so the text shows the stored instant on this
        // machine's clock.
        return QDateTime::fromMSecsSinceEpoch(c.word).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case Kind::LocalDateTime:
        return localDate(c.word).toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
               localTime(c.word).toString(QStringLiteral("HH:mm:ss"));
    }
    return QString();
}

double Snapshot::toDouble(int row, int column, bool* ok) const
{
    *ok = true;
    const Cell& c = cell(row, column);
    switch (c.kind) {
    case Kind::Null:
        return 0.0;
    case Kind::Integer:
        return double(c.word);
    case Kind::Float:
        return value(row, column).toDouble();
    // Text, bytes and the date kinds are parsed from their text(). Text that is blank after
    // trimming gives 0 with ok left true; unparsable text sets ok to false.
    default: {
        const QString t = text(row, column).trimmed();
        if (t.isEmpty())
            return 0.0;
        return t.toDouble(ok);
    }
    }
}

qlonglong Snapshot::toInteger(int row, int column, bool* ok) const
{
    *ok = true;
    const Cell& c = cell(row, column);
    switch (c.kind) {
    case Kind::Null:
        return 0;
    case Kind::Integer:
        return qlonglong(c.word);
    case Kind::Float:
        // qRound64 rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
        return qRound64(value(row, column).toDouble());
    default: {
        const QString t = text(row, column).trimmed();
        if (t.isEmpty())
            return 0;
        return t.toLongLong(ok);
    }
    }
}

std::size_t Snapshot::memoryBytes() const
{
    // Counts capacities, not sizes, so reserved but unused room is included. Column names' own
    // storage is not counted.
    std::size_t total = sizeof(*this) + m_columns.capacity() * sizeof(Column);
    for (const Column& c : m_columns)
        total += c.cells.capacity() * sizeof(Cell) + std::size_t(c.data.capacity());
    return total;
}
