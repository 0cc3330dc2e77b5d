/*
 * Finds sites that machines' user lists mark with the kRecommend remark but that the Net table
 * lacks, and adds one of them on request. findCandidates groups UsersM rows by siteKey, drops keys
 * that Net already holds and tallies names, trades and address spellings per key. listCandidates
 * prints the most common of each, and promoteCandidate borrows the most common name when --name is
 * absent. promoteCandidate validates its input and checks the catalogue before writing, then
 * inserts any missing BigType and NetType rows and the Net row inside one Transaction.
 * candidatesCommands registers both commands and their options.
 */
#include "Commands.h"

#include "AddressRules.h"
#include "CatalogueSession.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>

using namespace AddressRules;

namespace {

const QString kRecommend = QStringLiteral("允许推荐");

// Tally of every recommending row that shares one site key. machines is a set, so a machine
// listing the site twice counts once, while names, trades and addresses count every row.
struct Candidate
{
    QString key;
    QSet<QString> machines;
    QMap<QString, int> names;
    QMap<QString, int> trades;
    QMap<QString, int> addresses;
    // Stays null until a row with a non-null Writetime is seen, so a candidate whose rows all lack
    // one keeps both dates null.
    QVariant firstSeen;
    QVariant lastSeen;
};

// Returns the key with the highest count; a tie keeps the first key in QMap order, the smallest,
// since only a strictly larger count replaces it. For {"a":2, "b":2, "c":1} the result is "a"; an
// empty map gives an empty string.
QString mostCommon(const QMap<QString, int>& counts)
{
    QString best;
    int bestCount = 0;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return best;
}

// Site keys of every Net address, so a candidate is matched against the catalogue by siteKey
// rather than by raw text.
QSet<QString> catalogueKeys(CatalogueSession& db)
{
    QSet<QString> keys;
    for (const QVariantList& r : db.select(QStringLiteral("select NetAddress from Net")))
        keys << siteKey(r[0].toString());
    return keys;
}

// The recommended sites of the machines' lists that the catalogue does not
// hold, one per site key, most machines first.
QList<Candidate> findCandidates(CatalogueSession& db)
{
    // Built once, before the loop, so each UsersM row costs one set lookup.
    const QSet<QString> known = catalogueKeys(db);
    QHash<QString, Candidate> byKey;
    const QList<QVariantList> rows = db.select(
        QStringLiteral("select UserID, UserNetName, UserNetRuL, Calling, Writetime from UsersM where Remark=:Remark"),
        {{QStringLiteral("Remark"), kRecommend}});
    for (const QVariantList& r : rows) {
        const QString address = r[2].toString().trimmed();
        // Rows without an address carry no site and are skipped before any tally.
        if (address.isEmpty())
            continue;
        const QString key = siteKey(address);
        if (known.contains(key))
            continue;
        // operator[] creates an empty Candidate on the key's first row; setting key again on later
        // rows changes nothing.
        Candidate& c = byKey[key];
        c.key = key;
        c.machines << r[0].toString().trimmed();
        ++c.names[r[1].toString().trimmed()];
        ++c.trades[r[3].toString().trimmed()];
        ++c.addresses[address];
        // Writetime widens the seen range only when present, and comparisons go through
        // toDateTime, so a row older than every earlier one moves firstSeen back.
        const QVariant seen = r[4];
        if (!seen.isNull()) {
            if (c.firstSeen.isNull() || seen.toDateTime() < c.firstSeen.toDateTime())
                c.firstSeen = seen;
            if (c.lastSeen.isNull() || seen.toDateTime() > c.lastSeen.toDateTime())
                c.lastSeen = seen;
        }
    }
    QList<Candidate> list = byKey.values();
    // QHash order is arbitrary, so the sort fixes it: more machines first, then key ascending.
    // Keys held by 3, 5 and 3 machines come out as the 5, then the two 3s by key.
    std::sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
        if (a.machines.size() != b.machines.size())
            return a.machines.size() > b.machines.size();
        return a.key < b.key;
    });
    return list;
}

void listCandidates(CommandContext& context)
{
    // Candidates held by fewer machines are dropped below; with --min-machines 5 a site on 4
    // machines is not printed.
    const int minimum = intOption(context.args(), QStringLiteral("min-machines"), 1, 1);
    QList<QVariantList> rows;
    for (const Candidate& c : findCandidates(context.catalogue())) {
        if (c.machines.size() < minimum)
            continue;
        // The printed address is the spelling most rows used among all the addresses that share
        // the key.
        rows << QVariantList{mostCommon(c.addresses), qlonglong(c.machines.size()), mostCommon(c.names), mostCommon(c.trades),
                             c.firstSeen, c.lastSeen};
    }
    context.printRows({QStringLiteral("address"), QStringLiteral("machines"), QStringLiteral("name"), QStringLiteral("trade"),
                       QStringLiteral("first_seen"), QStringLiteral("last_seen")},
                      rows);
}

