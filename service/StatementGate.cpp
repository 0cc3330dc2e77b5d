/*
 * Runs an installation's statements on one connection, but only texts the program's own statement
 * list knows. firstUnknown lets the caller refuse a request before anything runs. run() then calls
 * runOne for each statement in order, stops at the first failure, and encodes the rows gathered so
 * far with that failure. Machine parameters are always bound to the caller's machine, never to
 * values from the request.
 */
#include "StatementGate.h"

#include "Failure.h"
#include "ProgramStatements.h"
#include "TADOConnection.h"
#include "ParameterMarkers.h"
#include "TADOQuery.h"

#include <memory>
#include <optional>
#include <vector>

namespace StatementGate {
namespace {

const QString kQueryName = QStringLiteral("service");

bool namesMachine(const ProgramStatements::Entry& entry, const QString& name)
{
    return entry.machineParameters.contains(name, Qt::CaseInsensitive);
}

// The installation's query object puts its own name in front.
Failure withoutQueryName(const Failure& failure)
{
    const QString prefix = kQueryName + QStringLiteral(": ");
    QString text = failure.text();
    if (text.startsWith(prefix))
        text = text.mid(prefix.size());
    return Failure(text, failure.kind());
}

} // namespace

// Returns the index of the first text ProgramStatements does not know, or -1 when all are known,
// which includes an empty list.
int firstUnknown(const QList<ServiceWire::Statement>& statements)
{
    for (int i = 0; i < statements.size(); ++i) {
        if (!ProgramStatements::find(statements[i].text))
            return i;
    }
    return -1;
}

std::unique_ptr<TADOQuery> runOne(TADOConnection& connection, const QString& machine,
                                  const ServiceWire::Statement& statement, int longestTimeoutSeconds)
{
    // find() is dereferenced unchecked, so callers must first have checked with firstUnknown.
    const ProgramStatements::Entry& entry =
        ProgramStatements::onServer(*ProgramStatements::find(statement.text), connection.server());
    // For example, with longest 30: asking 60 gives 30, asking 10 gives 10, and asking 0 or less
    // gives 30.
    const int timeout = statement.timeoutSeconds > 0 ? qMin(statement.timeoutSeconds, longestTimeoutSeconds)
                                                     : longestTimeoutSeconds;
    auto query = std::make_unique<TADOQuery>(connection, kQueryName, timeout);
    // A task said in another server's words (the restore) may name values
    // this server's words do not take: only the text's own markers are bound.
    const QStringList markers = parseParameterMarkers(entry.text).markerNames;
    try {
        query->setStatement(entry.text.split(QLatin1Char('\n')));
        for (int i = 0; i < statement.names.size(); ++i) {
            // A request value is bound only to a marker the text has, and never to a machine
            // parameter. QList::value yields a default value when values is shorter than names.
            if (!namesMachine(entry, statement.names[i]) && markers.contains(statement.names[i], Qt::CaseInsensitive))
                query->setParameter(statement.names[i], statement.values.value(i));
        }
        // Bound after the request's values, so a machine parameter always carries the caller's
        // machine.
        for (const QString& name : entry.machineParameters)
            query->setParameter(name, machine);
        if (statement.read)
            query->open();
        else
            query->execute();
    } catch (const Failure& stop) {
        throw withoutQueryName(stop);
    }
    return query;
}

QByteArray run(TADOConnection& connection, const QString& machine, const QList<ServiceWire::Statement>& statements,
               int longestTimeoutSeconds)
{
    // Keeps each query alive until the results are encoded, since rows holds only the pointers
    // their snapshot() gave.
    std::vector<std::unique_ptr<TADOQuery>> queries;
    QList<const Snapshot*> rows;
    std::optional<Failure> failure;
    for (const ServiceWire::Statement& statement : statements) {
        try {
            queries.push_back(runOne(connection, machine, statement, longestTimeoutSeconds));
        } catch (const Failure& stop) {
            failure = stop;
            break;
        }
        // A write adds a null entry so that rows keep their statements' positions. After a
        // failure, rows covers only the statements before it.
        rows << (statement.read ? queries.back()->snapshot() : nullptr);
    }
    return ServiceWire::encodeResults(rows, failure);
}

} // namespace StatementGate
