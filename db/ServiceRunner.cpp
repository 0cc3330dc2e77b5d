/*
 * Sends statements to the catalogue service as the wire statements of ServiceWire and turns its
 * results into rows or a Failure. runAll packs statements into requests of at most
 * kStatementsPerRequest and stops at the first failure or at a value holding NUL. runOnPath sends
 * one statement alone.
 */
#include "ServiceRunner.h"

#include "NulText.h"
#include "ServiceSession.h"
#include "TADOConnection.h"

namespace {

ServiceWire::Statement toSend(const RunnableStatement& statement)
{
    ServiceWire::Statement sent;
    sent.text = statement.text;
    sent.names = statement.markerNames;
    sent.values = statement.values;
    sent.read = statement.readResult;
    sent.timeoutSeconds = statement.timeoutSeconds;
    return sent;
}

} // namespace

StatementRunner::Ran ServiceRunner::runAll(const std::vector<RunnableStatement>& statements)
{
    Ran ran;
    // next survives from one request to the next, so each pass of the outer loop starts where the
    // last request stopped.
    std::size_t next = 0;
    while (next < statements.size() && !ran.failure) {
        QList<ServiceWire::Statement> request;
        int timeoutSeconds = 0;
        bool holdsNul = false;
        // With 450 statements and no NUL, this makes requests of 200, 200 and 50.
        for (; next < statements.size() && request.size() < kStatementsPerRequest; ++next) {
            for (const QVariant& value : statements[next].values)
                holdsNul = holdsNul || NulText::holdsNul(value);
            // At a statement holding NUL, only the statements before it are sent; next stays on
            // it, and the refusal below ends the loop.
            if (holdsNul)
                break; // what comes before it runs; it does not
            request << toSend(statements[next]);
            // A request's timeout is the sum of its statements' timeouts: three statements of 30
            // seconds each give 90.
            timeoutSeconds += statements[next].timeoutSeconds;
        }
        try {
            if (!request.isEmpty() && !m_connection.connected())
                m_connection.open();
            if (!request.isEmpty()) {
                // Results are taken in order until the first failure; each success adds that
                // statement's rows, which may be empty.
                for (ServiceWire::Result& result : m_connection.service()->run(request, timeoutSeconds)) {
                    if (result.failure) {
                        ran.failure = result.failure;
                        break;
                    }
                    ran.rows.push_back(std::move(result.rows));
                }
            }
        } catch (const Failure& failure) {
            ran.failure = failure;
        }
        // The NUL refusal is reported only when the statements sent before it succeeded.
        if (holdsNul && !ran.failure)
            ran.failure = Failure(NulText::kRefusal);
    }
    return ran;
}

std::unique_ptr<Snapshot> ServiceRunner::runOnPath(const RunnableStatement& statement)
{
    std::vector<ServiceWire::Result> results = m_connection.service()->run({toSend(statement)}, statement.timeoutSeconds);
    if (results.empty())
        throw Failure(QStringLiteral("网站目录服务没有回答这条语句的结果。"), Failure::Kind::Database);
    ServiceWire::Result& result = results.front();
    if (result.failure)
        throw *result.failure;
    // A statement that reads must come back with rows; a missing set is a failure and not an empty
    // result.
    if (statement.readResult && !result.rows)
        throw Failure(QStringLiteral("网站目录服务没有送回这条语句的行。"), Failure::Kind::Database);
    return std::move(result.rows);
}
