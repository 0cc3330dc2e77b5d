/*
 * Keeps the catalogue's two-level tree of groups (BigType rows, ordered by BCount) and their
 * categories (NetType rows), to which each Net row points by the group and category names as text.
 * Because the links are names, a rename or move rewrites every table that repeats the name inside
 * one Transaction, after checks that the source exists and the target name is free. listCategories
 * merges three queries in memory, renameCategories chooses a group or category rename by the
 * number of positional words, and orderGroup rewrites one BCount. categoriesCommands registers the
 * four subcommands.
 */
#include "Commands.h"

#include "AddressRules.h"
#include "CatalogueSession.h"

#include <QHash>

using namespace AddressRules;

namespace {

// nameProblem judges the raw text against the width; the caller gets it trimmed, so names are
// stored and compared without surrounding spaces.
QString checkedName(const QString& what, const QString& text, int width)
{
    const QString problem = nameProblem(what, text, width);
    if (!problem.isEmpty())
        throw UsageError(problem);
    return text.trimmed();
}

// A count used as an existence test: 0 means there is no such group.
int groupRows(CatalogueSession& db, const QString& group)
{
    return db.scalar(QStringLiteral("select count(*) from BigType where BigType=:BigType"), {{QStringLiteral("BigType"), group}}).toInt();
}

int categoryRows(CatalogueSession& db, const QString& group, const QString& category)
{
    return db.scalar(QStringLiteral("select count(*) from NetType where BigType=:BigType and Type=:Type"),
                     {{QStringLiteral("BigType"), group}, {QStringLiteral("Type"), category}})
        .toInt();
}

// Counts the sites that name this group and category; callers read it before updating, since
// afterwards the old names match nothing.
int sitesIn(CatalogueSession& db, const QString& group, const QString& category)
{
    return db.scalar(QStringLiteral("select count(*) from Net where BigType=:BigType and NetType=:NetType"),
                     {{QStringLiteral("BigType"), group}, {QStringLiteral("NetType"), category}})
        .toInt();
}

void listCategories(CommandContext& context)
{
    CatalogueSession& db = context.catalogue();
    QHash<QString, qlonglong> sites;
    // Keyed by group, a NUL character and category, so the pairs ("ab", "c") and ("a", "bc") stay
    // apart.
    for (const QVariantList& r : db.select(QStringLiteral("select BigType, NetType, count(*) from Net group by BigType, NetType")))
        sites.insert(r[0].toString() + QChar(0) + r[1].toString(), r[2].toLongLong());
    QHash<QString, QList<QVariantList>> categories;
    // Appending keeps the query's order within each group: most clicks first, then by name.
    for (const QVariantList& r : db.select(QStringLiteral("select BigType, Type, N_Count from NetType order by BigType, N_Count desc, Type")))
        categories[r[0].toString()] << r;
    QList<QVariantList> rows;
    // Groups come out by BCount ascending, ties by name, each followed by its categories.
    for (const QVariantList& g : db.select(QStringLiteral("select BigType, BCount from BigType order by BCount, BigType"))) {
        const QString group = g[0].toString();
        const QList<QVariantList> inGroup = categories.value(group);
        // A group with no category still gets one row, with the category columns null, so it is
        // listed.
        if (inGroup.isEmpty())
            rows << QVariantList{group, g[1], QVariant(), QVariant(), QVariant()};
        for (const QVariantList& c : inGroup)
            rows << QVariantList{group, g[1], c[1], c[2], sites.value(group + QChar(0) + c[1].toString())};
    }
    context.printRows({QStringLiteral("group"), QStringLiteral("order"), QStringLiteral("category"), QStringLiteral("clicks"),
                       QStringLiteral("sites")},
                      rows);
}

void renameGroup(CommandContext& context, const QString& group, const QString& newName)
{
    CatalogueSession& db = context.catalogue();
    if (groupRows(db, group) == 0)
        throw Failure(QStringLiteral("There is no group \"%1\"").arg(group));
    // Refusing an existing target keeps two groups from merging under one name.
    if (groupRows(db, newName) > 0)
        throw Failure(QStringLiteral("The group \"%1\" exists already").arg(newName));
    // Counted before the updates, since afterwards no site names the old group.
    const int sites = db.scalar(QStringLiteral("select count(*) from Net where BigType=:BigType"), {{QStringLiteral("BigType"), group}}).toInt();
    const Parameters names{{QStringLiteral("NewName"), newName}, {QStringLiteral("OldName"), group}};
    Transaction transaction(db);
    // The group name is repeated in all three tables; leaving one out would strand its categories
    // or sites under the old name.
    db.execute(QStringLiteral("update BigType set BigType=:NewName where BigType=:OldName"), names);
    db.execute(QStringLiteral("update NetType set BigType=:NewName where BigType=:OldName"), names);
    db.execute(QStringLiteral("update Net set BigType=:NewName where BigType=:OldName"), names);
    transaction.commit();
    context.print(QStringLiteral("renamed the group \"%1\" to \"%2\" with its %3 sites").arg(group, newName).arg(sites));
}

void renameCategory(CommandContext& context, const QString& group, const QString& category, const QString& newName)
{
    CatalogueSession& db = context.catalogue();
    if (categoryRows(db, group, category) == 0)
        throw Failure(QStringLiteral("There is no category \"%1\" in the group \"%2\"").arg(category, group));
    if (categoryRows(db, group, newName) > 0)
        throw Failure(QStringLiteral("The group \"%1\" has a category \"%2\" already").arg(group, newName));
    const int sites = sitesIn(db, group, category);
    Transaction transaction(db);
    // Each update is limited to the group, so a same-named category in another group is left
    // alone.
    db.execute(QStringLiteral("update NetType set Type=:NewName where BigType=:BigType and Type=:OldName"),
               {{QStringLiteral("NewName"), newName}, {QStringLiteral("BigType"), group}, {QStringLiteral("OldName"), category}});
    db.execute(QStringLiteral("update Net set NetType=:NewName where BigType=:BigType and NetType=:OldName"),
               {{QStringLiteral("NewName"), newName}, {QStringLiteral("BigType"), group}, {QStringLiteral("OldName"), category}});
    transaction.commit();
    context.print(QStringLiteral("renamed the category \"%1\" of \"%2\" to \"%3\" with its %4 sites").arg(category, group, newName).arg(sites));
}

void renameCategories(CommandContext& context)
{
    const QStringList args = context.positional();
    // Two words rename a group, three a category; the new name is checked against the group or
    // category width to match.
    if (args.size() == 2)
        return renameGroup(context, checkedName(QStringLiteral("group"), args[0], kGroupWidth),
                           checkedName(QStringLiteral("new name"), args[1], kGroupWidth));
    if (args.size() == 3)
        return renameCategory(context, checkedName(QStringLiteral("group"), args[0], kGroupWidth),
                              checkedName(QStringLiteral("category"), args[1], kCategoryWidth),
                              checkedName(QStringLiteral("new name"), args[2], kCategoryWidth));
    throw UsageError(QStringLiteral("categories rename takes GROUP NEW or GROUP CATEGORY NEW"));
}

void moveCategory(CommandContext& context)
{
    if (context.positional().size() != 3)
        throw UsageError(QStringLiteral("categories move takes GROUP CATEGORY NEWGROUP"));
    const QString group = checkedName(QStringLiteral("group"), context.positional()[0], kGroupWidth);
    const QString category = checkedName(QStringLiteral("category"), context.positional()[1], kCategoryWidth);
    const QString newGroup = checkedName(QStringLiteral("new group"), context.positional()[2], kGroupWidth);
    CatalogueSession& db = context.catalogue();
    if (categoryRows(db, group, category) == 0)
        throw Failure(QStringLiteral("There is no category \"%1\" in the group \"%2\"").arg(category, group));
    // Unlike candidates promote, move does not create the target group; it must exist already.
    if (groupRows(db, newGroup) == 0)
        throw Failure(QStringLiteral("There is no group \"%1\"").arg(newGroup));
    // A category of the same name in the target group would merge the two, so the move is refused.
    if (categoryRows(db, newGroup, category) > 0)
        throw Failure(QStringLiteral("The group \"%1\" has a category \"%2\" already").arg(newGroup, category));
    const int sites = sitesIn(db, group, category);
    const Parameters names{{QStringLiteral("NewGroup"), newGroup}, {QStringLiteral("BigType"), group}, {QStringLiteral("Type"), category}};
    Transaction transaction(db);
    db.execute(QStringLiteral("update NetType set BigType=:NewGroup where BigType=:BigType and Type=:Type"), names);
    // Net names the category in NetType, the NetType table in Type; the shared Parameters feed
    // both updates.
    db.execute(QStringLiteral("update Net set BigType=:NewGroup where BigType=:BigType and NetType=:Type"), names);
    transaction.commit();
    context.print(QStringLiteral("moved the category \"%1\" from \"%2\" to \"%3\" with its %4 sites").arg(category, group, newGroup).arg(sites));
}

void orderGroup(CommandContext& context)
{
    const QString group = checkedName(QStringLiteral("group"), context.required(0, QStringLiteral("GROUP")), kGroupWidth);
    bool ok = false;
    // toInt accepts negative numbers such as -5 but rejects 2.5 or text, which leave ok false.
    const int order = context.required(1, QStringLiteral("N")).toInt(&ok);
    if (!ok)
        throw UsageError(QStringLiteral("N must be a whole number, not \"%1\"").arg(context.positional()[1]));
    CatalogueSession& db = context.catalogue();
    if (groupRows(db, group) == 0)
        throw Failure(QStringLiteral("There is no group \"%1\"").arg(group));
    Transaction transaction(db);
    // No uniqueness check: two groups may share an order, and listCategories then sorts them by
    // name.
    db.execute(QStringLiteral("update BigType set BCount=:BCount where BigType=:BigType"),
               {{QStringLiteral("BCount"), order}, {QStringLiteral("BigType"), group}});
    transaction.commit();
    context.print(QStringLiteral("the group \"%1\" now has the order %2").arg(group).arg(order));
}

} // namespace

std::vector<CommandSpec> categoriesCommands()
{
    // Four subcommands; only list takes no positional arguments.
    return {
        {{QStringLiteral("categories"), QStringLiteral("list")},
         QStringLiteral("Lists the groups and their categories with clicks and sites."), QString(), true, {}, listCategories},
        {{QStringLiteral("categories"), QStringLiteral("rename")},
         QStringLiteral("Renames a group (GROUP NEW) or a category (GROUP CATEGORY NEW), carrying its sites along."),
         QStringLiteral("GROUP [CATEGORY] NEW"), false, {}, renameCategories},
        {{QStringLiteral("categories"), QStringLiteral("move")},
         QStringLiteral("Moves a category with its sites to another group."), QStringLiteral("GROUP CATEGORY NEWGROUP"), false, {},
         moveCategory},
        {{QStringLiteral("categories"), QStringLiteral("order")},
         QStringLiteral("Sets a group's place in the library tree (BCount; the library lists the largest first, N may be negative)."), QStringLiteral("GROUP N"), false, {},
         orderGroup},
    };
}
