/*
 * Answers the catalogue service's HTTP requests. handle matches the path and method to one
 * answering method, and every refusal goes through refuse, which counts it, logs it and returns a
 * CBOR map holding the error text. Answers that need a key borrow a worker connection and resolve
 * the key to a machine through authenticate (a cache first, then a lookup) before they decode the
 * body. Statement lists then pass the gate's list check and a per-machine rate. They run either
 * without a ledger (possibly on the standby, with the shared results in memory) or as one
 * RequestLedger transaction keyed by the request identifier.
 */
#include "CatalogueService.h"

#include "StandbyReads.h"

#include "Failure.h"
#include "InstallationKeys.h"
#include "RequestLedger.h"
#include "ServiceWire.h"
#include "StatementGate.h"
#include "TADOQuery.h"

#include <QCborMap>
#include <QtDebug>

#include <optional>

namespace {

// The content type of every CBOR reply, converted to bytes once and reused.
const QByteArray kCbor = ServiceWire::kContentType.toLatin1();

HttpReply cbor(int status, const QCborMap& map)
{
    return HttpReply{status, kCbor, ServiceWire::encodeMap(map), {}};
}

// Used for /health and for wrong methods on /health and /metrics, which bypass refuse.
HttpReply plain(int status, const QByteArray& text)
{
    return HttpReply{status, QByteArrayLiteral("text/plain; charset=utf-8"), text, {}};
}

// The prefix match is case-sensitive, and any other scheme or a missing header gives an empty key,
// which authenticate refuses as no_key.
QString keyOf(const HttpRequest& request)
{
    static const QByteArray bearer = QByteArrayLiteral("Bearer ");
    if (!request.authorization.startsWith(bearer))
        return QString();
    return QString::fromLatin1(request.authorization.mid(bearer.size()).trimmed());
}

// The path of a request for the log: one of the service's, never what a client made up.
QString knownPath(const QByteArray& path)
{
    // Paths are compared byte for byte, so any variant of a listed path, such as one with a
    // trailing slash, is logged as another path.
    static const QList<QByteArray> known{"/v1/enrol", "/v1/session", "/v1/statements", "/v1/settle", "/health",
                                         "/metrics"};
    return known.contains(path) ? QString::fromLatin1(path) : QStringLiteral("(another path)");
}

// The text of every 503 and 502 reply, so a client never sees the database's own failure text.
const QString kUnavailable = QStringLiteral("目录数据库暂时无法访问，请稍后再试。");

} // namespace

// Per-minute and per-hour settings become per-second rates (120 statements a minute gives 2.0),
// and the shared-results size goes from megabytes to bytes (64 gives 67108864).
CatalogueService::CatalogueService(const ServiceConfig& config, WorkerConnections& connections,
                                   WorkerConnections* standby)
    : m_config(config), m_connections(connections), m_standby(standby),
      m_statementRate(config.statementsPerMinute / 60.0, config.statementBurst),
      m_enrolmentRate(config.enrolmentsPerHour / 3600.0, config.enrolmentsPerHour),
      m_sharedResults(config.sharedResultsSeconds, qint64(config.sharedResultsMegabytes) * 1024 * 1024),
      m_knownKeys(config.keyCacheSeconds, 1000000)
{
    // The background refresh always uses the primary pool's current connection, never the standby.
    m_sharedResults.refreshInBackground([this]() -> TADOConnection& { return m_connections.current(); });
}

// Every refusal passes through here: it is counted by reason, logged once with status, method, a
// known path, the client address and the reason, and answered with a map holding only "error".
HttpReply CatalogueService::refuse(const HttpRequest& request, int status, const QString& reason, const QString& text,
                                   const QString& logDetail)
{
    m_metrics.recordRefusal(reason);
    qWarning().noquote() << QStringLiteral("refused %1 %2 %3 from %4: %5%6")
                                .arg(status)
                                .arg(QString::fromLatin1(request.method), knownPath(request.path),
                                     request.clientAddress, reason,
                                     logDetail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(logDetail));
    QCborMap body;
    body.insert(QStringLiteral("error"), text);
    return cbor(status, body);
}

