#pragma once

#include "ServiceWire.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class TADOConnection;
class TADOQuery;

// What the service runs of a request: only the program's statements
// (ProgramStatements), each in the words of the catalogue's server, and
// with every marker that names the machine bound to the enrolled machine
// of the key, whatever the request says.
namespace StatementGate {

// The position of the first statement that is not one of the program's, or -1.
int firstUnknown(const QList<ServiceWire::Statement>& statements);

// Runs the statements in order on the connection, each in its own
// transaction as the program runs them, and stops at the first that fails.
// The answer (ServiceWire::encodeResults) holds the rows of every statement
// that ran and that failure. A statement's timeout is its own, at most
// longestTimeoutSeconds. Call only when firstUnknown() is -1.
QByteArray run(TADOConnection& connection, const QString& machine, const QList<ServiceWire::Statement>& statements,
               int longestTimeoutSeconds);

// Runs one statement as run() does; the query holds a read's rows. Throws
// the statement's Failure, without the query object's name.
std::unique_ptr<TADOQuery> runOne(TADOConnection& connection, const QString& machine,
                                  const ServiceWire::Statement& statement, int longestTimeoutSeconds);

} // namespace StatementGate
