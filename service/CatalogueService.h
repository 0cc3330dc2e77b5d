#pragma once

#include "HttpServer.h"
#include "KnownKeys.h"
#include "RateLimiter.h"
#include "ServiceConfig.h"
#include "ServiceMetrics.h"
#include "SharedResults.h"
#include "WorkerConnections.h"

// The catalogue service's answers (ServiceWire describes the bodies):
//
//   POST /v1/enrol       200 a new key, 409 the machine has one, 429 too many enrolments from the address
//   GET  /v1/session     200 the server kind and the key's machine, 401 no key or an unknown one
//   POST /v1/statements  200 the results, 400 a body that is no request, 401, 403 a statement that is
//                        not the program's (nothing runs), 413 too many statements, 429 the key's rate,
//                        502 a request that writes whose commit the catalogue could not confirm either way
//   POST /v1/settle      200 whether the key's request of that identifier committed (RequestLedger), 401
//   GET  /health         200 when the catalogue answers a statement, else 503
//   GET  /metrics        the figures in the Prometheus text format
//   a body over the cap: 413; the catalogue unreachable: 503; other paths 404, other methods 405.
//
// Every refusal is logged once, with its reason and the client's address,
// never with a value of the request.
class CatalogueService
{
public:
    // standby: connections for the reads that may lag (StandbyReads), or null.
    CatalogueService(const ServiceConfig& config, WorkerConnections& connections, WorkerConnections* standby = nullptr);

    HttpReply handle(const HttpRequest& request);
    HttpReply tooLarge(const HttpRequest& request);
    void observe(const HttpRequest& request, int status, double seconds);

private:
    HttpReply enrol(const HttpRequest& request);
    HttpReply session(const HttpRequest& request);
    HttpReply statements(const HttpRequest& request);
    HttpReply settle(const HttpRequest& request);
    HttpReply health();
    HttpReply metrics();

    // The machine of the request's key, or a reply refusing the request.
    struct Caller
    {
        QString machine;
        std::optional<HttpReply> refusal;
    };
    Caller authenticate(const HttpRequest& request, TADOConnection& connection);

    HttpReply refuse(const HttpRequest& request, int status, const QString& reason, const QString& text,
                     const QString& logDetail = QString());

    const ServiceConfig m_config;
    WorkerConnections& m_connections;
    WorkerConnections* m_standby;
    RateLimiter m_statementRate;
    RateLimiter m_enrolmentRate;
    ServiceMetrics m_metrics;
    SharedResults m_sharedResults;
    KnownKeys m_knownKeys;
};
