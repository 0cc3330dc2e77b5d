/*
 * Runs an installation's write request and records in the machine's Installations row which
 * request it was and how many statements ran, all in one transaction. claim() takes the row at the
 * start, StatementGate runs each statement (behind a savepoint after the first), record() stores
 * the count, and the commit ends the work. settle() reads that record afterwards and, when the
 * request is absent, writes a fence that any later claim() of that identifier will refuse. The
 * row's lock also orders the two: a claim or settle for a machine waits while another transaction
 * holds the row.
 */
#include "RequestLedger.h"

#include "Failure.h"
#include "StatementGate.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtDebug>

#include <memory>
#include <optional>
#include <vector>

namespace RequestLedger {
namespace {

const QString kQueryName = QStringLiteral("Installations");

// What settle() leaves in place of a request that had not committed.
QString fenceOf(const QString& requestId)
{
    // A request "abc" is fenced as "!abc". claim() refuses a row holding this value for "abc"
    // only.
    return QLatin1Char('!') + requestId;
}

QString savepointText(ServerKind server)
{
    // SQL Server names a savepoint with "save transaction". Other servers use the standard
    // "savepoint" statement.
    return server == ServerKind::SqlServer ? QStringLiteral("save transaction request_statement")
                                           : QStringLiteral("savepoint request_statement");
}

QString rollbackToSavepointText(ServerKind server)
{
    return server == ServerKind::SqlServer ? QStringLiteral("rollback transaction request_statement")
                                           : QStringLiteral("rollback to savepoint request_statement");
}

// A transaction of the connection's own, rolled back unless committed.
class Transaction
{
public:
    // The connection is opened on demand, and a refused begin goes through fail() like every other
    // error here.
    explicit Transaction(TADOConnection& connection) : m_connection(connection)
    {
        if (!m_connection.connected())
            m_connection.open();
        if (!m_connection.database().transaction())
            fail(m_connection.database().lastError().text());
        m_open = true;
    }
    // Leaving a scope without commit(), whether by return or by exception, undoes everything the
    // transaction did, the claim included.
    ~Transaction()
    {
        if (m_open) {
            m_connection.database().rollback();
            m_connection.forgetServerStatementTimeout();
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit()
    {
        // The flag is cleared before the commit is tried, so a failed commit is rolled back here
        // once and the destructor does not roll it back again.
        m_open = false;
        if (!m_connection.database().commit()) {
            const QString text = m_connection.database().lastError().text();
            m_connection.database().rollback();
            m_connection.forgetServerStatementTimeout();
            fail(text);
        }
    }
    void exec(const QString& text)
    {
        QSqlQuery query(m_connection.database());
        if (!query.exec(text))
            fail(query.lastError().text());
    }

private:
    // checkAfterFailure() decides whether the error is reported as a lost connection or as an
    // ordinary database failure.
    [[noreturn]] void fail(const QString& text)
    {
        const bool lost = m_connection.checkAfterFailure();
        throw Failure(text, lost ? Failure::Kind::ConnectionLost : Failure::Kind::Database);
    }

    TADOConnection& m_connection;
    bool m_open = false;
};

// What the request finds in the machine's row.
enum class Claim { Taken, AlreadyCommitted, Settled };

// Takes the machine's row for the request, and waits for a request of the
// machine that holds it. A request already committed (the same request
// delivered twice, by whatever resent it on the way) or settled as not
// committed does not take it.
Claim claim(TADOConnection& connection, const QString& machine, const QString& requestId, int timeoutSeconds,
            int* ran)
{
    // The update changes the row only when it is free or holds another request that is not this
    // one's fence. It leaves the row alone when it holds this identifier, committed earlier, or
    // holds "!" plus this identifier, left by settle().
    TADOQuery update(connection, kQueryName, timeoutSeconds);
    update.setStatement({QStringLiteral("update Installations set RequestID=:RequestID, RequestRan=0"),
                         QStringLiteral("where MachineID=:MachineID and (RequestID is null or "
                                        "(RequestID<>:RequestID1 and RequestID<>:Fence))")});
    update.setParameter(QStringLiteral("RequestID"), requestId);
    update.setParameter(QStringLiteral("MachineID"), machine);
    update.setParameter(QStringLiteral("RequestID1"), requestId);
    update.setParameter(QStringLiteral("Fence"), fenceOf(requestId));
    update.execute();
    TADOQuery check(connection, kQueryName, timeoutSeconds);
    check.setStatement({QStringLiteral("select RequestID, RequestRan from Installations where MachineID=:MachineID")});
    check.setParameter(QStringLiteral("MachineID"), machine);
    check.open();
    // For example, after settle() wrote "!abc", the update above skips the row for "abc" and this
    // read finds "!abc", which is not "abc", so the result is Settled.
    if (check.isEmpty() || check.fieldAsText(QStringLiteral("RequestID")) != requestId)
        return Claim::Settled;
    // A request that committed ran at least one statement (a failure of the
    // first undoes it whole); the claim just made set none.
    *ran = int(check.fieldAsInteger(QStringLiteral("RequestRan")));
    return *ran == 0 ? Claim::Taken : Claim::AlreadyCommitted;
}

// run() calls this once, just before the commit, with the number of statements that were kept.
void record(TADOConnection& connection, const QString& machine, int ran, int timeoutSeconds)
{
    TADOQuery update(connection, kQueryName, timeoutSeconds);
    update.setStatement({QStringLiteral("update Installations set RequestRan=:RequestRan where MachineID=:MachineID")});
    update.setParameter(QStringLiteral("RequestRan"), ran);
    update.setParameter(QStringLiteral("MachineID"), machine);
    update.execute();
}

} // namespace

QByteArray committedAnswer(const QList<ServiceWire::Statement>& statements, int ran)
{
    QList<const Snapshot*> rows;
    // Only the first `ran` statements are replayed. Each write gets a null row, since only writes'
    // outcomes are answered.
    for (int i = 0; i < ran && i < statements.size(); ++i) {
        // A read's rows are not kept with the record.
        if (statements[i].read)
            return ServiceWire::encodeResults(
                rows, Failure(QStringLiteral("这项操作已经保存，但它读出的内容没有送回，请刷新后查看。"),
                              Failure::Kind::ConnectionLost));
        rows << nullptr;
    }
    std::optional<Failure> failure;
    // For example, with three statements and ran 2 there are two null rows, and the answer carries
    // a Database failure for the third statement.
    if (ran < statements.size())
        failure = Failure(QStringLiteral("网站目录服务没有完成这项操作（它的回答在途中丢失），后面的部分没有执行。"),
                          Failure::Kind::Database);
    return ServiceWire::encodeResults(rows, failure);
}

QByteArray run(TADOConnection& connection, const QString& machine, const QString& requestId,
               const QList<ServiceWire::Statement>& statements, int longestTimeoutSeconds)
{
    // The server kind is read once, because it picks the savepoint syntax used inside the loop.
    const ServerKind server = connection.server();
    // The queries stay alive until the answer is encoded, because rows holds pointers to their
    // snapshots.
    std::vector<std::unique_ptr<TADOQuery>> queries;
    QList<const Snapshot*> rows;
    std::optional<Failure> failure;
    try {
        Transaction transaction(connection);
        int ranBefore = 0;
        switch (claim(connection, machine, requestId, longestTimeoutSeconds, &ranBefore)) {
        case Claim::Taken:
            break;
        // These returns destroy the transaction and roll it back, so the row stays as the earlier
        // request or settle() left it.
        case Claim::Settled:
            return ServiceWire::encodeResults({}, Failure(QStringLiteral("这项操作已被取消，没有执行。"),
                                                          Failure::Kind::ConnectionLost));
        case Claim::AlreadyCommitted:
            qInfo().noquote() << "a request that committed came again; it ran nothing";
            return committedAnswer(statements, ranBefore);
        }
        for (int i = 0; i < statements.size(); ++i) {
            const bool undoAlone = i > 0; // a failure of the first undoes the whole request
            if (undoAlone)
                transaction.exec(savepointText(server));
            try {
                queries.push_back(StatementGate::runOne(connection, machine, statements[i], longestTimeoutSeconds));
            } catch (const Failure& stop) {
                // Returning here rolls back the claim as well, so the row does not record this
                // request and a resend can run it from the start.
                if (stop.kind() == Failure::Kind::ConnectionLost || !undoAlone)
                    return ServiceWire::encodeResults({}, stop); // nothing of the request stays
                // Only the failing statement is undone. For A, B, C where C fails, rows holds A
                // and B, record() stores 2, and the answer carries C's failure.
                transaction.exec(rollbackToSavepointText(server));
                connection.forgetServerStatementTimeout();
                failure = stop;
                break;
            }
            rows << (statements[i].read ? queries.back()->snapshot() : nullptr);
        }
        // When statements is not empty, this count is at least 1, because a failure of the first
        // statement has already returned.
        record(connection, machine, int(rows.size()), longestTimeoutSeconds);
        try {
            transaction.commit();
        } catch (const Failure& commitFailure) {
            // The commit may have reached the catalogue before its answer was
            // lost: the record says, and settling stops it otherwise.
            Settlement settled;
            try {
                // settle() runs in a fresh transaction, since commit() has already rolled back its
                // own.
                settled = settle(connection, machine, requestId, longestTimeoutSeconds);
            } catch (const Failure& settleFailure) {
                // OutcomeUnknown is not a Failure, so it passes the outer catch and reaches
                // run()'s caller with both texts joined by a newline.
                throw OutcomeUnknown{commitFailure.text() + QLatin1Char('\n') + settleFailure.text()};
            }
            // When settle() finds the identifier, the commit did land, so control falls through to
            // answer the rows and any statement failure as usual.
            if (!settled.committed)
                return ServiceWire::encodeResults({}, commitFailure);
        }
    } catch (const Failure& stop) {
        // Before the commit: the transaction was rolled back, nothing of it stays.
        return ServiceWire::encodeResults({}, stop);
    }
    return ServiceWire::encodeResults(rows, failure);
}

Settlement settle(TADOConnection& connection, const QString& machine, const QString& requestId, int timeoutSeconds)
{
    Transaction transaction(connection);
    // Every value but this identifier is overwritten, including another request's identifier or an
    // empty RequestID, and the update waits while a running request holds the row.
    TADOQuery fence(connection, kQueryName, timeoutSeconds);
    fence.setStatement({QStringLiteral("update Installations set RequestID=:Fence"),
                        QStringLiteral("where MachineID=:MachineID and (RequestID is null or RequestID<>:RequestID)")});
    fence.setParameter(QStringLiteral("Fence"), fenceOf(requestId));
    fence.setParameter(QStringLiteral("MachineID"), machine);
    fence.setParameter(QStringLiteral("RequestID"), requestId);
    fence.execute();
    TADOQuery read(connection, kQueryName, timeoutSeconds);
    read.setStatement({QStringLiteral("select RequestID, RequestRan from Installations where MachineID=:MachineID")});
    read.setParameter(QStringLiteral("MachineID"), machine);
    read.open();
    Settlement settled;
    // committed is true only when the row still holds the plain identifier. ran is then the count
    // record() stored, and otherwise 0.
    settled.committed = !read.isEmpty() && read.fieldAsText(QStringLiteral("RequestID")) == requestId;
    settled.ran = settled.committed ? int(read.fieldAsInteger(QStringLiteral("RequestRan"))) : 0;
    // The fence becomes lasting only with this commit, so a Failure thrown before it leaves the
    // row unchanged.
    transaction.commit();
    return settled;
}

} // namespace RequestLedger
