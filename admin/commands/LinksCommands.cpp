/*
 * Registers the links commands: check probes catalogue addresses over HTTP(S) and records one
 * LinkCheck row per result, while dead, moved and apply-moves read the latest LinkCheck row of
 * each site. A check runs inside a local Qt event loop, where the LinkChecker emits one result per
 * target, the handler buffers the rows and writes them in batches, and an interrupt stops the
 * checker and ends the loop. Failures counts a site's consecutive failed runs and is carried
 * forward from its previous latest check, which is what dead compares with its threshold.
 * apply-moves plans rewrites from movedSites and writes only after confirmation.
 */
#include "Commands.h"

#include "AddressRules.h"
#include "CatalogueSession.h"
#include "InterruptSignal.h"
#include "LinkChecker.h"
#include "Progress.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>

namespace {

// The threshold of consecutive failed runs shared by check, which counts sites that have just
// reached it, and dead, which lists them; --dead-after overrides it in both.
constexpr int kDefaultDeadAfter = 3;
// For example, 200 rows of 8 values is 1,600 parameters; 262 rows (2,096) is the most that stays
// within 2,100.
constexpr int kCommitEvery = 200; // 8 values a row: 1,600 parameters, within SQL Server's 2,100

// Builds the target list from Net, narrowed by --group (BigType) and --category (NetType) when
// given; the 1=1 clause lets each filter be appended with " and ..." whichever are set. An address
// that is empty, does not parse, has no host or uses a scheme other than http or https is counted
// in *skipped and not checked.
QList<LinkChecker::Target> targetsToCheck(CommandContext& context, int* skipped)
{
    QString statement = QStringLiteral("select NetID, NetAddress from Net where 1=1");
    Parameters parameters;
    if (context.args().isSet(QStringLiteral("group"))) {
        statement += QStringLiteral(" and BigType=:BigType");
        parameters << qMakePair(QStringLiteral("BigType"), QVariant(context.args().value(QStringLiteral("group")).trimmed()));
    }
    if (context.args().isSet(QStringLiteral("category"))) {
        statement += QStringLiteral(" and NetType=:NetType");
        parameters << qMakePair(QStringLiteral("NetType"), QVariant(context.args().value(QStringLiteral("category")).trimmed()));
    }
    statement += QStringLiteral(" order by NetID");
    QList<LinkChecker::Target> targets;
    *skipped = 0;
    for (const QVariantList& r : context.catalogue().select(statement, parameters)) {
        const QString address = r[1].toString().trimmed();
        const QUrl url = LinkChecker::urlOf(address);
        if (address.isEmpty() || !url.isValid() || url.host().isEmpty() ||
            (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
            ++*skipped;
            continue;
        }
        targets << LinkChecker::Target{r[0].toLongLong(), address, url};
    }
    return targets;
}

// The consecutive failures of each site before this run: those of its latest check.
QHash<qlonglong, int> previousFailures(CatalogueSession& db)
{
    QHash<qlonglong, int> failures;
    // The correlated subquery keeps, for each NetID, the row with the highest LinkCheckID as its
    // latest check; a site never checked has no entry and reads as 0 through QHash::value's
    // default.
    for (const QVariantList& r : db.select(QStringLiteral(
             "select c.NetID, c.Failures from LinkCheck c where c.LinkCheckID="
             "(select max(LinkCheckID) from LinkCheck l where l.NetID=c.NetID)")))
        failures.insert(r[0].toLongLong(), r[1].toInt());
    return failures;
}

QString clipped(const QString& text)
{
    // Text written to LinkCheck is cut to AddressRules::kAddressWidth characters, so a long error
    // message or redirect target is held to the same width as an address.
    return text.left(AddressRules::kAddressWidth);
}

void checkLinks(CommandContext& context)
{
    LinkChecker::Options options;
    // The third argument of each option matches the default stated in its help text; --timeout is
    // given in seconds, so 10 becomes 10,000 ms for the checker.
    options.jobs = intOption(context.args(), QStringLiteral("jobs"), 8, 1);
    options.perHost = intOption(context.args(), QStringLiteral("per-host"), 2, 1);
    options.timeoutMs = intOption(context.args(), QStringLiteral("timeout"), 10, 1) * 1000;
    const int deadAfter = intOption(context.args(), QStringLiteral("dead-after"), kDefaultDeadAfter, 1);

    CatalogueSession& db = context.catalogue();
    // Checked before any target is read or probed, since every row this run inserts writes the
    // Failures column.
    db.requireColumn(QStringLiteral("LinkCheck"), QStringLiteral("Failures"));
    int skipped = 0;
    const QList<LinkChecker::Target> targets = targetsToCheck(context, &skipped);
    // Read once before the run and updated in place as results arrive: a site with a previous
    // count of 2 that fails again gets 3, and any successful check resets it to 0.
    QHash<qlonglong, int> failures = previousFailures(db);
    // One timestamp marks every row of this run as belonging to the same run; each row's own
    // CheckTime comes from its result.
    const QDateTime runTime = QDateTime::currentDateTime();

    LinkChecker checker(targets, options);
    InterruptSignal interrupt;
    Progress progress(QStringLiteral("Checking"), targets.size());
    // The checker's and the interrupt's signals are handled on this local loop; exec() returns
    // when the checker emits finished or an interrupt quits the loop.
    QEventLoop loop;
    int done = 0, failed = 0, moved = 0, redirected = 0, newlyDead = 0;
    bool interrupted = false;
    // Results are written kCommitEvery at a time, each batch one statement
    // and one transaction, so that the checks never wait long for the server.
    QVariantList pending;
    // The number of results whose single-row insert was refused; it is reported, and it makes the
    // command fail at the end.
    int unrecorded = 0;
    // Builds one multi-row insert with one placeholder group per 8 values, so values must hold
    // whole rows in the insert's column order: NetID, RunTime, CheckTime, Address, Status, Error,
    // MovedTo, Failures.
    auto insertRows = [&](const QVariantList& values) {
        QStringList markers;
        for (qsizetype i = 0; i < values.size() / 8; ++i)
            markers << QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?)");
        db.executePositional(QStringLiteral("insert into LinkCheck(NetID, RunTime, CheckTime, Address, Status, Error, MovedTo, Failures) values ") +
                                 markers.join(QStringLiteral(", ")),
                             values);
    };
    // Writes the buffered rows. It is called whenever the buffer reaches kCommitEvery rows and
    // once more after the loop, so the last partial batch is kept; an empty buffer returns without
    // a statement.
    auto flush = [&] {
        if (pending.isEmpty())
            return;
        // The whole batch is one insert in one transaction; if that insert throws, the transaction
        // object goes out of scope without a commit before the row-by-row fallback runs.
        try {
            Transaction transaction(db);
            insertRows(pending);
            transaction.commit();
        } catch (const Failure&) {
            // One result the server refuses must not cost the others: each
            // is written on its own, and those refused are named.
            for (qsizetype start = 0; start < pending.size(); start += 8) {
                // mid(start, 8) takes exactly one row's values; row[3] is that row's address,
                // which names the refused check in the message.
                const QVariantList row = pending.mid(start, 8);
                try {
                    insertRows(row);
                } catch (const Failure& failure) {
                    ++unrecorded;
                    context.message(QStringLiteral("not recorded: the check of %1: %2").arg(row[3].toString(), failure.text()));
                }
            }
        }
        // The buffer is cleared on both paths, so a refused row is not tried again with the next
        // batch.
        pending.clear();
    };
    // For each result, the handler derives the new consecutive-failure count, buffers the row,
    // updates the tallies and flushes when a batch is full. A status of 0 is stored as a null Int,
    // so the row records NULL rather than 0.
    QObject::connect(&checker, &LinkChecker::checked, &loop, [&](const LinkChecker::Result& result) {
        const int before = failures.value(result.id);
        const int now = result.failed() ? before + 1 : 0;
        failures.insert(result.id, now);
        pending << result.id << runTime << result.time << clipped(result.address)
                << (result.status ? QVariant(result.status) : QVariant(QMetaType(QMetaType::Int))) << clipped(result.error)
                << clipped(result.movedTo) << now;
        ++done;
        failed += result.failed() ? 1 : 0;
        moved += result.movedTo.isEmpty() ? 0 : 1;
        redirected += result.redirects.isEmpty() ? 0 : 1;
        // A site counts as newly dead only on the run where its count reaches exactly deadAfter:
        // with 3, runs ending at counts 1 and 2 do not count it, the run ending at 3 does, and the
        // next failed run (count 4) does not count it again.
        newlyDead += now == deadAfter ? 1 : 0;
        // pending.size() / 8 is the number of buffered rows, so a flush happens at 200 rows, or
        // 1,600 parameters.
        if (pending.size() / 8 >= kCommitEvery)
            flush();
        progress.advance();
    });
    QObject::connect(&checker, &LinkChecker::finished, &loop, &QEventLoop::quit);
    // An interrupt stops the checker and leaves the loop without waiting for finished; the results
    // already buffered are still written by the flush below.
    QObject::connect(&interrupt, &InterruptSignal::interrupted, &loop, [&] {
        interrupted = true;
        checker.stop();
        loop.quit();
    });
    checker.start();
    loop.exec();
    // Writes whatever is left in pending, after a normal finish or an interrupt alike.
    flush();

    context.print(QStringLiteral("checked %1 of %2 addresses (%3 not http): %4 failed, %5 redirected, %6 moved permanently, "
                                 "%7 newly dead after %8 failed runs")
                      .arg(done)
                      .arg(targets.size())
                      .arg(skipped)
                      .arg(failed)
                      .arg(redirected)
                      .arg(moved)
                      .arg(newlyDead)
                      .arg(deadAfter));
    // The summary is printed before either failure is thrown, so it still shows; the kept count
    // leaves out the rows the server refused.
    if (interrupted)
        throw Failure(QStringLiteral("Interrupted: the %1 results so far are kept").arg(done - unrecorded));
    if (unrecorded > 0)
        throw Failure(QStringLiteral("%1 of %2 results could not be recorded; the others are kept").arg(unrecorded).arg(done));
}

// Lists the sites whose latest check has Failures at or above --dead-after: a site with 5
// consecutive failures appears under K=3, and it drops out once a check succeeds and resets its
// count to 0.
void listDead(CommandContext& context)
{
    const int deadAfter = intOption(context.args(), QStringLiteral("dead-after"), kDefaultDeadAfter, 1);
    CatalogueSession& db = context.catalogue();
    db.requireColumn(QStringLiteral("LinkCheck"), QStringLiteral("Failures"));
    context.printRows({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("address"), QStringLiteral("status"),
                       QStringLiteral("error"), QStringLiteral("failed_runs"), QStringLiteral("checked")},
                      db.select(QStringLiteral("select n.NetID, n.NetName, n.NetAddress, c.Status, c.Error, c.Failures, c.CheckTime "
                                               "from LinkCheck c join Net n on n.NetID=c.NetID "
                                               "where c.LinkCheckID=(select max(LinkCheckID) from LinkCheck l where l.NetID=c.NetID) "
                                               "and c.Failures>=:Failures order by n.NetID"),
                                {{QStringLiteral("Failures"), deadAfter}}));
}

// The latest check of each site that ended in a permanent redirect, while
// the site still has the address that was checked.
QList<QVariantList> movedSites(CatalogueSession& db)
{
    // A site qualifies only when its latest check recorded a MovedTo and its current NetAddress
    // still equals the checked Address; once apply-moves rewrites the address, the site no longer
    // matches.
    db.requireColumn(QStringLiteral("LinkCheck"), QStringLiteral("MovedTo"));
    return db.select(QStringLiteral("select n.NetID, n.NetName, n.NetAddress, c.MovedTo, c.CheckTime "
                                    "from LinkCheck c join Net n on n.NetID=c.NetID "
                                    "where c.LinkCheckID=(select max(LinkCheckID) from LinkCheck l where l.NetID=c.NetID) "
                                    "and c.MovedTo<>'' and n.NetAddress=c.Address order by n.NetID"));
}

// The column headers for the five values of movedSites, in their select order.
const QStringList kMovedColumns{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("address"),
                                QStringLiteral("moved_to"), QStringLiteral("checked")};

void listMoved(CommandContext& context)
{
    context.printRows(kMovedColumns, movedSites(context.catalogue()));
}

// What apply-moves does with one moved site: rewrite its address, or leave
// it for the maintainer when the new address is already another site's (or
// the new address of an earlier move): two rows must never hold one address.
struct Move
{
    QVariantList row; // as movedSites gives it
    QString action;   // "rewrite", "merge with 12 名称", "left alone: reason"
    bool rewrite() const { return action == QLatin1String("rewrite"); }
};

// Plans every move before anything is written. holders maps the site key of each current address
// to its owner, and each planned rewrite claims its new key, so a later move to the same key, in
// NetID order, is reported as a merge with the earlier site. A new key already held by the same
// NetID is still a rewrite.
QList<Move> planMoves(CatalogueSession& db)
{
    QHash<QString, QVariantList> holders; // site key -> NetID, NetName
    for (const QVariantList& r : db.select(QStringLiteral("select NetID, NetName, NetAddress from Net order by NetID")))
        holders.insert(AddressRules::siteKey(r[2].toString()), {r[0], r[1]});
    QList<Move> moves;
    for (const QVariantList& row : movedSites(db)) {
        Move move{row, QStringLiteral("rewrite")};
        // Both the problem check and the key use MovedTo (row[3]); a new address with a problem is
        // left alone even when its key is free.
        const QString problem = AddressRules::addressProblem(row[3].toString());
        const QString key = AddressRules::siteKey(row[3].toString());
        const auto holder = holders.constFind(key);
        if (!problem.isEmpty())
            move.action = QStringLiteral("left alone: ") + problem;
        else if (holder != holders.constEnd() && holder.value()[0].toLongLong() != row[0].toLongLong())
            move.action = QStringLiteral("merge with %1 %2").arg(holder.value()[0].toString(), holder.value()[1].toString());
        else
            holders.insert(key, {row[0], row[1]});
        moves << move;
    }
    return moves;
}

// Prints the whole plan, including the moves left alone, before asking anything; only the moves
// whose action is exactly "rewrite" are written, all in one transaction.
void applyMoves(CommandContext& context)
{
    CatalogueSession& db = context.catalogue();
    const QList<Move> moves = planMoves(db);
    QList<QVariantList> rows;
    int rewrites = 0, merges = 0;
    for (const Move& move : moves) {
        // mid(0, 4) keeps id, name, address and moved_to; the action and then the check time are
        // appended, matching the six headers below.
        rows << (move.row.mid(0, 4) << move.action << move.row[4]);
        rewrites += move.rewrite() ? 1 : 0;
        merges += move.action.startsWith(QLatin1String("merge")) ? 1 : 0;
    }
    context.printRows({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("address"), QStringLiteral("moved_to"),
                       QStringLiteral("action"), QStringLiteral("checked")},
                      rows);
    if (merges > 0)
        context.message(QStringLiteral("%1 moved addresses are already other sites' addresses: left for the maintainer to merge").arg(merges));
    // With nothing to rewrite, the command returns before the dry-run and confirmation steps, so
    // --dry-run and --yes then change nothing.
    if (rewrites == 0) {
        context.print(QStringLiteral("no addresses to rewrite"));
        return;
    }
    if (context.args().isSet(QStringLiteral("dry-run"))) {
        context.print(QStringLiteral("dry run: %1 addresses would be rewritten, nothing written").arg(rewrites));
        return;
    }
    // --yes skips the prompt; a declined prompt throws, so nothing is written and the command ends
    // in failure.
    if (!context.args().isSet(QStringLiteral("yes")) &&
        !context.confirm(QStringLiteral("Rewrite these %1 addresses?").arg(rewrites)))
        throw Failure(QStringLiteral("Nothing rewritten: not confirmed (--yes confirms without asking)"));
    Transaction transaction(db);
    for (const Move& move : moves) {
        if (move.rewrite())
            db.execute(QStringLiteral("update Net set NetAddress=:NewAddress where NetID=:NetID and NetAddress=:OldAddress"),
                       {{QStringLiteral("NewAddress"), move.row[3]},
                        {QStringLiteral("NetID"), move.row[0]},
                        {QStringLiteral("OldAddress"), move.row[2]}});
    }
    transaction.commit();
    context.print(QStringLiteral("rewrote %1 addresses").arg(rewrites));
}

// Shared by check and dead, so both read the same option name; its help text's default matches
// kDefaultDeadAfter.
QCommandLineOption deadAfterOption()
{
    return {QStringLiteral("dead-after"), QStringLiteral("A site is dead after K failed checks in a row, on different runs (default 3)."),
            QStringLiteral("K")};
}

} // namespace

