#pragma once

#include "Failure.h"
#include "ServerKind.h"
#include "Snapshot.h"

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

// What travels between the program and the catalogue service, in CBOR
// (RFC 8949). One request carries statements in the order they are to run;
// the answer carries one result for each statement that ran, and stops at
// the first that failed.
//
//   POST /v1/enrol       {"machine": text}            -> {"key": text, "server": text}
//   GET  /v1/session     (Authorization: Bearer KEY)  -> {"server": text, "machine": text}
//   POST /v1/statements  {"statements": [statement], "request": text}  -> {"results": [result]}
//     statement: {"text": text, "names": [text], "values": [cell], "read": bool, "timeout": int}
//     result:    {"columns": [text], "rows": [[cell]]}  a read
//                {}                                     a write
//                {"failure": {"kind": int, "text": text}}  the last result: the rest did not run
//   POST /v1/settle      {"request": text}            -> {"committed": bool, "ran": int}
//
// A request that writes carries a request identifier of the installation's
// own making ("request", base64url). The service runs such a request in one
// transaction that also records its identifier, so that when its answer is
// lost the program asks /v1/settle whether it committed (and how many of its
// statements ran) instead of sending it again; a request settled as not
// committed can no longer run.
//
//   Any refusal: the status (400, 401, 403, 409, 413, 429, 503) and {"error": text}, in Chinese.
//
// A cell is null, an integer, a float, a text, bytes, a date (tag 100: days
// since 1970-01-01), a moment (tag 0: RFC 3339 text in UTC) or a local
// wall-clock time (tag kLocalDateTimeTag: "yyyy-MM-ddTHH:mm:ss.zzz", no zone).
namespace ServiceWire {

constexpr quint64 kLocalDateTimeTag = 1001001;
inline const QString kContentType = QStringLiteral("application/cbor");

struct Statement
{
    QString text;       // as the program writes it, ":Name" markers and all
    QStringList names;  // the marker names, in marker order
    QVariantList values; // one for each name
    bool read = false;
    int timeoutSeconds = 0;
};

struct Result
{
    std::unique_ptr<Snapshot> rows; // a read's rows; null for a write
    std::optional<Failure> failure; // the statement failed; it is the last result
};

QCborValue encodeCell(const QVariant& value);
// Throws Failure when the cell is not of a known kind.
QVariant decodeCell(const QCborValue& cell);

QByteArray encodeStatements(const QList<Statement>& statements, const QString& requestId = QString());
// The request identifier of a request of statements; empty when it has none.
QString requestIdOf(const QByteArray& body);
// 16 to kMaxRequestIdLength characters of base64url.
constexpr int kMaxRequestIdLength = 30;
bool acceptableRequestId(const QString& id);
// Throws Failure on a body that is not a list of statements.
QList<Statement> decodeStatements(const QByteArray& body);

// The answer to a request of statements: the rows of the reads, and the failure that stopped it.
QByteArray encodeResults(const QList<const Snapshot*>& rows, const std::optional<Failure>& failure);
// Throws Failure on a body that is not such an answer.
std::vector<Result> decodeResults(const QByteArray& body);

QByteArray encodeMap(const QCborMap& map);
// The map of a small answer or request ({"machine": ...}, {"error": ...}); empty when the body is not a map.
QCborMap decodeMap(const QByteArray& body);

QString serverName(ServerKind server);
std::optional<ServerKind> serverFromName(const QString& name);

} // namespace ServiceWire