HttpReply CatalogueService::handle(const HttpRequest& request)
{
    struct Route
    {
        const char* method;
        const char* path;
        HttpReply (CatalogueService::*answer)(const HttpRequest&);
    };
    static const Route routes[] = {
        {"POST", "/v1/enrol", &CatalogueService::enrol},
        {"GET", "/v1/session", &CatalogueService::session},
        {"POST", "/v1/statements", &CatalogueService::statements},
        {"POST", "/v1/settle", &CatalogueService::settle},
    };
    // /health and /metrics are matched before the route table, and their wrong methods are
    // answered in plain text, so those are neither counted nor logged as refusals.
    if (request.path == "/health")
        return request.method == "GET" ? health() : plain(405, "method not allowed\n");
    if (request.path == "/metrics")
        return request.method == "GET" ? metrics() : plain(405, "method not allowed\n");
    for (const Route& route : routes) {
        if (request.path != route.path)
            continue;
        // The paths in the table are distinct, so the first path match decides: a wrong method
        // there gets 405 without trying the other entries.
        if (request.method != route.method)
            return refuse(request, 405, QStringLiteral("method"), QStringLiteral("不支持这种请求方法。"));
        // Only Failure is caught: one thrown anywhere in an answer, authentication included,
        // becomes a 503, while other exceptions pass to the caller.
        try {
            return (this->*route.answer)(request);
        } catch (const Failure& failure) {
            // The catalogue failed on the service's own statements.
            qWarning().noquote() << "catalogue:" << failure.text();
            return refuse(request, 503, QStringLiteral("catalogue_unavailable"), kUnavailable);
        }
    }
    return refuse(request, 404, QStringLiteral("unknown_path"), QStringLiteral("目录服务没有这个地址。"));
}

HttpReply CatalogueService::tooLarge(const HttpRequest& request)
{
    // The reply text names the configured cap in bytes.
    return refuse(request, 413, QStringLiteral("body_too_large"),
                  QStringLiteral("请求太大：一次最多 %1 字节。").arg(m_config.maxBodyBytes));
}

void CatalogueService::observe(const HttpRequest& /*request*/, int status, double seconds)
{
    // Only the status and the duration reach the metrics; the request is not used.
    m_metrics.recordAnswer(status, seconds);
}

// Keys are cached by their hash, and only the database lookup receives the plain key. On a cache
// miss the lookup runs on the caller's connection and is retried once, and only when the
// connection was lost. Any other Failure propagates to handle as a 503.
CatalogueService::Caller CatalogueService::authenticate(const HttpRequest& request, TADOConnection& connection)
{
    const QString key = keyOf(request);
    if (key.isEmpty())
        return {QString(), refuse(request, 401, QStringLiteral("no_key"),
                                  QStringLiteral("请求没有这台电脑的钥匙。请重新启动程序。"))};
    const QString keyHash = InstallationKeys::hashOf(key);
    // A cache hit costs no database statement at all.
    if (const std::optional<QString> known = m_knownKeys.machineOf(keyHash))
        return {*known, std::nullopt};
    std::optional<QString> machine;
    // Counted before the lookup, so a lookup that throws is still counted, and the retry counts a
    // second time.
    m_metrics.recordDatabaseStatements(0, 1);
    try {
        machine = InstallationKeys::machineOf(connection, key, m_config.statementTimeoutSeconds);
    } catch (const Failure& failure) {
        // The thread's connection had lost its server (a restart): it opens
        // again for the next statement, and the lookup only reads.
        if (failure.kind() != Failure::Kind::ConnectionLost)
            throw;
        m_metrics.recordDatabaseStatements(0, 1);
        machine = InstallationKeys::machineOf(connection, key, m_config.statementTimeoutSeconds);
    }
    // Only keys that name a machine are cached, so an unknown key is looked up again on every
    // request.
    if (machine)
        m_knownKeys.confirm(keyHash, *machine);
    if (!machine)
        return {QString(), refuse(request, 401, QStringLiteral("unknown_key"),
                                  QStringLiteral("目录服务不认识这台电脑的钥匙。请维护人员释放这台电脑"
                                                 "（velmora-admin installations release 电脑编号）后重新启动程序。"))};
    return {*machine, std::nullopt};
}

