/*
 * Adverts subcommands over the GG table: listing by name, adding, and removing every row of a
 * name. An advert is added only after the name and address pass the AddressRules checks and no
 * advert has that name. Changes run in a Transaction that is committed only after the statement
 * returns.
 */
#include "Commands.h"

#include "AddressRules.h"
#include "CatalogueSession.h"

using namespace AddressRules;

namespace {

void listAdverts(CommandContext& context)
{
    context.printRows({QStringLiteral("name"), QStringLiteral("address")},
                      context.catalogue().select(QStringLiteral("select GGName, GGURL from GG order by GGName")));
}

int advertsNamed(CatalogueSession& db, const QString& name)
{
    return db.scalar(QStringLiteral("select count(*) from GG where GGName=:GGName"), {{QStringLiteral("GGName"), name}}).toInt();
}

void addAdvert(CommandContext& context)
{
    // Name and address are trimmed before any check, so " x " and "x" count as the same name.
    const QString name = context.required(0, QStringLiteral("NAME")).trimmed();
    const QString address = context.required(1, QStringLiteral("URL")).trimmed();
    // The first non-empty problem text is thrown as a usage error.
    for (const QString& problem : {nameProblem(QStringLiteral("name"), name, kNameWidth), addressProblem(address)})
        if (!problem.isEmpty())
            throw UsageError(problem);
    CatalogueSession& db = context.catalogue();
    // The name is counted before the insert, so a second advert of the same name is refused.
    if (advertsNamed(db, name) > 0)
        throw Failure(QStringLiteral("There is an advert \"%1\" already").arg(name));
    Transaction transaction(db);
    db.execute(QStringLiteral("insert into GG(GGName, GGURL) values(:GGName, :GGURL)"),
               {{QStringLiteral("GGName"), name}, {QStringLiteral("GGURL"), address}});
    transaction.commit();
    context.print(QStringLiteral("added the advert \"%1\"").arg(name));
}

void removeAdvert(CommandContext& context)
{
    const QString name = context.required(0, QStringLiteral("NAME")).trimmed();
    CatalogueSession& db = context.catalogue();
    // The count is taken before the delete and is what the message reports, such as "removed 2
    // advert(s)".
    const int count = advertsNamed(db, name);
    if (count == 0)
        throw Failure(QStringLiteral("There is no advert \"%1\"").arg(name));
    Transaction transaction(db);
    db.execute(QStringLiteral("delete from GG where GGName=:GGName"), {{QStringLiteral("GGName"), name}});
    transaction.commit();
    context.print(QStringLiteral("removed %1 advert(s) \"%2\"").arg(count).arg(name));
}

} // namespace

std::vector<CommandSpec> advertsCommands()
{
    return {
        {{QStringLiteral("adverts"), QStringLiteral("list")}, QStringLiteral("Lists the text adverts of the start page."),
         QString(), true, {}, listAdverts},
        {{QStringLiteral("adverts"), QStringLiteral("add")}, QStringLiteral("Adds a text advert."), QStringLiteral("NAME URL"),
         false, {}, addAdvert},
        {{QStringLiteral("adverts"), QStringLiteral("remove")}, QStringLiteral("Removes the adverts of that name."),
         QStringLiteral("NAME"), false, {}, removeAdvert},
    };
}
