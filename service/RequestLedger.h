#pragma once

#include "ServiceWire.h"

#include <QByteArray>
#include <QList>
#include <QString>

class TADOConnection;

// Which write request of an installation committed. A request that writes
// carries an identifier the installation made for it; it runs in one
// transaction that also keeps that identifier, and the number of its
// statements that ran, in the machine's row of Installations (the last one
// is enough: an installation has one request in flight). When the answer is
// lost on its way, the installation asks settle(): the request committed
// when its identifier is there. Otherwise settle() leaves a mark that stops
// the request from ever running (it may still be on its way to a service),
// so that "not committed" stays true.
namespace RequestLedger {

// Runs the statements as StatementGate::run() does, in order and stopping
// at the first that fails, but in one transaction with the request's
// record: what ran before a failure is kept (a savepoint undoes only the
// failing statement), and a request already settled as not committed runs
// nothing. The same request delivered a second time (resent on the way)
// runs nothing either and answers committedAnswer(). The answer is
// StatementGate::run()'s; a failure of the
// transaction itself (the connection lost, the commit refused) answers that
// failure with no statement run. Throws OutcomeUnknown when the commit
// failed and the catalogue could not say whether it took place.
struct OutcomeUnknown
{
    QString text;
};
QByteArray run(TADOConnection& connection, const QString& machine, const QString& requestId,
               const QList<ServiceWire::Statement>& statements, int longestTimeoutSeconds);

// The answer of a request that committed earlier with that many of its
// statements run, when it is delivered again: its writes' results, and the
// failure of the statement after the last that ran.
QByteArray committedAnswer(const QList<ServiceWire::Statement>& statements, int ran);

struct Settlement
{
    bool committed = false;
    int ran = 0; // statements of the request that ran; when fewer than it held, the next one failed
};

// Whether the machine's request of that identifier committed. Waits for the
// request when it is running; afterwards a request of that identifier that
// had not committed never runs. Throws Failure when the catalogue fails.
Settlement settle(TADOConnection& connection, const QString& machine, const QString& requestId, int timeoutSeconds);

} // namespace RequestLedger