HttpReply CatalogueService::enrol(const HttpRequest& request)
{
    // take returns the seconds to wait, zero meaning allowed; the rate is per client address, one
    // unit per enrolment, and the wait also goes out as Retry-After.
    if (const int wait = m_enrolmentRate.take(request.clientAddress, 1)) {
        HttpReply reply = refuse(request, 429, QStringLiteral("enrolment_rate"),
                                 QStringLiteral("这个网络地址登记的电脑太多，请在 %1 秒后再试。").arg(wait));
        reply.headers.append({QByteArrayLiteral("Retry-After"), QByteArray::number(wait)});
        return reply;
    }
    const QCborValue machineValue = ServiceWire::decodeMap(request.body).value(QStringLiteral("machine"));
    const QString machine = machineValue.toString();
    // A missing or non-string "machine" field, or one that InstallationKeys rejects, is refused
    // before any connection is borrowed.
    if (!machineValue.isString() || !InstallationKeys::acceptableMachine(machine))
        return refuse(request, 400, QStringLiteral("bad_request"), QStringLiteral("登记请求的格式不对：没有电脑编号。"));
    WorkerConnections::Use use(m_connections);
    // The plain key leaves the service only in this reply; the catalogue is given only its hash.
    const QString key = InstallationKeys::newKey();
    const auto enrolment =
        InstallationKeys::enrol(use.connection(), machine, InstallationKeys::hashOf(key), m_config.statementTimeoutSeconds);
    // Every enrolment result other than AlreadyEnrolled is answered as a success.
    if (enrolment == InstallationKeys::Enrolment::AlreadyEnrolled)
        return refuse(request, 409, QStringLiteral("already_enrolled"),
                      QStringLiteral("这台电脑（%1）已经在目录服务登记过，不能再次登记。如果这台电脑重新安装了程序，"
                                     "请维护人员释放它（velmora-admin installations release %1），然后重新启动程序。")
                          .arg(machine));
    // The log line carries the client address, never the machine or the key.
    qInfo().noquote() << QStringLiteral("enrolled a machine from %1").arg(request.clientAddress);
    QCborMap body;
    body.insert(QStringLiteral("key"), key);
    body.insert(QStringLiteral("server"), ServiceWire::serverName(m_connections.server()));
    return cbor(200, body);
}

HttpReply CatalogueService::session(const HttpRequest& request)
{
    WorkerConnections::Use use(m_connections);
    const Caller caller = authenticate(request, use.connection());
    if (caller.refusal)
        return *caller.refusal;
    QCborMap body;
    body.insert(QStringLiteral("server"), ServiceWire::serverName(m_connections.server()));
    body.insert(QStringLiteral("machine"), caller.machine);
    return cbor(200, body);
}

// The checks run in order: key, body, empty list, count cap, gate, rate, identifier. The rate
// comes after the gate, so a list that is refused spends nothing. A list of five statements takes
// five units of the machine's allowance.
HttpReply CatalogueService::statements(const HttpRequest& request)
{
    WorkerConnections::Use use(m_connections);
    const Caller caller = authenticate(request, use.connection());
    if (caller.refusal)
        return *caller.refusal;
    QList<ServiceWire::Statement> list;
    try {
        list = ServiceWire::decodeStatements(request.body);
    } catch (const Failure& failure) {
        return refuse(request, 400, QStringLiteral("bad_request"), failure.text());
    }
    if (list.isEmpty())
        return refuse(request, 400, QStringLiteral("bad_request"), QStringLiteral("请求中没有语句。"));
    if (list.size() > m_config.maxStatements)
        return refuse(request, 413, QStringLiteral("too_many_statements"),
                      QStringLiteral("请求太大：一次最多 %1 条语句。").arg(m_config.maxStatements),
                      QStringLiteral("%1 statements").arg(list.size()));
    // firstUnknown gives -1 when every statement is listed, otherwise a zero-based index that the
    // log shows one-based.
    const int unknown = StatementGate::firstUnknown(list);
    if (unknown >= 0)
        return refuse(request, 403, QStringLiteral("statement_not_listed"),
                      QStringLiteral("目录服务拒绝了一条不属于本程序的语句，什么都没有执行。"),
                      QStringLiteral("statement %1 of %2 is not one of the program's statements")
                          .arg(unknown + 1)
                          .arg(list.size()));
    if (const int wait = m_statementRate.take(caller.machine, list.size())) {
        HttpReply reply = refuse(request, 429, QStringLiteral("statement_rate"),
                                 QStringLiteral("这台电脑的请求太频繁，请在 %1 秒后再试。").arg(wait));
        reply.headers.append({QByteArrayLiteral("Retry-After"), QByteArray::number(wait)});
        return reply;
    }
    // An empty identifier marks a request without a ledger; a present one must also pass
    // acceptableRequestId.
    const QString requestId = ServiceWire::requestIdOf(request.body);
    if (!requestId.isEmpty() && !ServiceWire::acceptableRequestId(requestId))
        return refuse(request, 400, QStringLiteral("bad_request"), QStringLiteral("请求的编号格式不对。"));
    m_metrics.recordStatements(list.size());
    // Reads every installation shares, which need no ledger, may come from
    // memory (SharedResults) or from a standby.
    const bool fromStandby = m_standby && StandbyReads::allMayLag(list);
    // The ledgerless path is taken when every statement may lag and a standby exists, even if an
    // identifier was given, or when there is no identifier. The standby connection is borrowed
    // only in the first case, while the primary one stays held.
    if (fromStandby || requestId.isEmpty()) {
        std::optional<WorkerConnections::Use> standby;
        if (fromStandby)
            standby.emplace(*m_standby);
        StatementGate::Counts counts;
        QByteArray answer = StatementGate::run(fromStandby ? standby->connection() : use.connection(), caller.machine,
                                               list, m_config.statementTimeoutSeconds, &m_sharedResults, &counts);
        // Only statements that actually reached the database are counted, so results served from
        // memory add nothing.
        m_metrics.recordDatabaseStatements(counts.onDatabase, 0);
        return HttpReply{200, kCbor, std::move(answer), {}};
    }
    // A request that writes runs whole in one transaction with its identifier.
    m_metrics.recordDatabaseStatements(int(list.size()), 0);
    // There is no retry on a lost connection here, unlike the key lookup and settle: a Failure
    // reaches handle as a 503, and only a commit that got no answer becomes a 502.
    try {
        return HttpReply{200, kCbor,
                         RequestLedger::run(use.connection(), caller.machine, requestId, list,
                                            m_config.statementTimeoutSeconds),
                         {}};
    } catch (const RequestLedger::OutcomeUnknown& unknown) {
        // The installation asks /v1/settle until the catalogue can say.
        qWarning().noquote() << "commit without an answer:" << unknown.text;
        return refuse(request, 502, QStringLiteral("outcome_unknown"), kUnavailable);
    }
}

