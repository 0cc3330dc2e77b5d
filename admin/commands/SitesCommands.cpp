/*
 * Registers sites export and sites import over the Net table. Import reads lines from a CSV or
 * JSON file, and makePlan compares them with Net in memory to decide additions, updates,
 * rejections and any new groups (BigType) or categories (NetType). importSites then prints the
 * rejections and either writes the plan in one transaction through writePlan or stops. Export
 * reads every Net row and writes it as CSV or JSON to a file or to standard output. Lines match
 * rows by exact trimmed address first, then by AddressRules::siteKey.
 */
#include "Commands.h"

#include "AddressRules.h"
#include "CatalogueSession.h"
#include "Progress.h"
#include "SiteFile.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QSaveFile>

#include <cstdio>

using namespace AddressRules;

namespace {

// Rows per insert statement: 4 values a row stays well below SQL Server's
// 2,100 parameters and its 1,000 rows of one VALUES list.
constexpr int kRowsPerInsert = 250;

// One Net row as read, untrimmed; the comparisons trim the name, group and category themselves.
struct NetRow
{
    qlonglong id;
    QString name;
    QString address;
    QString group;
    QString category;
};

// What an import would do, computed without writing anything; writePlan turns it into statements,
// and importSites turns it into the printed counts.
struct Plan
{
    QList<SiteFile::Line> additions;
    // One entry per matched Net row that differs, so a line matching two rows can give two
    // updates.
    QList<QPair<qlonglong, SiteFile::Line>> updates; // NetID, new values
    // updatedLines counts lines, not rows: a line with any changed row counts once here, and any
    // other accepted, matched line counts under unchanged.
    int updatedLines = 0;
    int unchanged = 0;
    QStringList rejected;                           // "line N: reason"
    // New groups and categories are inserted before the sites, so every added or updated site
    // refers to an existing group and category pair.
    QStringList newGroups;
    QList<QPair<QString, QString>> newCategories;
};

// Returns the first problem of a line, starting with any the file reader recorded. Otherwise it
// trims the fields in place, so the caller sees trimmed values, and checks name, address, group
// and category in that order. An empty result means the line is usable.
QString lineProblem(SiteFile::Line& line)
{
    if (!line.problem.isEmpty())
        return line.problem;
    line.name = line.name.trimmed();
    line.address = line.address.trimmed();
    line.group = line.group.trimmed();
    line.category = line.category.trimmed();
    for (const QString& problem : {nameProblem(QStringLiteral("name"), line.name, kNameWidth), addressProblem(line.address),
                                   nameProblem(QStringLiteral("group"), line.group, kGroupWidth),
                                   nameProblem(QStringLiteral("category"), line.category, kCategoryWidth)}) {
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

// Compares name, group and category only; the line was matched to the row by address or site key,
// and updates never change NetAddress.
bool sameContent(const NetRow& row, const SiteFile::Line& line)
{
    return row.name.trimmed() == line.name && row.group.trimmed() == line.group &&
           row.category.trimmed() == line.category;
}

bool sameContent(const SiteFile::Line& a, const SiteFile::Line& b)
{
    return a.name == b.name && a.group == b.group && a.category == b.category;
}

// Rows come in NetID order, which sets the order of the export and of the index lists in makePlan.
QList<NetRow> readNet(CatalogueSession& db)
{
    QList<NetRow> rows;
    for (const QVariantList& r : db.select(QStringLiteral("select NetID, NetName, NetAddress, BigType, NetType from Net order by NetID")))
        rows << NetRow{r[0].toLongLong(), r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString()};
    return rows;
}

// For each line, in file order: reject it if it has a problem, find the matching Net rows, reject
// it if it conflicts with an earlier line, note any new group or category, then plan an addition
// or updates.
Plan makePlan(CatalogueSession& db, QList<SiteFile::Line> lines)
{
    const QList<NetRow> net = readNet(db);
    // Two indexes: byAddress on the trimmed stored address and byKey on siteKey; one key may list
    // several rows when the catalogue already holds more than one address of a site.
    QHash<QString, QList<int>> byAddress;
    QHash<QString, QList<int>> byKey;
    for (int i = 0; i < net.size(); ++i) {
        byAddress[net[i].address.trimmed()] << i;
        byKey[siteKey(net[i].address)] << i;
    }
    QSet<QString> groups;
    // The existing groups and (group, category) pairs are trimmed, so a file value matches a
    // stored one padded with spaces.
    for (const QVariantList& r : db.select(QStringLiteral("select distinct BigType from BigType")))
        groups << r[0].toString().trimmed();
    QSet<QPair<QString, QString>> categories;
    for (const QVariantList& r : db.select(QStringLiteral("select distinct BigType, Type from NetType")))
        categories << qMakePair(r[0].toString().trimmed(), r[1].toString().trimmed());

    Plan plan;
    QHash<QString, const SiteFile::Line*> newKeys;   // key of a site to add -> its line
    QHash<qlonglong, const SiteFile::Line*> claimed; // NetID -> the line that matched it
    for (SiteFile::Line& line : lines) {
        const QString problem = lineProblem(line);
        if (!problem.isEmpty()) {
            plan.rejected << QStringLiteral("line %1: %2").arg(line.number).arg(problem);
            continue;
        }
        const QString key = siteKey(line.address);
        // An exact address match wins; only when no row has this exact address does the site key
        // decide which rows match.
        const QList<int> matches = byAddress.contains(line.address) ? byAddress.value(line.address) : byKey.value(key);
        QString conflict;
        if (matches.isEmpty()) {
            // A site not yet in Net conflicts with any earlier line that adds the same key,
            // whatever its values, so one file cannot add one site twice.
            if (const SiteFile::Line* earlier = newKeys.value(key))
                conflict = QStringLiteral("the same site as line %1").arg(earlier->number);
        } else {
            // A matched row already claimed by an earlier line is a conflict only when the values
            // differ; an identical repeated line passes, claims nothing new below and counts as
            // unchanged.
            for (int i : matches) {
                const SiteFile::Line* earlier = claimed.value(net[i].id);
                if (earlier && !sameContent(*earlier, line))
                    conflict = QStringLiteral("the same site as line %1, with other values").arg(earlier->number);
            }
        }
        if (!conflict.isEmpty()) {
            plan.rejected << QStringLiteral("line %1: %2").arg(line.number).arg(conflict);
            continue;
        }
        // A new group or category is recorded once, at the first accepted line that uses it; the
        // sets are updated so that later lines do not add it again.
        if (!groups.contains(line.group)) {
            groups << line.group;
            plan.newGroups << line.group;
        }
        if (!categories.contains(qMakePair(line.group, line.category))) {
            categories << qMakePair(line.group, line.category);
            plan.newCategories << qMakePair(line.group, line.category);
        }
        if (matches.isEmpty()) {
            // Remembering the key lets a later line for the same new site be rejected as a
            // duplicate.
            newKeys.insert(key, &line);
            plan.additions << line;
            continue;
        }
        bool changed = false;
        // Every unclaimed matching row is claimed by this line, so when several Net rows share the
        // key, all of them get the line's values.
        for (int i : matches) {
            if (claimed.contains(net[i].id))
                continue;
            claimed.insert(net[i].id, &line);
            if (!sameContent(net[i], line)) {
                plan.updates << qMakePair(net[i].id, line);
                changed = true;
            }
        }
        changed ? ++plan.updatedLines : ++plan.unchanged;
    }
    // The lines pointed to live in `lines`, which ends here; nothing keeps them.
    return plan;
}

// Writes everything in one transaction: sites are inserted in batches of kRowsPerInsert rows, then
// each update runs as its own statement.
void writePlan(CatalogueSession& db, const Plan& plan)
{
    Progress progress(QStringLiteral("Importing"), plan.additions.size() + plan.updates.size());
    Transaction transaction(db);
    // New groups are numbered after the current highest BCount: with a maximum of 7 they get 8, 9,
    // and so on; an empty table gives null, which reads as 0, so numbering starts at 1.
    int order = db.scalar(QStringLiteral("select max(BCount) from BigType")).toInt();
    for (const QString& group : plan.newGroups)
        db.execute(QStringLiteral("insert into BigType(BigType, BCount) values(:BigType, :BCount)"),
                   {{QStringLiteral("BigType"), group}, {QStringLiteral("BCount"), ++order}});
    for (const auto& [group, category] : plan.newCategories)
        db.execute(QStringLiteral("insert into NetType(BigType, Type, N_Count) values(:BigType, :Type, :N_Count)"),
                   {{QStringLiteral("BigType"), group}, {QStringLiteral("Type"), category}, {QStringLiteral("N_Count"), 0}});
    // New sites go in by statements of up to kRowsPerInsert rows each.
    const QString rowMarkers = QStringLiteral("(?, ?, ?, ?, 0, 0)");
    // Builds a VALUES list with one group of four placeholders per row; UserCount and SumCount are
    // written as 0 for every new site.
    auto insertStatement = [&](int rows) {
        QStringList markers;
        for (int i = 0; i < rows; ++i)
            markers << rowMarkers;
        return QStringLiteral("insert into Net(NetName, NetAddress, BigType, NetType, UserCount, SumCount) values ") +
               markers.join(QStringLiteral(", "));
    };
    const int batch = kRowsPerInsert;
    for (qsizetype start = 0; start < plan.additions.size(); start += batch) {
        // The last batch may be shorter: 600 additions give batches of 250, 250 and 100.
        const int rows = int(qMin<qsizetype>(batch, plan.additions.size() - start));
        QVariantList values;
        values.reserve(rows * 4);
        for (qsizetype i = start; i < start + rows; ++i) {
            const SiteFile::Line& line = plan.additions[i];
            values << line.name << line.address << line.group << line.category;
        }
        // values holds exactly four entries per row, in placeholder order, matching the statement
        // built for that row count.
        db.executePositional(insertStatement(rows), values);
        progress.advance(rows);
    }
    for (const auto& [id, line] : plan.updates) {
        db.execute(QStringLiteral("update Net set NetName=:NetName, BigType=:BigType, NetType=:NetType where NetID=:NetID"),
                   {{QStringLiteral("NetName"), line.name},
                    {QStringLiteral("BigType"), line.group},
                    {QStringLiteral("NetType"), line.category},
                    {QStringLiteral("NetID"), id}});
        progress.advance();
    }
    transaction.commit();
}

// Reads and plans first and prints every rejection. It writes only when this is not a dry run and
// either nothing was rejected or --skip-bad is set. With rejections and no --skip-bad, it prints
// the would-be counts and fails with nothing written.
void importSites(CommandContext& context)
{
    const QString fileName = context.required(0, QStringLiteral("FILE"));
    const bool dryRun = context.args().isSet(QStringLiteral("dry-run"));
    const bool skipBad = context.args().isSet(QStringLiteral("skip-bad"));
    const QList<SiteFile::Line> lines = SiteFile::read(fileName, context.args().value(QStringLiteral("encoding")));
    CatalogueSession& db = context.catalogue();
    const Plan plan = makePlan(db, lines);

    for (const QString& rejected : plan.rejected)
        context.print(QStringLiteral("rejected %1").arg(rejected));
    const bool writes = !dryRun && (plan.rejected.isEmpty() || skipBad);
    // The counts say what was written; before anything is, what would be.
    const QString counts = QStringLiteral("%1 %2, %3 %4, unchanged %5, rejected %6")
                               .arg(writes ? QStringLiteral("added") : QStringLiteral("would add"))
                               .arg(plan.additions.size())
                               .arg(writes ? QStringLiteral("updated") : QStringLiteral("would update"))
                               .arg(plan.updatedLines)
                               .arg(plan.unchanged)
                               .arg(plan.rejected.size());
    if (!writes) {
        context.print(counts);
        if (!dryRun)
            throw Failure(QStringLiteral("Nothing written: %1 line(s) rejected (--skip-bad imports the others)")
                              .arg(plan.rejected.size()));
        context.print(QStringLiteral("dry run: nothing written"));
        return;
    }
    writePlan(db, plan);
    context.print(counts);
    if (!plan.newGroups.isEmpty() || !plan.newCategories.isEmpty())
        context.print(QStringLiteral("new groups %1, new categories %2").arg(plan.newGroups.size()).arg(plan.newCategories.size()));
}

// The target is the first positional argument, which is empty when none was given. The kind
// follows the file name through kindOfName unless --format overrides it, and with no file the
// content goes to standard output.
void exportSites(CommandContext& context)
{
    const QString fileName = context.positional().value(0);
    SiteFile::Kind kind = SiteFile::kindOfName(fileName);
    if (context.args().isSet(QStringLiteral("format"))) {
        const QString format = context.args().value(QStringLiteral("format"));
        if (format != QLatin1String("csv") && format != QLatin1String("json"))
            throw UsageError(QStringLiteral("--format takes csv or json, not \"%1\"").arg(format));
        kind = format == QLatin1String("json") ? SiteFile::Kind::Json : SiteFile::Kind::Csv;
    }
    QList<SiteFile::Line> lines;
    // Line number 0 and an empty problem: exported lines carry only the four catalogue fields.
    for (const NetRow& row : readNet(context.catalogue()))
        lines << SiteFile::Line{0, row.name, row.address, row.group, row.category, QString()};
    const QByteArray content = SiteFile::write(lines, kind);
    if (fileName.isEmpty()) {
        // The raw bytes go to standard output unchanged and are flushed before returning; the
        // "exported" note is printed only for a file, and to standard error.
        std::fwrite(content.constData(), 1, size_t(content.size()), stdout);
        std::fflush(stdout);
        return;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
    // short write leaves any existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw Failure(QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
    std::fprintf(stderr, "%s\n", qPrintable(QStringLiteral("exported %1 sites to %2").arg(lines.size()).arg(fileName)));
}

} // namespace

// import takes FILE as a required positional argument, while export takes an optional [FILE];
// import's options are dry-run, skip-bad and encoding.
std::vector<CommandSpec> sitesCommands()
{
    return {
        {{QStringLiteral("sites"), QStringLiteral("export")},
         QStringLiteral("Writes every catalogue site as CSV (NetName,NetAddress,BigType,NetType) or JSON."),
         QStringLiteral("[FILE]"),
         false,
         [](QCommandLineParser& p) {
             p.addOption({QStringLiteral("format"), QStringLiteral("csv or json; without it, json for a FILE ending in .json, else csv."),
                          QStringLiteral("csv|json")});
         },
         exportSites},
        {{QStringLiteral("sites"), QStringLiteral("import")},
         QStringLiteral("Adds and updates catalogue sites from a CSV or JSON file, in one transaction."),
         QStringLiteral("FILE"),
         false,
         [](QCommandLineParser& p) {
             p.addOption({QStringLiteral("dry-run"), QStringLiteral("Reports what would change and writes nothing.")});
             p.addOption({QStringLiteral("skip-bad"), QStringLiteral("Imports the good lines even when others are rejected.")});
             p.addOption({QStringLiteral("encoding"),
                          QStringLiteral("The file's text encoding: utf-8 (default) or gb18030, which also reads GBK."),
                          QStringLiteral("E")});
         },
         importSites},
    };
}
