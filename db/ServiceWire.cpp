/*
 * Turns the program's statements and their results into CBOR bodies for the catalogue service and
 * back, one cell at a time. encodeStatements and decodeStatements carry a request's statements
 * with an optional request identifier; encodeResults and decodeResults carry one map per
 * statement, plus a trailing failure map when a statement stopped the run. encodeCell and
 * decodeCell map QVariant values onto CBOR kinds: dates become days from the epoch, non-local
 * moments become UTC text, and local wall-clock times become fixed-width text that localText and
 * readLocal write and read without QDateTime's parser. The decoders throw Failure on a body they
 * cannot read, while decodeMap returns an empty map and leaves missing keys to its callers.
 */
#include "ServiceWire.h"

#include <QCborArray>
#include <QCborMap>
#include <QDateTime>

namespace ServiceWire {
namespace {

constexpr quint64 kDaysTag = 100; // RFC 8943: days since 1970-01-01
// Subtracting this turns a Julian day into a day count from the epoch, so the day after the epoch
// encodes as 1 and the day before it as -1.
const qint64 kEpochJulianDay = QDate(1970, 1, 1).toJulianDay();

[[noreturn]] void malformed(const QString& what)
{
    // Every decoding error goes through here, so callers of the decoders see a Failure whose text
    // names what could not be read.
    throw Failure(QStringLiteral("目录服务的数据无法识别：%1").arg(what));
}

QString keyText(const char* key)
{
    return QString::fromLatin1(key);
}

// A local wall-clock time as "yyyy-MM-ddTHH:mm:ss.zzz", written and read
// digit by digit: QDateTime's own text forms build a parser per call and a
// local QDateTime looks up the zone's rules, which a result of a thousand
// rows paid a thousand times on both ends.
QString localText(const QDate& date, const QTime& time)
{
    const QString kLocalFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
    // Four fixed digits only hold years 1 to 9999, and an invalid QDate reports year 0, so both
    // cases are written by QDateTime instead.
    if (date.year() < 1 || date.year() > 9999)
        return QDateTime(date, time).toString(kLocalFormat);
    char text[24];
    // Writes value right to left, one digit per step, padding with zeros: put(5, 3, 2) stores "03"
    // in text[5] and text[6]. It relies on value being non-negative and under 10^digits, which the
    // year check and QTime's own ranges ensure.
    auto put = [&text](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + i] = char('0' + value % 10);
    };
    put(0, date.year(), 4);
    text[4] = '-';
    put(5, date.month(), 2);
    text[7] = '-';
    put(8, date.day(), 2);
    text[10] = 'T';
    put(11, time.hour(), 2);
    text[13] = ':';
    put(14, time.minute(), 2);
    text[16] = ':';
    put(17, time.second(), 2);
    text[19] = '.';
    put(20, time.msec(), 3);
    // Only 23 characters are used and the length is passed, so the buffer needs no terminator.
    return QString::fromLatin1(text, 23);
}

// Any other form (a year before 1 or after 9999) is read by QDateTime.
bool readLocalOtherwise(const QString& text, QDate* date, QTime* time)
{
    // The fast path in readLocal refused this text, so it is parsed with the same format. The
    // result is a local-time QDateTime whose date and time are split back out.
    const QDateTime parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (!parsed.isValid())
        return false;
    *date = parsed.date();
    *time = parsed.time();
    return true;
}

bool readLocal(const QCborValue& cell, QDate* date, QTime* time)
{
    const QString text = cell.taggedValue().toString();
    static const QString kPattern = QStringLiteral("0000-00-00T00:00:00.000");
    // The fast path only takes text shaped exactly like the pattern: digits where the pattern has
    // '0' and the same separators elsewhere. A five-digit or negative year fails the length or
    // shape check and goes to QDateTime.
    if (text.size() != kPattern.size())
        return readLocalOtherwise(text, date, time);
    for (int i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9');
        if (kPattern[i] == QLatin1Char('0') ? !digit : text[i] != kPattern[i])
            return readLocalOtherwise(text, date, time);
    }
    auto number = [&text](int from, int digits) {
        int n = 0;
        for (int i = from; i < from + digits; ++i)
            n = n * 10 + (text[i].unicode() - '0');
        return n;
    };
    *date = QDate(number(0, 4), number(5, 2), number(8, 2));
    *time = QTime(number(11, 2), number(14, 2), number(17, 2), number(20, 3));
    // Text that has the right shape but holds an impossible value, such as month 13, is rejected
    // here without trying QDateTime.
    return date->isValid() && time->isValid();
}

} // namespace