// Each lambda declares the options its handler reads through context.args(); check reads jobs,
// per-host, timeout, dead-after, group and category.
std::vector<CommandSpec> linksCommands()
{
    return {
        {{QStringLiteral("links"), QStringLiteral("check")},
         QStringLiteral("Checks every catalogue address over HTTP(S) and records the results."), QString(), false,
         [](QCommandLineParser& p) {
             p.addOption({QStringLiteral("jobs"), QStringLiteral("Checks running at once (default 8)."), QStringLiteral("N")});
             p.addOption({QStringLiteral("per-host"), QStringLiteral("Checks running at once on one host and port (default 2)."),
                          QStringLiteral("N")});
             p.addOption({QStringLiteral("timeout"), QStringLiteral("Seconds the whole check of an address may take, redirects included (default 10)."),
                          QStringLiteral("S")});
             p.addOption(deadAfterOption());
             p.addOption({QStringLiteral("group"), QStringLiteral("Only the sites of group G."), QStringLiteral("G")});
             p.addOption({QStringLiteral("category"), QStringLiteral("Only the sites of category C."), QStringLiteral("C")});
         },
         checkLinks},
        {{QStringLiteral("links"), QStringLiteral("dead")}, QStringLiteral("Lists the sites whose last K checks failed."), QString(),
         true, [](QCommandLineParser& p) { p.addOption(deadAfterOption()); }, listDead},
        {{QStringLiteral("links"), QStringLiteral("moved")},
         QStringLiteral("Lists the sites that redirect permanently, with their new address."), QString(), true, {}, listMoved},
        {{QStringLiteral("links"), QStringLiteral("apply-moves")},
         QStringLiteral("Rewrites the moved addresses to their new address, after confirmation; a new address that is already another site's is left for the maintainer to merge."), QString(), true,
         [](QCommandLineParser& p) {
             p.addOption({QStringLiteral("dry-run"), QStringLiteral("Lists what would be rewritten and writes nothing.")});
             p.addOption({QStringLiteral("yes"), QStringLiteral("Confirms without asking.")});
         },
         applyMoves},
    };
}
