/*
 * Gathers usage figures from the catalogue database and prints them in the format the context asks
 * for. showStats reads --days and --top, runs count queries over LoadInfo, UsersM and LeaveWord,
 * and builds three ranked lists from Net and NetType. It hands the named figures and the lists to
 * printStats, which picks a JSON, CSV or plain table layout. medianAndMax works from a per-size
 * histogram, so the list sizes are summarised without fetching one row per machine.
 */
#include "Commands.h"

#include "CatalogueSession.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

// The Remark value of a suggestion that has not been answered; only rows with exactly this text
// are counted as waiting.
const QString kWaiting = QStringLiteral("等待回复");

// One named scalar of the output: the name becomes a JSON key or a row label, and the value keeps
// its variant type, so JSON gets numbers rather than text.
struct Figure
{
    QString name;
    QVariant value;
};

// A named ranked table. printStats pairs each row's values with columns by position, so every row
// needs at least columns.size() values.
struct TopList
{
    QString name;
    QStringList columns;
    QList<QVariantList> rows;
};

// The median and the largest of the machines' list sizes, from the server's
// count of machines per list size.
QPair<double, qlonglong> medianAndMax(const QList<QVariantList>& histogram)
{
    // Histogram rows are (size, machines with that size), ordered by size ascending; sizeAt and
    // the use of last() as the maximum both rely on that order.
    qlonglong machines = 0;
    for (const QVariantList& r : histogram)
        machines += r[1].toLongLong();
    // An empty histogram gives (0, 0), which also keeps last() from being called on an empty list.
    if (machines == 0)
        return {0.0, 0};
    // Returns the size at a 0-based position in the sorted sizes of all machines, by walking the
    // cumulative counts. For {(1,3),(4,2)}, positions 0 to 2 give 1 and positions 3 and 4 give 4.
    auto sizeAt = [&](qlonglong position) {
        qlonglong seen = 0;
        for (const QVariantList& r : histogram) {
            seen += r[1].toLongLong();
            if (position < seen)
                return r[0].toLongLong();
        }
        return histogram.last()[0].toLongLong();
    };
    // An odd count takes the middle position, and an even count averages the two middle ones. For
    // {(1,3),(4,2)}, the 5 machines give position 2, so the median is 1; for {(1,2),(4,2)},
    // positions 1 and 2 give (1+4)/2 = 2.5.
    const double median = machines % 2 ? double(sizeAt(machines / 2))
                                       : (sizeAt(machines / 2 - 1) + sizeAt(machines / 2)) / 2.0;
    return {median, histogram.last()[0].toLongLong()};
}

void printStats(CommandContext& context, const QList<Figure>& figures, const QList<TopList>& lists)
{
    // JSON puts the figures as top-level keys and each list as an array of objects keyed by its
    // column names; a list whose name equals a figure's name replaces that figure, since insert
    // overwrites.
    if (context.format() == Format::Json) {
        QJsonObject object;
        for (const Figure& f : figures)
            object.insert(f.name, QJsonValue::fromVariant(f.value));
        for (const TopList& list : lists) {
            QJsonArray rows;
            for (const QVariantList& r : list.rows) {
                QJsonObject row;
                for (int i = 0; i < list.columns.size(); ++i)
                    row.insert(list.columns[i], QJsonValue::fromVariant(r[i]));
                rows.append(row);
            }
            object.insert(list.name, rows);
        }
        const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
        // Written straight to stdout rather than through context.print, and flushed at once.
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fflush(stdout);
        return;
    }
    QList<QVariantList> rows;
    // The first three values of each list row go under name, detail and value, so the list's own
    // column names are lost; r.value yields an empty variant when a row is shorter than that.
    if (context.format() == Format::Csv) {
        // One CSV document: each row says which list it belongs to.
        for (const Figure& f : figures)
            rows << QVariantList{QStringLiteral("figures"), f.name, QString(), f.value};
        for (const TopList& list : lists)
            for (const QVariantList& r : list.rows)
                rows << QVariantList{list.name, r.value(0), r.value(1), r.value(2)};
        context.printRows({QStringLiteral("list"), QStringLiteral("name"), QStringLiteral("detail"), QStringLiteral("value")}, rows);
        return;
    }
    // The plain layout prints the figures as one table, then each list after a blank line and its
    // name.
    for (const Figure& f : figures)
        rows << QVariantList{f.name, f.value};
    context.printRows({QStringLiteral("figure"), QStringLiteral("value")}, rows);
    for (const TopList& list : lists) {
        context.print(QString());
        context.print(list.name);
        context.printRows(list.columns, list.rows);
    }
}

