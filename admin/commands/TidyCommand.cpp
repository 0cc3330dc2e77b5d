/*
 * Removes at most one trailing "/" from each address in the net table, updating only the rows that
 * end in one, inside a single transaction, with progress shown and a count of the changes at the
 * end.
 */
#include "Commands.h"

#include "CatalogueSession.h"
#include "Progress.h"

namespace {

// The address tidy-up of the main window, for a maintainer: one trailing "/"
// comes off every address, highest NetID first, in one transaction.
void tidyAddresses(CommandContext& context)
{
    CatalogueSession& db = context.catalogue();
    const QList<QVariantList> rows = db.select(QStringLiteral("select NetID, NetAddress from net order by NetID Desc"));
    Progress progress(QStringLiteral("Tidying"), rows.size());
    int changed = 0;
    // Every update stays uncommitted until the whole loop has run.
    Transaction transaction(db);
    for (const QVariantList& row : rows) {
        // Trimmed before the test, so "a.org/ " counts; the chopped text is trimmed again, so
        // "a.org /" becomes "a.org", while "a.org//" only becomes "a.org/".
        const QString address = row[1].toString().trimmed();
        if (address.endsWith(QLatin1Char('/'))) {
            db.execute(QStringLiteral("Update net set NetAddress=:NetAddress where NetID=:NetID"),
                       {{QStringLiteral("NetAddress"), address.chopped(1).trimmed()}, {QStringLiteral("NetID"), row[0].toLongLong()}});
            ++changed;
        }
        progress.advance();
    }
    transaction.commit();
    context.print(QStringLiteral("changed %1 of %2 addresses").arg(changed).arg(rows.size()));
}

} // namespace

std::vector<CommandSpec> tidyCommands()
{
    return {
        {{QStringLiteral("tidy")}, QStringLiteral("Removes one trailing \"/\" from every catalogue address."), QString(), false, {},
         tidyAddresses},
    };
}