// Shared check for the three options: an absent required option is a usage error, an absent
// optional one gives a null string, and a present value must pass nameProblem for the given width
// before it is returned trimmed.
QString checkedOption(CommandContext& context, const QString& option, int width, bool required)
{
    if (!context.args().isSet(option)) {
        if (required)
            throw UsageError(QStringLiteral("--%1 is needed").arg(option));
        return QString();
    }
    const QString problem = nameProblem(option, context.args().value(option), width);
    if (!problem.isEmpty())
        throw UsageError(problem);
    return context.args().value(option).trimmed();
}

void promoteCandidate(CommandContext& context)
{
    // The address is trimmed before addressProblem judges it, so surrounding spaces neither fail
    // the check nor reach the Net row.
    const QString address = context.required(0, QStringLiteral("ADDRESS")).trimmed();
    const QString problem = addressProblem(address);
    if (!problem.isEmpty())
        throw UsageError(problem);
    const QString group = checkedOption(context, QStringLiteral("group"), kGroupWidth, true);
    const QString category = checkedOption(context, QStringLiteral("category"), kCategoryWidth, true);
    QString name = checkedOption(context, QStringLiteral("name"), kNameWidth, false);

    CatalogueSession& db = context.catalogue();
    const QString key = siteKey(address);
    // Matching by key refuses an address whose spelling differs from a catalogue entry's but whose
    // siteKey is the same.
    if (catalogueKeys(db).contains(key))
        throw Failure(QStringLiteral("The catalogue holds %1 already").arg(address));
    if (name.isEmpty()) {
        // Without --name, the name comes from the candidate with the same key, which reruns the
        // full UsersM scan; an address no machine recommends, or whose most common name is blank,
        // leaves name empty and ends in the usage error.
        for (const Candidate& c : findCandidates(db))
            if (c.key == key)
                name = mostCommon(c.names);
        if (name.isEmpty())
            throw UsageError(QStringLiteral("No machine recommends %1: give its --name").arg(address));
    }
    // Both existence tests run before the transaction begins; their results decide which of the
    // inserts below run.
    const bool newGroup = db.scalar(QStringLiteral("select count(*) from BigType where BigType=:BigType"),
                                    {{QStringLiteral("BigType"), group}}).toInt() == 0;
    const bool newCategory = db.scalar(QStringLiteral("select count(*) from NetType where BigType=:BigType and Type=:Type"),
                                       {{QStringLiteral("BigType"), group}, {QStringLiteral("Type"), category}}).toInt() == 0;
    Transaction transaction(db);
    if (newGroup) {
        // A new group goes after the current largest BCount: with 7 there, it gets 8.
        const int order = db.scalar(QStringLiteral("select max(BCount) from BigType")).toInt() + 1;
        db.execute(QStringLiteral("insert into BigType(BigType, BCount) values(:BigType, :BCount)"),
                   {{QStringLiteral("BigType"), group}, {QStringLiteral("BCount"), order}});
    }
    // A new category starts with no clicks, N_Count 0.
    if (newCategory)
        db.execute(QStringLiteral("insert into NetType(BigType, Type, N_Count) values(:BigType, :Type, :N_Count)"),
                   {{QStringLiteral("BigType"), group}, {QStringLiteral("Type"), category}, {QStringLiteral("N_Count"), 0}});
    // The site starts with zero UserCount and SumCount.
    db.execute(QStringLiteral("insert into Net(NetName, NetAddress, BigType, NetType, UserCount, SumCount) "
                              "values(:NetName, :NetAddress, :BigType, :NetType, :UserCount, :SumCount)"),
               {{QStringLiteral("NetName"), name},
                {QStringLiteral("NetAddress"), address},
                {QStringLiteral("BigType"), group},
                {QStringLiteral("NetType"), category},
                {QStringLiteral("UserCount"), 0},
                {QStringLiteral("SumCount"), 0}});
    // The inserts are committed together here, only after all of them have run.
    transaction.commit();
    // The message flags a new category only; a new group is not mentioned.
    context.print(QStringLiteral("added \"%1\" %2 to %3 / %4%5")
                      .arg(name, address, group, category, newCategory ? QStringLiteral(" (new category)") : QString()));
}

} // namespace

std::vector<CommandSpec> candidatesCommands()
{
    // Two specs: the bare candidates command, which lists and takes no positional argument, and
    // candidates promote, which takes one ADDRESS.
    return {
        {{QStringLiteral("candidates")},
         QStringLiteral("Lists the sites users recommend (允许推荐) that the catalogue does not hold yet."), QString(), true,
         [](QCommandLineParser& p) {
             p.addOption({QStringLiteral("min-machines"), QStringLiteral("Only sites that at least N machines hold (default 1)."),
                          QStringLiteral("N")});
         },
         listCandidates},
        {{QStringLiteral("candidates"), QStringLiteral("promote")},
         QStringLiteral("Adds a recommended site to the catalogue, and its category when new."), QStringLiteral("ADDRESS"), false,
         [](QCommandLineParser& p) {
             p.addOption({QStringLiteral("group"), QStringLiteral("The group of the site."), QStringLiteral("G")});
             p.addOption({QStringLiteral("category"), QStringLiteral("The category of the site."), QStringLiteral("C")});
             p.addOption({QStringLiteral("name"), QStringLiteral("The site's name (default: the name most machines gave it)."),
                          QStringLiteral("N")});
         },
         promoteCandidate},
    };
}
