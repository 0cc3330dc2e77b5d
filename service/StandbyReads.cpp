#include "StandbyReads.h"

#include "ProgramStatements.h"

namespace StandbyReads {
namespace {

const QString kReadWrite = QStringLiteral("target_session_attrs=read-write");

} // namespace

bool mayLag(const ServiceWire::Statement& statement)
{
    const ProgramStatements::Entry* entry = ProgramStatements::find(statement.text);
    // The reads every installation shares (ProgramStatements' sharedResult):
    // the same rows for every machine, none of them decided by its own writes.
    return statement.read && entry && entry->sharedResult;
}

bool allMayLag(const QList<ServiceWire::Statement>& statements)
{
    if (statements.isEmpty())
        return false;
    for (const ServiceWire::Statement& statement : statements) {
        if (!mayLag(statement))
            return false;
    }
    return true;
}

std::optional<ConnectionSettings> settingsFor(const ConnectionSettings& primary)
{
    if (primary.server != ServerKind::Postgresql || !primary.connectOptions.contains(kReadWrite))
        return std::nullopt;
    ConnectionSettings standby = primary;
    standby.connectOptions.replace(kReadWrite, QStringLiteral("target_session_attrs=prefer-standby"));
    return standby;
}

} // namespace StandbyReads
