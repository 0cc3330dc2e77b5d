/*
 * Registers release show and release set over the Edition table, which holds the version notice.
 * show prints the first row's current version, newest version and download address. set reads that
 * row, replaces each value with the one given by its option, validates the values, and then swaps
 * the table's content for one row inside a transaction. A value that is not given keeps its stored
 * one, so setting only --newest leaves the current version and the download address unchanged.
 */
#include "Commands.h"

#include "AddressRules.h"
#include "CatalogueSession.h"

#include <cmath>

namespace {

// The upper bound for version options: a value such as 100001 is rejected as a usage error.
constexpr double kLargestVersion = 100000;

void showRelease(CommandContext& context)
{
    context.printRows({QStringLiteral("current"), QStringLiteral("newest"), QStringLiteral("download")},
                      context.catalogue().select(QStringLiteral("select Top 1 Edition, MaxEdition, Down from Edition")));
}

// Returns the option's number when it is given and the stored value otherwise; with neither, it is
// a usage error. A given value must parse fully as a double from 0 to kLargestVersion: "1.2" gives
// 1.2, while "-1" or "abc" is rejected.
double versionOption(CommandContext& context, const QString& name, const QVariant& current)
{
    if (!context.args().isSet(name)) {
        if (current.isNull())
            throw UsageError(QStringLiteral("--%1 is needed: the catalogue has no version yet").arg(name));
        return current.toDouble();
    }
    bool ok = false;
    const double value = context.args().value(name).trimmed().toDouble(&ok);
    // A version is a plain, finite number: no nan, inf or 1e308.
    if (!ok || !std::isfinite(value) || value < 0 || value > kLargestVersion)
        throw UsageError(QStringLiteral("--%1 takes a version number such as 1.2, not \"%2\"").arg(name, context.args().value(name)));
    return value;
}

void setRelease(CommandContext& context)
{
    CatalogueSession& db = context.catalogue();
    const QList<QVariantList> rows = db.select(QStringLiteral("select Top 1 Edition, MaxEdition, Down from Edition"));
    // An empty table yields three null values, so both version options become required and the
    // download address starts empty.
    const QVariantList current = rows.isEmpty() ? QVariantList{QVariant(), QVariant(), QVariant()} : rows.first();
    const double edition = versionOption(context, QStringLiteral("current"), current[0]);
    const double newest = versionOption(context, QStringLiteral("newest"), current[1]);
    QString download = context.args().isSet(QStringLiteral("download")) ? context.args().value(QStringLiteral("download")).trimmed()
                                                                        : current[2].toString();
    // An empty download address is allowed and stored as it is; only a non-empty one goes through
    // addressProblem.
    if (!download.isEmpty()) {
        const QString problem = AddressRules::addressProblem(download);
        if (!problem.isEmpty())
            throw UsageError(QStringLiteral("--download: %1").arg(problem));
    }
    // The About window reads the first row only: the table keeps exactly one.
    Transaction transaction(db);
    // Deleting every row before the insert leaves exactly one row, even when the table held
    // several.
    db.execute(QStringLiteral("delete from Edition"));
    db.execute(QStringLiteral("insert into Edition(Edition, MaxEdition, Down) values(:Edition, :MaxEdition, :Down)"),
               {{QStringLiteral("Edition"), edition}, {QStringLiteral("MaxEdition"), newest}, {QStringLiteral("Down"), download}});
    transaction.commit();
    context.print(QStringLiteral("release: current %1, newest %2, download %3").arg(edition).arg(newest).arg(download));
}

} // namespace

std::vector<CommandSpec> releaseCommands()
{
    return {
        {{QStringLiteral("release"), QStringLiteral("show")}, QStringLiteral("Shows the version notice of the About window."),
         QString(), true, {}, showRelease},
        {{QStringLiteral("release"), QStringLiteral("set")},
         QStringLiteral("Sets the version notice: the one Edition row the About window reads."), QString(), false,
         [](QCommandLineParser& p) {
             p.addOption({QStringLiteral("current"), QStringLiteral("The current version number."), QStringLiteral("X")});
             p.addOption({QStringLiteral("newest"), QStringLiteral("The newest version number."), QStringLiteral("Y")});
             p.addOption({QStringLiteral("download"), QStringLiteral("The download address of the newest version."), QStringLiteral("URL")});
         },
         setRelease},
    };
}
