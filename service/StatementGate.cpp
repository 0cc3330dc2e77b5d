#include "StatementGate.h"

#include "Failure.h"
#include "ProgramStatements.h"
#include "TADOConnection.h"
#include "ParameterMarkers.h"
#include "SharedResults.h"
#include "TADOQuery.h"

#include <QCborValue>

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

int timeoutOf(const ServiceWire::Statement& statement, int longestTimeoutSeconds)
{
    return statement.timeoutSeconds > 0 ? qMin(statement.timeoutSeconds, longestTimeoutSeconds) : longestTimeoutSeconds;
}

// A read every installation shares (it names no machine), from memory when
// it is kept there. The same read can run on another thread's connection,
// for the background refresh.
SharedResults::Rows sharedRead(TADOConnection& connection, const ProgramStatements::Entry& entry,
                               const ServiceWire::Statement& statement, int longestTimeoutSeconds,
                               SharedResults& sharedResults, Counts& ran)
{
    const QString text = entry.text;
    const QStringList markers = parseParameterMarkers(text).markerNames;
    QStringList names;
    for (const QString& name : statement.names)
        names << (markers.contains(name, Qt::CaseInsensitive) ? name : QString());
    const QVariantList values = statement.values;
    const int timeout = timeoutOf(statement, longestTimeoutSeconds);
    const SharedResults::ReadOn readOn = [text, names, values, timeout](TADOConnection& on) {
        TADOQuery query(on, kQueryName, timeout);
        query.setStatement(text.split(QLatin1Char('\n')));
        for (int i = 0; i < names.size(); ++i) {
            if (!names[i].isEmpty())
                query.setParameter(names[i], values.value(i));
        }
        query.open();
        return std::make_shared<const Snapshot>(*query.snapshot());
    };
    bool fromMemory = false;
    try {
        SharedResults::Rows rows = sharedResults.fetch(
            sharedResultKey(text, statement),
            [&] {
                ++ran.onDatabase;
                return readOn(connection);
            },
            &fromMemory, readOn);
        ran.fromMemory += fromMemory;
        return rows;
    } catch (const Failure& stop) {
        throw withoutQueryName(stop);
    }
}

} // namespace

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
    const ProgramStatements::Entry& entry =
        ProgramStatements::onServer(*ProgramStatements::find(statement.text), connection.server());
    auto query = std::make_unique<TADOQuery>(connection, kQueryName, timeoutOf(statement, longestTimeoutSeconds));
    // A task said in another server's words (the restore) may name values
    // this server's words do not take: only the text's own markers are bound.
    const QStringList markers = parseParameterMarkers(entry.text).markerNames;
    try {
        query->setStatement(entry.text.split(QLatin1Char('\n')));
        for (int i = 0; i < statement.names.size(); ++i) {
            if (!namesMachine(entry, statement.names[i]) && markers.contains(statement.names[i], Qt::CaseInsensitive))
                query->setParameter(statement.names[i], statement.values.value(i));
        }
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

QByteArray sharedResultKey(const QString& serverText, const ServiceWire::Statement& statement)
{
    QByteArray key = serverText.toUtf8();
    QStringList seen;
    for (const QString& marker : parseParameterMarkers(serverText).markerNames) {
        if (seen.contains(marker, Qt::CaseInsensitive))
            continue;
        seen << marker;
        // The query object binds names without regard to case; the last value given wins.
        qsizetype given = -1;
        for (qsizetype i = 0; i < statement.names.size(); ++i) {
            if (statement.names[i].compare(marker, Qt::CaseInsensitive) == 0)
                given = i;
        }
        key += '\0' + marker.toLower().toUtf8() + '=';
        key += given < 0 ? QByteArrayLiteral("(none)")
                         : ServiceWire::encodeCell(statement.values.value(given)).toCbor();
    }
    return key;
}

QByteArray run(TADOConnection& connection, const QString& machine, const QList<ServiceWire::Statement>& statements,
               int longestTimeoutSeconds, SharedResults* sharedResults, Counts* counts)
{
    std::vector<std::unique_ptr<TADOQuery>> queries;
    std::vector<SharedResults::Rows> kept; // shared rows, alive until the answer is made
    QList<const Snapshot*> rows;
    Counts ran;
    std::optional<Failure> failure;
    for (const ServiceWire::Statement& statement : statements) {
        const ProgramStatements::Entry& entry =
            ProgramStatements::onServer(*ProgramStatements::find(statement.text), connection.server());
        try {
            if (statement.read && entry.sharedResult && sharedResults) {
                kept.push_back(sharedRead(connection, entry, statement, longestTimeoutSeconds, *sharedResults, ran));
                rows << kept.back().get();
                continue;
            }
            ++ran.onDatabase;
            queries.push_back(runOne(connection, machine, statement, longestTimeoutSeconds));
        } catch (const Failure& stop) {
            failure = stop;
            break;
        }
        rows << (statement.read ? queries.back()->snapshot() : nullptr);
    }
    if (counts)
        *counts = ran;
    return ServiceWire::encodeResults(rows, failure);
}

} // namespace StatementGate
