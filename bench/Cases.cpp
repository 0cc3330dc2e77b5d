/*
 * Benchmark cases, each run in one of two ways on the same catalogue. The "ours" way goes through
 * the program's own windows and query objects; the floor way runs bare QSqlQuery statements on a
 * connection of its own. run captures message boxes and then picks a case by name. Inside a case,
 * Watch measures time and resident memory around only the timed part, and the query objects'
 * snapshots add rows and bytes afterwards. prepare is meant to be called before a case, so that
 * tidyup finds slashes to remove.
 */
#include "Cases.h"

#include "BenchCatalogue.h"
#include "Dialect.h"
#include "Failure.h"
#include "ScopedDatabase.h"
#include "MachineIdentity.h"
#include "MessageBoxes.h"
#include "Snapshot.h"
#include "TADOConnection.h"
#include "TADOQuery.h"
#include "Trim.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTreeWidget>

#include <malloc.h>

#include <memory>
#include <utility>
#include <vector>

namespace BenchCases {

namespace {

// ---- memory ----------------------------------------------------------------

qint64 statusField(const char* field)
{
    // Reads a line such as "VmHWM:  123456 kB" and turns the kilobyte count into bytes; that line
    // gives 126418944. A file that cannot be opened, or a missing field, gives 0.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// Returns freed heap to the system and starts a new resident high-water mark
// at the current resident size; returns that size.
qint64 startMemoryWatch()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // If clear_refs cannot be opened, the high-water mark keeps an earlier peak and peakBytes can
    // overstate the case.
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return statusField("VmRSS");
}

class Watch
{
public:
    // The memory baseline is taken before the timer starts, so the trimming is not timed.
    Watch() : m_residentBefore(startMemoryWatch()) { m_timer.start(); }
    void stop(Sample& sample) const
    {
        sample.milliseconds = double(m_timer.nsecsElapsed()) / 1e6;
        sample.processPeakBytes = statusField("VmHWM");
        // peakBytes is the rise of the high-water mark above the resident size at the start;
        // processPeakBytes is the whole process's peak.
        sample.peakBytes = sample.processPeakBytes - m_residentBefore;
    }

private:
    qint64 m_residentBefore;
    QElapsedTimer m_timer;
};

// ---- message boxes ----------------------------------------------------------

QStringList& shownMessages()
{
    // One list is shared by the presenter and by expectMessages. captureMessages clears it before
    // every case.
    static QStringList messages;
    return messages;
}

void captureMessages()
{
    shownMessages().clear();
    // From here on, the text of every message box is appended to the shared list.
    MessageBoxes::setPresenter([](const MessageBoxes::Message& m) { shownMessages() << m.text; });
}

void expectMessages(const QStringList& expected)
{
    // The texts must match in number and in order. A match clears the list for the next check.
    if (shownMessages() != expected)
        throw Failure(QStringLiteral("Unexpected message boxes: ") + shownMessages().join(QStringLiteral(" | ")));
    shownMessages().clear();
}

// ---- what our query objects hold ---------------------------------------------

void addSnapshot(Sample& sample, const TADOQuery* query)
{
    // Neither a null query nor a query without a snapshot adds anything.
    const Snapshot* s = query ? query->snapshot() : nullptr;
    if (!s)
        return;
    sample.snapshotBytes += qint64(s->memoryBytes());
    sample.rows += s->rowCount();
    // textBytes counts each cell's text in UTF-8, so "ab" adds 2 and "网" adds 3.
    for (int r = 0; r < s->rowCount(); ++r)
        for (int c = 0; c < s->columnCount(); ++c)
            sample.textBytes += s->text(r, c).toUtf8().size();
}

void addSnapshots(Sample& sample, const QObject* window)
{
    // Counts every TADOQuery below the window, at any depth.
    for (const TADOQuery* q : window->findChildren<TADOQuery*>())
        addSnapshot(sample, q);
}

// ---- the floor: QSqlQuery alone -------------------------------------------------

class FloorConnection
{
public:
    explicit FloorConnection(const ConnectionSettings& s) : m_database(QStringLiteral("velmora-bench-floor"), s)
    {
        if (!m_database.open())
            throw Failure(m_database.errorText());
    }
    QSqlDatabase db() const { return m_database.database(); }

private:
    ScopedDatabase m_database;
};

using Binds = std::vector<std::pair<QString, QVariant>>;

// A statement with markers is prepared and bound by name; one without is run directly.
QSqlQuery floorExec(const QSqlDatabase& db, const QString& statement, const Binds& binds = {})
{
    QSqlQuery q(db);
    // Forward-only, so the driver need not keep rows already read.
    q.setForwardOnly(true);
    // The text is passed through rewriteTopAsLimit whether it is run directly or prepared.
    const QString text = rewriteTopAsLimit(statement);
    bool ok;
    if (binds.empty()) {
        ok = q.exec(text);
    } else {
        if (!q.prepare(text))
            throw Failure(q.lastError().text());
        for (const auto& [name, value] : binds)
            q.bindValue(name, value);
        ok = q.exec();
    }
    if (!ok)
        throw Failure(q.lastError().text());
    return q;
}

// Reads every value of every row once; returns the number of rows.
qint64 floorRead(QSqlQuery& q)
{
    // Every value is fetched, so the time covers reading the values and not only stepping over the
    // rows.
    const int columns = q.record().count();
    qint64 rows = 0;
    qint64 nulls = 0;
    while (q.next()) {
        for (int c = 0; c < columns; ++c)
            nulls += q.value(c).isNull();
        ++rows;
    }
    // An error partway through the rows throws instead of returning a short count.
    if (q.lastError().isValid())
        throw Failure(q.lastError().text());
    return rows + 0 * nulls;
}

qint64 floorSelect(const QSqlDatabase& db, const QString& statement, const Binds& binds = {})
{
    QSqlQuery q = floorExec(db, statement, binds);
    return floorRead(q);
}

// ---- the cases -------------------------------------------------------------------

Sample formShow(bool ours, const Target& target)
{
    Sample sample;
    if (ours) {
        // The window is built before the watch starts, so only FormShow is timed. No message box
        // may appear while the window is built or shown.
        auto window = std::make_unique<TFMain>(target.program);
        expectMessages({});
        Watch watch;
        window->FormShow();
        watch.stop(sample);
        expectMessages({});
        addSnapshots(sample, window.get());
        return sample;
    }
    // The floor reads the top sites by two counts and the adverts, then this machine's start-up
    // records, then the user count and this machine's UsersM rows.
    const QString machine = ReadMachineID();
    FloorConnection c(target.program);
    const QSqlDatabase db = c.db();
    Watch watch;
    sample.rows += floorSelect(db, QStringLiteral("select Top 7 * from Net order by UserCount Desc"));
    sample.rows += floorSelect(db, QStringLiteral("select Top 9 * from Net order by SumCount Desc"));
    sample.rows += floorSelect(db, QStringLiteral("select Top 5 * from GG"));
    const qint64 records = floorSelect(db, QStringLiteral("select * from LoadInfo where UseID=:UseID"),
                                       {{QStringLiteral(":UseID"), machine}});
    sample.rows += records;
    // No record means one is inserted, and exactly one means its time is updated. Two or more
    // change nothing.
    if (records == 0)
        floorExec(db, QStringLiteral("insert into LoadInfo(UseID,LoadTime) values(:UseID,:LoadTime)"),
                  {{QStringLiteral(":UseID"), machine}, {QStringLiteral(":LoadTime"), QDateTime::currentDateTime()}});
    if (records == 1)
        floorExec(db, QStringLiteral("Update LoadInfo set LoadTime=:LoadTime where UseID=:UseID"),
                  {{QStringLiteral(":LoadTime"), QDateTime::currentDateTime()}, {QStringLiteral(":UseID"), machine}});
    sample.rows += floorSelect(db, QStringLiteral("select count(*) as Users from LoadInfo"));
    sample.rows += floorSelect(db, QStringLiteral("select * from UsersM where UserID=:UserID order by UseCount Desc"),
                               {{QStringLiteral(":UserID"), machine}});
    watch.stop(sample);
    return sample;
}

Sample userCount(bool ours, const Target& target)
{
    Sample sample;
    if (ours) {
        // The connection and the query are made outside the watch. The timed part is setting the
        // statement, opening it and reading the count.
        TADOConnection connection(target.program);
        installDialect(connection);
        connection.open();
        TADOQuery ADOQuery6(connection, QStringLiteral("ADOQuery6"));
        Watch watch;
        ADOQuery6.setStatement({QStringLiteral("select count(*) as Users from LoadInfo")});
        ADOQuery6.open();
        const qlonglong count = ADOQuery6.fieldAsInteger(QStringLiteral("Users"));
        watch.stop(sample);
        addSnapshot(sample, &ADOQuery6);
        // The check comes after the watch stops, so a count of 0 or less fails the case but is not
        // timed.
        if (count <= 0)
            throw Failure(QStringLiteral("The user count is not positive"));
        return sample;
    }
    FloorConnection c(target.program);
    Watch watch;
    sample.rows = floorSelect(c.db(), QStringLiteral("select count(*) as Users from LoadInfo"));
    watch.stop(sample);
    return sample;
}

Sample categoryClick(bool ours, const Target& target)
{
    Sample sample;
    if (ours) {
        TADOConnection connection(target.program);
        installDialect(connection);
        connection.open();
        auto window = std::make_unique<TFKorvath>(connection);
        window->FormShow();
        expectMessages({});
        auto* tree = window->findChild<QTreeWidget*>(QStringLiteral("TreeView1"));
        QTreeWidgetItem* node = nullptr;
        // Looks for the largest category only under top-level items named as the largest group; if
        // several match, the last one found is used. With no tree, nothing is found and the case
        // throws.
        for (int g = 0; tree && g < tree->topLevelItemCount(); ++g) {
            QTreeWidgetItem* group = tree->topLevelItem(g);
            for (int k = 0; group->text(0) == BenchCatalogue::kLargestGroup && k < group->childCount(); ++k) {
                if (group->child(k)->text(0) == BenchCatalogue::kLargestCategory)
                    node = group->child(k);
            }
        }
        if (!node)
            throw Failure(QStringLiteral("The largest category is not in the tree"));
        tree->setCurrentItem(node);
        // A node that setCurrentItem did not select fails the case before anything is timed.
        if (!node->isSelected())
            throw Failure(QStringLiteral("The largest category could not be selected"));
        Watch watch;
        window->TreeView1Click();
        watch.stop(sample);
        expectMessages({});
        // Only ADOQuery1's snapshot is counted for this case.
        addSnapshot(sample, window->findChild<TADOQuery*>(QStringLiteral("ADOQuery1")));
        return sample;
    }
    FloorConnection c(target.program);
    const QSqlDatabase db = c.db();
    Watch watch;
    // The floor raises the largest category's N_Count by one, then reads its sites with the
    // biggest SumCount first. After a fill, that is every tenth Net row.
    floorExec(db, QStringLiteral("update NetType set N_Count=N_Count+:N_Count where BigType=:BigType and type=:type"),
              {{QStringLiteral(":N_Count"), 1},
               {QStringLiteral(":BigType"), BenchCatalogue::kLargestGroup},
               {QStringLiteral(":type"), BenchCatalogue::kLargestCategory}});
    sample.rows = floorSelect(
        db, QStringLiteral("select * from Net where BigType=:BigType and NetType=:NetType order by SumCount Desc"),
        {{QStringLiteral(":BigType"), BenchCatalogue::kLargestGroup},
         {QStringLiteral(":NetType"), BenchCatalogue::kLargestCategory}});
    watch.stop(sample);
    return sample;
}

// One statement at a time: the start's lookup of this machine's record, run
// kStatements times in a row, so that the time per statement shows what the
// statement path adds to one round trip.
constexpr int kStatements = 1000;

Sample singleStatements(bool ours, const Target& target)
{
    Sample sample;
    const QString machine = ReadMachineID();
    const QString statement = QStringLiteral("select * from LoadInfo where UseID=:UseID");
    if (ours) {
        TADOConnection connection(target.program);
        installDialect(connection);
        connection.open();
        TADOQuery ADOQuery3(connection, QStringLiteral("ADOQuery3"));
        // The statement is set once, outside the loop, so each round only sets UseID and opens the
        // query.
        ADOQuery3.setStatement({statement});
        Watch watch;
        for (int k = 0; k < kStatements; ++k) {
            ADOQuery3.setParameter(QStringLiteral("UseID"), machine);
            ADOQuery3.open();
            // rows adds up the record counts of all rounds: with one record for this machine,
            // 1000.
            sample.rows += ADOQuery3.recordCount();
        }
        watch.stop(sample);
        return sample;
    }
    FloorConnection c(target.program);
    QSqlQuery q(c.db());
    q.setForwardOnly(true);
    // Prepared before timing, like the statement on the ours side. Each round binds, runs and
    // reads every value.
    if (!q.prepare(statement))
        throw Failure(q.lastError().text());
    Watch watch;
    for (int k = 0; k < kStatements; ++k) {
        q.bindValue(QStringLiteral(":UseID"), machine);
        if (!q.exec())
            throw Failure(q.lastError().text());
        sample.rows += floorRead(q);
    }
    watch.stop(sample);
    return sample;
}

Sample tidyUp(bool ours, const Target& target)
{
    Sample sample;
    if (ours) {
        auto window = std::make_unique<TFMain>(target.program);
        expectMessages({});
        Watch watch;
        window->Button1Click();
        watch.stop(sample);
        // The single box "修改成功!" is the only outcome accepted after the click. Any other box, or
        // none, fails the case.
        expectMessages({QStringLiteral("修改成功!")});
        addSnapshots(sample, window.get());
        return sample;
    }
    // A server streams one result at a time on a connection, so the walk is
    // read to its end before the first update, keeping only what is written.
    FloorConnection c(target.program);
    const QSqlDatabase db = c.db();
    Watch watch;
    std::vector<std::pair<qlonglong, QString>> writes;
    {
        // Every column of every row is read, but only the id and the address are kept. An address
        // that ends in "/" after trimLow is queued to be written back without the slash, passed
        // through trimLow again.
        QSqlQuery walk = floorExec(db, QStringLiteral("select * from net order by NetID Desc"));
        const QSqlRecord record = walk.record();
        const int idColumn = record.indexOf(QStringLiteral("NetID"));
        const int addressColumn = record.indexOf(QStringLiteral("NetAddress"));
        const int columns = record.count();
        while (walk.next()) {
            for (int col = 0; col < columns; ++col)
                walk.value(col);
            const QString address = trimLow(walk.value(addressColumn).toString());
            if (address.endsWith(QLatin1Char('/')))
                writes.emplace_back(walk.value(idColumn).toLongLong(), trimLow(address.chopped(1)));
            ++sample.rows;
        }
        if (walk.lastError().isValid())
            throw Failure(walk.lastError().text());
    }
    // Prepared once and run once per queued row, so rows without a trailing slash cost no update.
    QSqlQuery update(db);
    if (!update.prepare(QStringLiteral("Update net set NetAddress=:NetAddress where NetID=:NetID")))
        throw Failure(update.lastError().text());
    for (const auto& [id, address] : writes) {
        update.bindValue(QStringLiteral(":NetAddress"), address);
        update.bindValue(QStringLiteral(":NetID"), id);
        if (!update.exec())
            throw Failure(update.lastError().text());
    }
    watch.stop(sample);
    return sample;
}

} // namespace

// The names run accepts; any other name makes run throw.
QStringList caseNames()
{
    return {QStringLiteral("formshow"), QStringLiteral("count"), QStringLiteral("statement"), QStringLiteral("category"),
            QStringLiteral("tidyup")};
}

void prepare(const QString& caseName, const Target& target)
{
    // Only tidyup gets a reset, which puts back the slashes its previous run removed from every
    // third address. The other cases run on the catalogue as they find it.
    if (caseName == QLatin1String("tidyup"))
        BenchCatalogue::restoreTrailingSlashes(target.owner);
}

Sample run(const QString& caseName, bool ours, const Target& target)
{
    // Capturing starts, and the list is cleared, before any case builds a window.
    captureMessages();
    if (caseName == QLatin1String("formshow"))
        return formShow(ours, target);
    if (caseName == QLatin1String("count"))
        return userCount(ours, target);
    if (caseName == QLatin1String("statement"))
        return singleStatements(ours, target);
    if (caseName == QLatin1String("category"))
        return categoryClick(ours, target);
    if (caseName == QLatin1String("tidyup"))
        return tidyUp(ours, target);
    // An unknown name throws after capturing has already been set up.
    throw Failure(QStringLiteral("No case named ") + caseName);
}

} // namespace BenchCases
