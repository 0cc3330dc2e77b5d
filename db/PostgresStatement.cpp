#include "PostgresStatement.h"

#include "SessionSettings.h"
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

enum class Step { Statement, Other };

bool send(PGconn* conn, const char* text)
{
    return PQsendQueryParams(conn, text, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
}

// "yyyy-MM-dd" at the start of raw; false for any other form (a date before
// the year 1, after 9999, "infinity"), which the general reading takes.
bool parseDate(const char* raw, int length, QDate* date)
{
    if (length < 10 || raw[4] != '-' || raw[7] != '-')
        return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (raw[i] < '0' || raw[i] > '9')
            return false;
    }
    auto number = [raw](int from, int digits) {
        int n = 0;
        for (int i = from; i < from + digits; ++i)
            n = n * 10 + (raw[i] - '0');
        return n;
    };
    *date = QDate(number(0, 4), number(5, 2), number(8, 2));
    return date->isValid();
}

// Stores one cell straight from the server's text. Text is kept as the
// server sent it (UTF-8) and a timestamp as its wall-clock value, without
// going through QString or QDateTime, which cost more than the rest of the
// reading together; the other types go through decode().
void appendCell(Snapshot& rows, const PGresult* result, int row, int column, Oid type)
{
    if (PQgetisnull(result, row, column)) {
        rows.appendValue(column, QVariant());
        return;
    }
    const char* raw = PQgetvalue(result, row, column);
    const int length = PQgetlength(result, row, column);
    QDate date;
    switch (type) {
    case kBool:
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
    case kFloat4:
    case kFloat8:
    case kNumeric:
    case kBytea:
    case kTimestampTz:
        break;
    case kDate:
        if (length == 10 && parseDate(raw, length, &date)) {
            rows.appendValue(column, QVariant(date));
            return;
        }
        break;
    case kTimestamp:
        if (length > 11 && raw[10] == ' ' && parseDate(raw, length, &date)) {
            qsizetype end = 0;
            const QTime time = parseTime(QByteArray::fromRawData(raw, length), 11, &end);
            if (end == length && time.isValid()) {
                rows.appendLocalDateTime(column, date.toJulianDay(), time.msecsSinceStartOfDay());
                return;
            }
        }
        break;
    default:
        rows.appendText(column, raw, length);
        return;
    }
    rows.appendValue(column, decode(result, row, column, type));
}

QString errorOf(PGconn* conn, const PGresult* result)
{
    QString text = QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(conn)).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    return text.isEmpty() ? QStringLiteral("The statement failed") : text;
}

// The first failure is the one reported; the steps the server then skipped
// report nothing of their own.
void noteFailure(PGconn* conn, const PGresult* result, Outcome& outcome)
{
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE ||
        status == PGRES_EMPTY_QUERY || status == PGRES_PIPELINE_ABORTED || outcome.failed)
        return;
    outcome.failed = true;
    outcome.error = errorOf(conn, result);
    if (const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE))
        outcome.sqlState = QString::fromLatin1(state);
}

void readStatement(PGconn* conn, Outcome& outcome)
{
    // One row at a time: the result is never held twice, once by libpq and
    // once by the store.
    PQsetSingleRowMode(conn);

    std::vector<Oid> columnTypes;
    while (PGresult* result = PQgetResult(conn)) {
        const ExecStatusType status = PQresultStatus(result);
        if ((status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) && !outcome.failed) {
            if (!outcome.rows) {
                QStringList columns;
                for (int c = 0; c < PQnfields(result); ++c) {
                    columns << QString::fromUtf8(PQfname(result, c));
                    columnTypes.push_back(PQftype(result, c));
                }
                outcome.rows = std::make_unique<Snapshot>(columns);
            }
            for (int r = 0; r < PQntuples(result); ++r) {
                for (int c = 0; c < int(columnTypes.size()); ++c)
                    appendCell(*outcome.rows, result, r, c, columnTypes[std::size_t(c)]);
                outcome.rows->endRow();
            }
        }
        // The rest of the results are read all the same, so that the
        // connection is left ready for the next statement.
        noteFailure(conn, result, outcome);
        PQclear(result);
    }
}

// Reads up to the pipeline's end and leaves pipeline mode; on a broken
// connection there is no end to read, and the mode stays for the closing.
void finishPipeline(PGconn* conn)
{
    while (PGresult* result = PQgetResult(conn)) {
        const bool end = PQresultStatus(result) == PGRES_PIPELINE_SYNC;
        PQclear(result);
        if (end)
            break;
    }
    PQexitPipelineMode(conn);
}

} // namespace

QByteArray timestampText(const QDateTime& dateTime)
{
    const QDateTime local = dateTime.timeSpec() == Qt::LocalTime ? dateTime : dateTime.toLocalTime();
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
}

Outcome run(PGconn* conn, const QString& numberedText, const QVariantList& values, int timeoutSeconds)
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

    // The statement in a transaction of its own, with its settings, sent
    // together and answered together: one round trip. Inside a transaction
    // the caller opened, the settings last until that transaction ends.
    const bool ownTransaction = PQtransactionStatus(conn) == PQTRANS_IDLE;
    const QByteArray timeout = QByteArray::number(qMax(0, timeoutSeconds) * 1000);
    const QByteArray zone = SessionSettings::statementTimeZone();
    const char* settingValues[] = {timeout.constData(), zone.constData()};
    static const QByteArray settings = SessionSettings::statementSettings();
    const QByteArray text = numberedText.toUtf8();

    std::vector<Step> steps;
    if (ownTransaction)
        steps.push_back(Step::Other);
    steps.push_back(Step::Other);
    steps.push_back(Step::Statement);
    if (ownTransaction)
        steps.push_back(Step::Other);

    // A standby (a connection for the reads that may lag) takes read-only
    // transactions alone; the server reports which it is.
    const bool standby = qstrcmp(PQparameterStatus(conn, "in_hot_standby"), "on") == 0;
    bool sent = PQenterPipelineMode(conn) == 1;
    if (sent && ownTransaction)
        sent = send(conn, standby ? "begin read only isolation level read committed"
                                  : "begin read write isolation level read committed");
    sent = sent && PQsendQueryParams(conn, settings.constData(), 2, nullptr, settingValues, nullptr, nullptr, 0) == 1;
    sent = sent && PQsendQueryParams(conn, text.constData(), int(parameters.size()), types.data(), data.data(),
                                     lengths.data(), formats.data(), 0) == 1;
    if (sent && ownTransaction)
        sent = send(conn, "commit");
    sent = sent && PQpipelineSync(conn) == 1;
    if (!sent) {
        outcome.failed = true;
        outcome.error = errorOf(conn, nullptr);
        PQexitPipelineMode(conn);
        return outcome;
    }

    for (const Step step : steps) {
        if (step == Step::Statement) {
            readStatement(conn, outcome);
        } else {
            while (PGresult* result = PQgetResult(conn)) {
                noteFailure(conn, result, outcome);
                PQclear(result);
            }
        }
    }
    finishPipeline(conn);
    // A transaction of ours that failed is left open by the server until it
    // is ended; the connection is handed back without one.
    if (ownTransaction && PQtransactionStatus(conn) == PQTRANS_INERROR)
        PQclear(PQexec(conn, "rollback"));
    if (outcome.failed)
        outcome.rows.reset();
    return outcome;
}

} // namespace PostgresStatement
