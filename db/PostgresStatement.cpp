#include "PostgresStatement.h"

#include "Snapshot.h"

#include <QDateTime>
#include <QStringList>

#include <libpq-fe.h>

#include <vector>

namespace PostgresStatement {
namespace {

// Type identifiers of PostgreSQL's built-in types (pg_type.oid).
constexpr Oid kUntyped = 0;
constexpr Oid kBool = 16;
constexpr Oid kBytea = 17;
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kOid = 26;
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;
constexpr Oid kDate = 1082;
constexpr Oid kTime = 1083;
constexpr Oid kTimestamp = 1114;
constexpr Oid kTimestampTz = 1184;
constexpr Oid kNumeric = 1700;

struct Parameter
{
    Oid type = kUntyped;
    QByteArray bytes;
    bool null = false;
    bool binary = false;
};

Parameter encode(const QVariant& value)
{
    Parameter p;
    if (value.isNull()) {
        p.null = true;
        return p;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        p.type = kBool;
        p.bytes = value.toBool() ? "t" : "f";
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        p.bytes = QByteArray::number(value.toDouble(), 'g', 17);
        break;
    case QMetaType::QDateTime:
        p.type = kTimestamp;
        p.bytes = timestampText(value.toDateTime());
        break;
    case QMetaType::QDate:
        p.type = kDate;
        p.bytes = value.toDate().toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
        break;
    case QMetaType::QTime:
        p.type = kTime;
        p.bytes = value.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
        break;
    case QMetaType::QByteArray:
        p.type = kBytea;
        p.bytes = value.toByteArray();
        p.binary = true;
        break;
    default:
        p.bytes = value.toString().toUtf8();
        break;
    }
    return p;
}

// "HH:MM:SS[.ffffff]" at text[from...]; the fraction is kept to the millisecond.
QTime parseTime(const QByteArray& text, qsizetype from, qsizetype* end)
{
    qsizetype i = from;
    auto number = [&](int digits) {
        int n = 0;
        for (int k = 0; k < digits && i < text.size() && text[i] >= '0' && text[i] <= '9'; ++k)
            n = n * 10 + (text[i++] - '0');
        return n;
    };
    const int h = number(2);
    ++i;
    const int m = number(2);
    ++i;
    const int s = number(2);
    int ms = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        int scale = 100;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ms += (text[i++] - '0') * scale;
            scale /= 10;
        }
    }
    *end = i;
    return QTime(h, m, s, ms);
}

// A "timestamp" cell is a local wall-clock time; a "timestamptz" cell (with
// its offset) is turned into the machine's local time.
QDateTime parseTimestamp(const QByteArray& text, bool withZone)
{
    const QDate date = QDate::fromString(QString::fromLatin1(text.left(10)), QStringLiteral("yyyy-MM-dd"));
    qsizetype end = 11;
    const QTime time = text.size() > 11 ? parseTime(text, 11, &end) : QTime(0, 0);
    if (!withZone || end >= text.size())
        return QDateTime(date, time);
    const int sign = text[end] == '-' ? -1 : 1;
    int seconds = 0;
    const QList<QByteArray> parts = text.mid(end + 1).split(':');
    for (int k = 0; k < parts.size() && k < 3; ++k)
        seconds += parts[k].toInt() * (k == 0 ? 3600 : k == 1 ? 60 : 1);
    return QDateTime(date, time, Qt::OffsetFromUTC, sign * seconds).toLocalTime();
}

QVariant decode(const PGresult* result, int row, int column, Oid type)
{
    if (PQgetisnull(result, row, column))
        return QVariant();
    const char* raw = PQgetvalue(result, row, column);
    const int length = PQgetlength(result, row, column);
    switch (type) {
    case kBool:
        return QVariant(raw[0] == 't');
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
        return QVariant(QByteArray::fromRawData(raw, length).toLongLong());
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return QVariant(QByteArray::fromRawData(raw, length).toDouble());
    case kDate:
        return QVariant(QDate::fromString(QString::fromLatin1(raw, length), QStringLiteral("yyyy-MM-dd")));
    case kTimestamp:
    case kTimestampTz:
        return QVariant(parseTimestamp(QByteArray(raw, length), type == kTimestampTz));
    case kBytea: {
        size_t size = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(raw), &size);
        QByteArray value(reinterpret_cast<const char*>(bytes), qsizetype(size));
        PQfreemem(bytes);
        return QVariant(value);
    }
    default:
        return QVariant(QString::fromUtf8(raw, length));
    }
}

QString errorOf(PGconn* conn, const PGresult* result)
{
    QString text = QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(conn)).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    return text.isEmpty() ? QStringLiteral("The statement failed") : text;
}

} // namespace

QByteArray timestampText(const QDateTime& dateTime)
{
    const QDateTime local = dateTime.timeSpec() == Qt::LocalTime ? dateTime : dateTime.toLocalTime();
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
}

Outcome run(PGconn* conn, const QString& numberedText, const QVariantList& values)
{
    Outcome outcome;
    std::vector<Parameter> parameters;
    parameters.reserve(std::size_t(values.size()));
    for (const QVariant& value : values)
        parameters.push_back(encode(value));
    std::vector<Oid> types;
    std::vector<const char*> data;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const Parameter& p : parameters) {
        types.push_back(p.type);
        data.push_back(p.null ? nullptr : p.bytes.constData());
        lengths.push_back(int(p.bytes.size()));
        formats.push_back(p.binary ? 1 : 0);
    }

    // A statement the driver itself ran on this connection (a maintainer's
    // prepared batch, a forward-only probe) may have left its end unread;
    // libpq takes a new statement only once the last one is read to its end.
    while (PGresult* leftOver = PQgetResult(conn))
        PQclear(leftOver);

    const QByteArray text = numberedText.toUtf8();
    if (!PQsendQueryParams(conn, text.constData(), int(parameters.size()), types.data(), data.data(),
                           lengths.data(), formats.data(), 0)) {
        outcome.failed = true;
        outcome.error = errorOf(conn, nullptr);
        return outcome;
    }
    // One row at a time: the result is never held twice, once by libpq and
    // once by the store.
    PQsetSingleRowMode(conn);

    std::vector<Oid> columnTypes;
    QVariantList row;
    while (PGresult* result = PQgetResult(conn)) {
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
            if (!outcome.rows && !outcome.failed) {
                QStringList columns;
                for (int c = 0; c < PQnfields(result); ++c) {
                    columns << QString::fromUtf8(PQfname(result, c));
                    columnTypes.push_back(PQftype(result, c));
                }
                outcome.rows = std::make_unique<Snapshot>(columns);
            }
            if (!outcome.failed) {
                for (int r = 0; r < PQntuples(result); ++r) {
                    row.clear();
                    for (int c = 0; c < int(columnTypes.size()); ++c)
                        row << decode(result, r, c, columnTypes[std::size_t(c)]);
                    outcome.rows->appendRow(row);
                }
            }
        } else if (status != PGRES_COMMAND_OK && status != PGRES_EMPTY_QUERY && !outcome.failed) {
            // The rest of the results are read all the same, so that the
            // connection is left ready for the next statement.
            outcome.failed = true;
            outcome.error = errorOf(conn, result);
            if (const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE))
                outcome.sqlState = QString::fromLatin1(state);
        }
        PQclear(result);
    }
    if (outcome.failed)
        outcome.rows.reset();
    return outcome;
}

} // namespace PostgresStatement
