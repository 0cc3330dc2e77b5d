#include "Commands.h"

#include "CatalogueSession.h"
#include "CatalogueUpgrade.h"
#include "Failure.h"

#include <QMap>
#include <QSqlDatabase>
#include <QSqlDriver>

namespace {

// The rows of each of the catalogue's tables, by table name as the server lists it.
QMap<QString, qint64> rowCounts(CatalogueSession& db)
{
    QMap<QString, qint64> counts;
    const QSqlDatabase database = db.connection().database();
    for (const QString& table : database.tables()) {
        const QString name = database.driver()->escapeIdentifier(table, QSqlDriver::TableName);
        counts.insert(table, db.scalar(QStringLiteral("select count(*) from %1").arg(name)).toLongLong());
    }
    return counts;
}

// The tables that hold fewer rows after than before, each with both counts.
QStringList tablesThatLostRows(const QMap<QString, qint64>& before, const QMap<QString, qint64>& after)
{
    QStringList lost;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const qint64 now = after.value(it.key(), 0);
        if (now < it.value())
            lost << QStringLiteral("%1 (%2 rows before, %3 after)").arg(it.key()).arg(it.value()).arg(now);
    }
    return lost;
}

// Brings the catalogue to the current schema with the catalogue's own
// upgrade steps; says what each step did.
void upgradeCatalogue(CommandContext& context)
{
    CatalogueSession& db = context.catalogue();
    // SQL Server shows a login only what it has rights on, so only the
    // owner sees whether a trigger or procedure is there, and only the owner
    // may make them.
    if (db.server() == CatalogueSession::Server::SqlServer &&
        db.scalar(QStringLiteral("select case when user_name() = 'dbo' or is_member('db_owner') = 1 then 1 else 0 end")).toInt() != 1)
        throw Failure(QStringLiteral("upgrade needs the owner of the catalogue (dbo: the login that owns database Net, or a member of "
                                     "its role db_owner); %1 is not, so it can neither see nor make the upgrade's tables, "
                                     "triggers and procedures")
                          .arg(db.scalar(QStringLiteral("select suser_sname()")).toString()));
    QSqlDatabase database = db.connection().database();
    const QStringList pending = CatalogueUpgrade::pendingSteps(database, db.server());
    if (pending.isEmpty()) {
        context.print(QStringLiteral("the catalogue is current: nothing changed"));
        return;
    }
    if (context.args().isSet(QStringLiteral("dry-run"))) {
        for (const QString& step : pending)
            context.print(QStringLiteral("would apply %1").arg(step));
        return;
    }
    const QMap<QString, qint64> before = rowCounts(db);
    int changed = 0;
    for (const CatalogueUpgrade::Outcome& outcome : CatalogueUpgrade::upgrade(database, db.server())) {
        if (!outcome.changed)
            continue;
        ++changed;
        context.print(QStringLiteral("applied %1").arg(outcome.step));
    }
    const QStringList lost = tablesThatLostRows(before, rowCounts(db));
    if (!lost.isEmpty())
        throw Failure(QStringLiteral("%1 step(s) applied, but rows are missing from %2; "
                                     "the history tables and the server's backup hold what was there")
                          .arg(changed)
                          .arg(lost.join(QStringLiteral(", "))));
    context.print(QStringLiteral("%1 step(s) applied; no row was removed").arg(changed));
}

} // namespace

std::vector<CommandSpec> upgradeCommands()
{
    return {
        {{QStringLiteral("upgrade")},
         QStringLiteral("Brings the catalogue to the current schema; running it again changes nothing."), QString(), false,
         [](QCommandLineParser& p) {
             p.addOption({QStringLiteral("dry-run"), QStringLiteral("Lists the steps that would be applied and changes nothing.")});
         },
         upgradeCatalogue},
    };
}