QCborValue encodeCell(const QVariant& value)
{
    // A null or invalid QVariant is sent as CBOR null, which decodeCell turns back into an invalid
    // QVariant.
    if (!value.isValid() || value.isNull())
        return QCborValue(QCborValue::Null);
    switch (value.typeId()) {
    // Booleans and all signed and small integer types travel as CBOR integers, so a bool comes
    // back from decodeCell as the integer 0 or 1.
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QCborValue(value.toLongLong());
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        return QCborValue(qint64(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return QCborValue(value.toDouble());
    case QMetaType::QByteArray:
        return QCborValue(value.toByteArray());
    case QMetaType::QDate:
        return QCborValue(QCborTag(kDaysTag), value.toDate().toJulianDay() - kEpochJulianDay);
    case QMetaType::QDateTime: {
        const QDateTime moment = value.toDateTime();
        // A local wall-clock time keeps its fields with no zone attached. Any other time spec is
        // converted to UTC and sent as tag 0, which decodeCell returns as a UTC QDateTime.
        if (moment.timeSpec() == Qt::LocalTime)
            return QCborValue(QCborTag(kLocalDateTimeTag), localText(moment.date(), moment.time()));
        return QCborValue(QCborKnownTags::DateTimeString, moment.toUTC().toString(Qt::ISODateWithMs));
    }
    default:
        // Any type not listed above is sent as its toString() text, so the receiver gets a string
        // and not the original type.
        return QCborValue(value.toString());
    }
}

QVariant decodeCell(const QCborValue& cell)
{
    switch (cell.type()) {
    case QCborValue::Null:
    case QCborValue::Undefined:
        return QVariant();
    case QCborValue::Integer:
        return QVariant(qlonglong(cell.toInteger()));
    case QCborValue::Double:
        return QVariant(cell.toDouble());
    case QCborValue::String:
        return QVariant(cell.toString());
    case QCborValue::ByteArray:
        return QVariant(cell.toByteArray());
    case QCborValue::False:
    case QCborValue::True:
        return QVariant(qlonglong(cell.toBool() ? 1 : 0));
    // QCborValue already parses tag-0 text into this type. Text it cannot parse yields an invalid
    // moment, which falls through to the error at the end.
    case QCborValue::DateTime: {
        const QDateTime moment = cell.toDateTime();
        if (moment.isValid())
            return QVariant(moment.toUTC());
        break;
    }
    case QCborValue::Tag:
        // A days tag must wrap an integer and a local tag must wrap well-formed text. Any other
        // tag, and arrays, maps or other simple values, end in malformed(), so this function never
        // returns an invalid value for an unknown kind.
        if (cell.tag() == QCborTag(kDaysTag) && cell.taggedValue().isInteger())
            return QVariant(QDate::fromJulianDay(cell.taggedValue().toInteger() + kEpochJulianDay));
        if (cell.tag() == QCborTag(kLocalDateTimeTag)) {
            QDate date;
            QTime time;
            if (readLocal(cell, &date, &time))
                return QVariant(QDateTime(date, time));
        }
        break;
    default:
        break;
    }
    malformed(QStringLiteral("未知的值"));
}

QByteArray encodeStatements(const QList<Statement>& statements, const QString& requestId)
{
    QCborArray list;
    for (const Statement& s : statements) {
        QCborArray names;
        for (const QString& name : s.names)
            names.append(name);
        QCborArray values;
        for (const QVariant& value : s.values)
            values.append(encodeCell(value));
        QCborMap statement;
        statement.insert(keyText("text"), s.text);
        statement.insert(keyText("names"), names);
        statement.insert(keyText("values"), values);
        statement.insert(keyText("read"), s.read);
        statement.insert(keyText("timeout"), s.timeoutSeconds);
        list.append(statement);
    }
    QCborMap body;
    body.insert(keyText("statements"), list);
    // Without an identifier the key is left out entirely, and requestIdOf then returns an empty
    // string, because a missing key reads as an undefined value.
    if (!requestId.isEmpty())
        body.insert(keyText("request"), requestId);
    return encodeMap(body);
}

QString requestIdOf(const QByteArray& body)
{
    return decodeMap(body).value(keyText("request")).toString();
}

bool acceptableRequestId(const QString& id)
{
    // Only the base64url alphabet is allowed, at 16 to kMaxRequestIdLength characters. Padding '='
    // and '+' or '/' are refused.
    if (id.size() < 16 || id.size() > kMaxRequestIdLength)
        return false;
    for (const QChar c : id) {
        const bool letterOrDigit = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                                   (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                                   (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (!letterOrDigit && c != QLatin1Char('-') && c != QLatin1Char('_'))
            return false;
    }
    return true;
}

QList<Statement> decodeStatements(const QByteArray& body)
{
    const QCborValue list = decodeMap(body).value(keyText("statements"));
    if (!list.isArray())
        malformed(QStringLiteral("请求中没有语句"));
    QList<Statement> statements;
    for (const QCborValue& item : list.toArray()) {
        // A list item that is not a map gives an empty map, so it fails the checks below instead
        // of being skipped.
        const QCborMap map = item.toMap();
        const QCborValue text = map.value(keyText("text"));
        const QCborValue names = map.value(keyText("names"));
        const QCborValue values = map.value(keyText("values"));
        if (!text.isString() || !names.isArray() || !values.isArray() ||
            names.toArray().size() != values.toArray().size())
            malformed(QStringLiteral("语句的格式不对"));
        Statement s;
        s.text = text.toString();
        for (const QCborValue& name : names.toArray()) {
            if (!name.isString())
                malformed(QStringLiteral("参数名不是文字"));
            s.names << name.toString();
        }
        for (const QCborValue& value : values.toArray())
            s.values << decodeCell(value);
        // A missing "read" is taken as false, so the statement is treated as a write, and a
        // missing "timeout" becomes 0.
        s.read = map.value(keyText("read")).toBool();
        s.timeoutSeconds = int(map.value(keyText("timeout")).toInteger());
        statements << s;
    }
    return statements;
}

QByteArray encodeResults(const QList<const Snapshot*>& rows, const std::optional<Failure>& failure)
{
    QCborArray results;
    for (const Snapshot* snapshot : rows) {
        QCborMap result;
        // A null snapshot pointer stands for a write and is sent as an empty map, which
        // decodeResults reads back with null rows.
        if (snapshot) {
            QCborArray columns;
            for (int c = 0; c < snapshot->columnCount(); ++c)
                columns.append(snapshot->columnName(c));
            QCborArray table;
            for (int r = 0; r < snapshot->rowCount(); ++r) {
                QCborArray row;
                for (int c = 0; c < snapshot->columnCount(); ++c) {
                    QDate date;
                    QTime time;
                    // The snapshot's local wall-clock cells are written straight from their date
                    // and time, without first building a QVariant QDateTime.
                    if (snapshot->localDateTime(r, c, &date, &time))
                        row.append(QCborValue(QCborTag(kLocalDateTimeTag), localText(date, time)));
                    else
                        row.append(encodeCell(snapshot->value(r, c)));
                }
                table.append(row);
            }
            result.insert(keyText("columns"), columns);
            result.insert(keyText("rows"), table);
        }
        results.append(result);
    }
    // The failure is appended after the results of the statements that ran, so it is always the
    // last entry.
    if (failure) {
        QCborMap stop;
        stop.insert(keyText("kind"), int(failure->kind()));
        stop.insert(keyText("text"), failure->text());
        QCborMap result;
        result.insert(keyText("failure"), stop);
        results.append(result);
    }
    QCborMap body;
    body.insert(keyText("results"), results);
    return encodeMap(body);
}

std::vector<Result> decodeResults(const QByteArray& body)
{
    const QCborValue list = decodeMap(body).value(keyText("results"));
    if (!list.isArray())
        malformed(QStringLiteral("回答中没有结果"));
    std::vector<Result> results;
    for (const QCborValue& item : list.toArray()) {
        const QCborMap map = item.toMap();
        Result result;
        if (map.contains(keyText("failure"))) {
            const QCborMap stop = map.value(keyText("failure")).toMap();
            // A missing or non-integer kind defaults to -1, so it is refused along with any value
            // outside the Program to Database range of Failure::Kind.
            const qint64 kind = stop.value(keyText("kind")).toInteger(-1);
            if (kind < int(Failure::Kind::Program) || kind > int(Failure::Kind::Database))
                malformed(QStringLiteral("未知的失败种类"));
            result.failure = Failure(stop.value(keyText("text")).toString(), Failure::Kind(kind));
        } else if (map.contains(keyText("columns"))) {
            QStringList columns;
            for (const QCborValue& name : map.value(keyText("columns")).toArray())
                columns << name.toString();
            auto rows = std::make_unique<Snapshot>(columns);
            for (const QCborValue& row : map.value(keyText("rows")).toArray()) {
                const QCborArray cells = row.toArray();
                if (cells.size() != columns.size())
                    malformed(QStringLiteral("一行的列数不对"));
                for (int c = 0; c < columns.size(); ++c) {
                    const QCborValue cell = cells.at(c);
                    QDate date;
                    QTime time;
                    // If the local text cannot be read here, decodeCell tries the same tag again
                    // and then throws, so a bad local cell never becomes a null.
                    if (cell.isTag() && cell.tag() == QCborTag(kLocalDateTimeTag) && readLocal(cell, &date, &time))
                        rows->appendLocalDateTime(c, date.toJulianDay(), time.msecsSinceStartOfDay());
                    else
                        rows->appendValue(c, decodeCell(cell));
                }
                rows->endRow();
            }
            result.rows = std::move(rows);
        }
        results.push_back(std::move(result));
    }
    return results;
}

QByteArray encodeMap(const QCborMap& map)
{
    return map.toCborValue().toCbor();
}

QCborMap decodeMap(const QByteArray& body)
{
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(body, &error);
    // Bytes that are not valid CBOR, or a top-level value that is not a map, both yield an empty
    // map. Its callers then find their keys missing.
    if (error.error != QCborError::NoError || !value.isMap())
        return QCborMap();
    return value.toMap();
}

QString serverName(ServerKind server)
{
    switch (server) {
    case ServerKind::Sqlite:
        return QStringLiteral("sqlite");
    case ServerKind::Postgresql:
        return QStringLiteral("postgresql");
    case ServerKind::SqlServer:
        return QStringLiteral("sqlserver");
    }
    // Reached only for a value outside the three listed kinds. The empty name it returns matches
    // none in serverFromName.
    return QString();
}

std::optional<ServerKind> serverFromName(const QString& name)
{
    // The match is exact and case-sensitive against serverName, so any other spelling gives
    // nullopt.
    for (ServerKind kind : {ServerKind::Sqlite, ServerKind::Postgresql, ServerKind::SqlServer}) {
        if (serverName(kind) == name)
            return kind;
    }
    return std::nullopt;
}

} // namespace ServiceWire
