#include "PostgresStatement.h"

#include "PostgresSession.h"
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

enum class Step { Statement, Prepare, Other };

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

namespace {

struct Values
{
    std::vector<Parameter> parameters;
    std::vector<Oid> types;
    std::vector<const char*> data;
    std::vector<int> lengths;
    std::vector<int> formats;
};

Values valuesOf(const QVariantList& values)
{
    Values v;
    v.parameters.reserve(std::size_t(values.size()));
    for (const QVariant& value : values)
        v.parameters.push_back(encode(value));
    for (const Parameter& p : v.parameters) {
        v.types.push_back(p.type);
        v.data.push_back(p.null ? nullptr : p.bytes.constData());
        v.lengths.push_back(int(p.bytes.size()));
        v.formats.push_back(p.binary ? 1 : 0);
    }
    return v;
}

// What one run sends before its statement, and what it learns.
struct Sent
{
    std::vector<Step> steps;
    bool ok = true;
    std::string preparedKey;  // a statement prepared in this run, by its key
    std::string preparedName;
    bool ranPrepared = false; // the statement ran under a name kept from before
    bool setSessionTimeout = false;
};

// A statement is kept prepared under its text and the types of its values.
std::string preparedKey(const QByteArray& text, const Values& v)
{
    std::string key(text.constData(), std::size_t(text.size()));
    key.append(reinterpret_cast<const char*>(v.types.data()), v.types.size() * sizeof(Oid));
    return key;
}

bool sendStatement(PGconn* conn, const QByteArray& text, const Values& v, const char* name)
{
    if (name)
        return PQsendQueryPrepared(conn, name, int(v.parameters.size()), v.data.data(), v.lengths.data(),
                                   v.formats.data(), 0) == 1;
    return PQsendQueryParams(conn, text.constData(), int(v.parameters.size()), v.types.data(), v.data.data(),
                             v.lengths.data(), v.formats.data(), 0) == 1;
}

// Behind a pooler: the statement in a transaction of its own, with its
// settings, sent together and answered together: one round trip. Inside a
// transaction the caller opened, the settings last until that transaction ends.
Sent sendWithSettings(PGconn* conn, const QByteArray& text, const Values& v, int timeoutSeconds, bool ownTransaction)
{
    Sent sent;
    const QByteArray timeout = QByteArray::number(qMax(0, timeoutSeconds) * 1000);
    const QByteArray zone = SessionSettings::statementTimeZone();
    const char* settingValues[] = {timeout.constData(), zone.constData()};
    static const QByteArray settings = SessionSettings::statementSettings();
    // A standby (a connection for the reads that may lag) takes read-only
    // transactions alone; the server reports which it is.
    const bool standby = qstrcmp(PQparameterStatus(conn, "in_hot_standby"), "on") == 0;
    if (ownTransaction) {
        sent.ok = send(conn, standby ? "begin read only isolation level read committed"
                                     : "begin read write isolation level read committed");
        sent.steps.push_back(Step::Other);
    }
    sent.ok = sent.ok && PQsendQueryParams(conn, settings.constData(), 2, nullptr, settingValues, nullptr, nullptr, 0) == 1;
    sent.steps.push_back(Step::Other);
    sent.ok = sent.ok && sendStatement(conn, text, v, nullptr);
    sent.steps.push_back(Step::Statement);
    if (ownTransaction) {
        sent.ok = sent.ok && send(conn, "commit");
        sent.steps.push_back(Step::Other);
    }
    return sent;
}

// On a session of the connection's own its settings were made at the
// opening: a statement carries only its timeout, and only when it changes,
// and runs under a name prepared the first time. Alone, it is a transaction
// of its own (the pipeline's end commits it).
Sent sendOnOwnSession(PGconn* conn, PostgresSession& session, const QByteArray& text, const Values& v,
                      int timeoutSeconds, bool ownTransaction)
{
    Sent sent;
    const int timeout = qMax(0, timeoutSeconds);
    if (!ownTransaction || session.statementTimeoutSeconds != timeout) {
        // In the caller's transaction only for that transaction: a rollback
        // would undo a session-wide setting without a trace.
        const QByteArray milliseconds = QByteArray::number(timeout * 1000);
        const char* values[] = {milliseconds.constData()};
        const char* set = ownTransaction ? "select set_config('statement_timeout', $1, false)"
                                         : "select set_config('statement_timeout', $1, true)";
        sent.ok = PQsendQueryParams(conn, set, 1, nullptr, values, nullptr, nullptr, 0) == 1;
        sent.steps.push_back(Step::Other);
        sent.setSessionTimeout = ownTransaction;
    }
    const std::string key = preparedKey(text, v);
    const char* name = nullptr;
    const auto kept = session.prepared.find(key);
    if (kept != session.prepared.end()) {
        name = kept->second.c_str();
        sent.ranPrepared = true;
    } else if (session.prepared.size() < PostgresSession::kMostPrepared) {
        sent.preparedKey = key;
        sent.preparedName = "velmora_" + std::to_string(++session.preparedNames);
        name = sent.preparedName.c_str();
        sent.ok = sent.ok && PQsendPrepare(conn, name, text.constData(), int(v.types.size()), v.types.data()) == 1;
        sent.steps.push_back(Step::Prepare);
    }
    sent.ok = sent.ok && sendStatement(conn, text, v, name);
    sent.steps.push_back(Step::Statement);
    return sent;
}

Outcome runOnce(PGconn* conn, PostgresSession& session, const QByteArray& text, const Values& v, int timeoutSeconds,
                bool* ranPrepared)
{
    Outcome outcome;
    // A statement the driver itself ran on this connection (a maintainer's
    // prepared batch, a forward-only probe) may have left its end unread;
    // libpq takes a new statement only once the last one is read to its end.
    while (PGresult* leftOver = PQgetResult(conn))
        PQclear(leftOver);

    const bool ownTransaction = PQtransactionStatus(conn) == PQTRANS_IDLE;
    if (PQenterPipelineMode(conn) != 1) {
        outcome.failed = true;
        outcome.error = errorOf(conn, nullptr);
        return outcome;
    }
    Sent sent = session.own ? sendOnOwnSession(conn, session, text, v, timeoutSeconds, ownTransaction)
                            : sendWithSettings(conn, text, v, timeoutSeconds, ownTransaction);
    if (!sent.ok || PQpipelineSync(conn) != 1) {
        outcome.failed = true;
        outcome.error = errorOf(conn, nullptr);
        PQexitPipelineMode(conn);
        return outcome;
    }

    bool prepared = false;
    for (const Step step : sent.steps) {
        if (step == Step::Statement) {
            readStatement(conn, outcome);
            continue;
        }
        while (PGresult* result = PQgetResult(conn)) {
            if (step == Step::Prepare && PQresultStatus(result) == PGRES_COMMAND_OK)
                prepared = true;
            noteFailure(conn, result, outcome);
            PQclear(result);
        }
    }
    finishPipeline(conn);
    // A name is kept once the server took it, whatever became of the
    // statement's run (a prepared statement outlives a failed transaction).
    if (prepared)
        session.prepared.emplace(sent.preparedKey, sent.preparedName);
    // A failed transaction takes a timeout set in it back with it.
    if (sent.setSessionTimeout)
        session.statementTimeoutSeconds = outcome.failed ? -1 : qMax(0, timeoutSeconds);
    // A transaction of ours that failed is left open by the server until it
    // is ended; the connection is handed back without one.
    if (ownTransaction && PQtransactionStatus(conn) == PQTRANS_INERROR)
        PQclear(PQexec(conn, "rollback"));
    if (outcome.failed)
        outcome.rows.reset();
    *ranPrepared = sent.ranPrepared;
    return outcome;
}

// The server's refusal to run a kept statement whose result's columns
// changed since it was prepared (a column added to a table it reads with
// "*"). Known by its SQLSTATE alone: the text is in the server's language.
bool resultTypeChanged(const Outcome& outcome)
{
    return outcome.failed && outcome.sqlState == QLatin1String("0A000");
}

} // namespace

Outcome run(PGconn* conn, PostgresSession& session, const QString& numberedText, const QVariantList& values,
            int timeoutSeconds)
{
    const Values v = valuesOf(values);
    const QByteArray text = numberedText.toUtf8();
    const bool ownTransaction = PQtransactionStatus(conn) == PQTRANS_IDLE;
    bool ranPrepared = false;
    Outcome outcome = runOnce(conn, session, text, v, timeoutSeconds, &ranPrepared);
    if (ranPrepared && resultTypeChanged(outcome)) {
        // Nothing of the statement ran: it is prepared again, for the
        // table as it is now, and run once more, unless it was part of the
        // caller's transaction, which the refusal ended.
        const auto kept = session.prepared.find(preparedKey(text, v));
        if (kept != session.prepared.end()) {
            if (ownTransaction)
                PQclear(PQexec(conn, ("deallocate " + kept->second).c_str()));
            session.prepared.erase(kept);
        }
        if (ownTransaction)
            outcome = runOnce(conn, session, text, v, timeoutSeconds, &ranPrepared);
    }
    return outcome;
}

} // namespace PostgresStatement
