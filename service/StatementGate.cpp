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

} // namespace

int firstUnknown(const QList<ServiceWire::Statement>& statements)
{
    for (int i = 0; i < statements.size(); ++i) {
        if (!ProgramStatements::find(statements[i].text))
            return i;
    }
    return -1;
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
        const int timeout = statement.timeoutSeconds > 0 ? qMin(statement.timeoutSeconds, longestTimeoutSeconds)
                                                         : longestTimeoutSeconds;
        auto query = std::make_unique<TADOQuery>(connection, kQueryName, timeout);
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
            if (statement.read && entry.sharedResult && sharedResults) {
                TADOQuery& read = *query;
                bool fromMemory = false;
                // The same read on another thread's connection, for the
                // background refresh (a shared statement names no machine).
                const QString text = entry.text;
                const QVariantList values = statement.values;
                QStringList names;
                for (const QString& name : statement.names)
                    names << (markers.contains(name, Qt::CaseInsensitive) ? name : QString());
                auto readOn = [text, names, values, timeout](TADOConnection& other) {
                    TADOQuery again(other, kQueryName, timeout);
                    again.setStatement(text.split(QLatin1Char('\n')));
                    for (int i = 0; i < names.size(); ++i) {
                        if (!names[i].isEmpty())
                            again.setParameter(names[i], values.value(i));
                    }
                    again.open();
                    return std::make_shared<const Snapshot>(*again.snapshot());
                };
                kept.push_back(sharedResults->fetch(
                    sharedResultKey(entry.text, statement),
                    [&read, &ran] {
                        ++ran.onDatabase;
                        read.open();
                        return std::make_shared<const Snapshot>(*read.snapshot());
                    },
                    &fromMemory, readOn));
                ran.fromMemory += fromMemory;
                rows << kept.back().get();
            } else if (statement.read) {
                ++ran.onDatabase;
                query->open();
                rows << query->snapshot();
            } else {
                ++ran.onDatabase;
                query->execute();
                rows << nullptr;
            }
        } catch (const Failure& stop) {
            failure = withoutQueryName(stop);
            break;
        }
        queries.push_back(std::move(query));
    }
    if (counts)
        *counts = ran;
    return ServiceWire::encodeResults(rows, failure);
}

} // namespace StatementGate
