#include "StandbyReads.h"

#include "ProgramStatements.h"

#include <QSet>

namespace StandbyReads {
namespace {

const QString kReadWrite = QStringLiteral("target_session_attrs=read-write");

// ProgramStatements' names of the reads that may lag.
const QSet<QString>& lagging()
{
    static const QSet<QString> names{
        QStringLiteral("start page recommended"), QStringLiteral("start page ranking"),
        QStringLiteral("start page adverts"),     QStringLiteral("user count"),
        QStringLiteral("groups"),                 QStringLiteral("categories"),
        QStringLiteral("library list"),           QStringLiteral("version"),
    };
    return names;
}

} // namespace

bool mayLag(const ServiceWire::Statement& statement)
{
    const ProgramStatements::Entry* entry = ProgramStatements::find(statement.text);
    return statement.read && entry && lagging().contains(entry->name);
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