HttpReply CatalogueService::settle(const HttpRequest& request)
{
    WorkerConnections::Use use(m_connections);
    const Caller caller = authenticate(request, use.connection());
    if (caller.refusal)
        return *caller.refusal;
    // Unlike in statements, an identifier is required here: an empty or missing one fails
    // acceptableRequestId and gets 400.
    const QString requestId = ServiceWire::decodeMap(request.body).value(QStringLiteral("request")).toString();
    if (!ServiceWire::acceptableRequestId(requestId))
        return refuse(request, 400, QStringLiteral("bad_request"), QStringLiteral("请求的编号格式不对。"));
    RequestLedger::Settlement settled;
    try {
        settled = RequestLedger::settle(use.connection(), caller.machine, requestId, m_config.statementTimeoutSeconds);
    } catch (const Failure& failure) {
        // A connection lost to a restart opens again; settling can be repeated.
        if (failure.kind() != Failure::Kind::ConnectionLost)
            throw;
        settled = RequestLedger::settle(use.connection(), caller.machine, requestId, m_config.statementTimeoutSeconds);
    }
    QCborMap body;
    // Both fields come straight from the ledger's Settlement.
    body.insert(QStringLiteral("committed"), settled.committed);
    body.insert(QStringLiteral("ran"), settled.ran);
    return cbor(200, body);
}

// Health runs a count on Installations with a five-second timeout. It retries once after a lost
// connection, and any second failure or other Failure gives 503. It is not in the route table, so
// its Failures never reach handle's catch.
HttpReply CatalogueService::health()
{
    WorkerConnections::Use use(m_connections);
    for (int attempt = 0;; ++attempt) {
        try {
            TADOQuery query(use.connection(), QStringLiteral("health"), 5);
            query.setStatement({QStringLiteral("select count(*) as Installations from Installations")});
            query.open();
            return plain(200, "ok\n");
        } catch (const Failure& failure) {
            // A connection lost to a restart opens again on the next statement.
            if (failure.kind() == Failure::Kind::ConnectionLost && attempt == 0)
                continue;
            qWarning().noquote() << "health:" << failure.text();
            return plain(503, "the catalogue does not answer\n");
        }
    }
}

HttpReply CatalogueService::metrics()
{
    // The gauge of connections in use is reported next to the configured pool size, with the
    // shared-results figures.
    return HttpReply{200, QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"),
                     m_metrics.text(m_connections.inUse(), m_config.poolSize, m_sharedResults.figures()), {}};
}