void showStats(CommandContext& context)
{
    // The defaults are 30 days and the top 10.
    const int days = intOption(context.args(), QStringLiteral("days"), 30, 1);
    const int top = intOption(context.args(), QStringLiteral("top"), 10, 1);
    CatalogueSession& db = context.catalogue();
    const QDateTime now = QDateTime::currentDateTime();
    // Every window counts back from the same captured instant, so the 1, 7 and 30 day figures are
    // consistent with each other.
    auto since = [&](int d) { return now.addDays(-d); };

    // An installation is a machine: LoadInfo holds a start-up record for
    // each start, several of one machine among them. Each count of recent
    // starts reads only its part of the LoadTime index.
    auto startedSince = [&](int d) {
        // Counts distinct machines (UseID) with a start in the window, not the number of starts.
        return db.scalar(QStringLiteral("select count(distinct UseID) from LoadInfo where LoadTime>=:Since"),
                         {{QStringLiteral("Since"), since(d)}})
            .toLongLong();
    };
    // An aggregate without group by returns exactly one row, so first() always has a row to
    // return.
    const QVariantList records = db.select(QStringLiteral("select count(distinct UseID), count(*) from LoadInfo")).first();
    const QVariantList lists = db.select(QStringLiteral("select count(*), count(distinct UserID) from UsersM")).first();
    // The inner query counts the sites of each UserID, and the outer query turns those counts into
    // the ordered histogram that medianAndMax expects.
    const auto [median, largest] = medianAndMax(
        db.select(QStringLiteral("select Sites, count(*) from (select count(*) as Sites from UsersM group by UserID) PerMachine "
                                 "group by Sites order by Sites")));
    const qlonglong waiting =
        db.scalar(QStringLiteral("select count(*) from LeaveWord where Remark=:Remark"), {{QStringLiteral("Remark"), kWaiting}}).toLongLong();

    // The order here is the order of the output.
    QList<Figure> figures{
        {QStringLiteral("installations"), records[0].toLongLong()},
        {QStringLiteral("start_up_records"), records[1].toLongLong()},
        {QStringLiteral("started_1_day"), startedSince(1)},
        {QStringLiteral("started_7_days"), startedSince(7)},
        {QStringLiteral("started_30_days"), startedSince(30)},
        {QStringLiteral("sites_in_lists"), lists[0].toLongLong()},
        {QStringLiteral("machines_with_lists"), lists[1].toLongLong()},
        {QStringLiteral("sites_per_machine_median"), median},
        {QStringLiteral("sites_per_machine_max"), largest},
        {QStringLiteral("suggestions_waiting"), waiting},
    };
    // A window not already covered gets its own figure at index 5, right after started_30_days;
    // for example, --days 14 adds started_14_days before sites_in_lists, while the default of 30
    // adds nothing.
    if (days != 1 && days != 7 && days != 30)
        figures.insert(5, {QStringLiteral("started_%1_days").arg(days), startedSince(days)});
    // The ties are broken by NetID, or by BigType then Type, so equal counts always list in the
    // same order; top is an int, so only a number is put into the statement.
    const QList<TopList> tops{
        {QStringLiteral("top_sites_by_users"),
         {QStringLiteral("name"), QStringLiteral("address"), QStringLiteral("users")},
         db.select(QStringLiteral("select Top %1 NetName, NetAddress, UserCount from Net order by UserCount desc, NetID").arg(top))},
        {QStringLiteral("top_sites_by_visits"),
         {QStringLiteral("name"), QStringLiteral("address"), QStringLiteral("visits")},
         db.select(QStringLiteral("select Top %1 NetName, NetAddress, SumCount from Net order by SumCount desc, NetID").arg(top))},
        {QStringLiteral("top_categories_by_clicks"),
         {QStringLiteral("group"), QStringLiteral("category"), QStringLiteral("clicks")},
         db.select(QStringLiteral("select Top %1 BigType, Type, N_Count from NetType order by N_Count desc, BigType, Type").arg(top))},
    };
    printStats(context, figures, tops);
}

} // namespace

// Registers the single command stats, with the --days and --top options that showStats reads.
std::vector<CommandSpec> statsCommands()
{
    return {
        {{QStringLiteral("stats")},
         QStringLiteral("Shows how the catalogue is used: installations, start-ups, lists, top sites and categories."),
         QString(), true,
         [](QCommandLineParser& p) {
             p.addOption({QStringLiteral("days"), QStringLiteral("Also counts the installations (machines) started in the last N days (default 30)."),
                          QStringLiteral("N")});
             p.addOption({QStringLiteral("top"), QStringLiteral("How many sites and categories the top lists hold (default 10)."),
                          QStringLiteral("N")});
         },
         showStats},
    };
}
