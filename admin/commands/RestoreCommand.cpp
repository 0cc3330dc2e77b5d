#include "Commands.h"

#include "CatalogueSession.h"
#include "Failure.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

namespace {

// A machine's list row as the history keeps it.
struct ListRow
{
    qlonglong id = 0;
    QVariantList values; // UserID, UserName, UserNetName, UserNetRuL, Calling, Writetime, Remark, UseCount
};

const QStringList kColumns{QStringLiteral("UserID"),    QStringLiteral("UserName"), QStringLiteral("UserNetName"),
                           QStringLiteral("UserNetRuL"), QStringLiteral("Calling"),  QStringLiteral("Writetime"),
                           QStringLiteral("Remark"),    QStringLiteral("UseCount")};
// What a correction changes; counters and visit times stay as they are now.
const QList<int> kEditable{2, 3, 4, 6};

// The time of --before: this machine's local time, unless the text names its
// zone ("Z", "+08:00"). The history keeps its times in UTC on every server.
QDateTime beforeOption(CommandContext& context)
{
    const QString text = context.args().value(QStringLiteral("before")).trimmed();
    QDateTime before = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!before.isValid())
        before = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!before.isValid())
        before = QDate::fromString(text, Qt::ISODate).startOfDay();
    if (!before.isValid())
        throw UsageError(QStringLiteral("--before takes a time such as 2026-01-31T08:00 (local time) or 2026-01-31T00:00Z, not \"%1\"").arg(text));
    return before;
}

// The history's way of writing a UTC time, which every server compares with
// its ChangedAt: ISO text with milliseconds, as SQLite stores it.
QString historyTime(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Each row of the machine changed after the time, as it was at that time:
// the old values kept by its first change after it.
QList<ListRow> rowsAsTheyWere(CatalogueSession& db, const QString& machine, const QVariant& before)
{
    QString statement = QStringLiteral("select UsersMID, UserID, UserName, UserNetName, UserNetRuL, Calling, Writetime, Remark, UseCount "
                                       "from UsersMHistory where UserID=:UserID");
    Parameters parameters{{QStringLiteral("UserID"), machine}};
    if (!before.isNull()) {
        statement += QStringLiteral(" and ChangedAt>=:Before");
        parameters << qMakePair(QStringLiteral("Before"), before);
    }
    statement += QStringLiteral(" order by UsersMID, ChangedAt, UsersMHistoryID");
    QList<ListRow> rows;
    qlonglong last = -1;
    for (const QVariantList& r : db.select(statement, parameters)) {
        if (r[0].isNull() || r[0].toLongLong() == last)
            continue;
        last = r[0].toLongLong();
        rows << ListRow{last, r.mid(1)};
    }
    return rows;
}

QString describe(const QVariantList& values)
{
    return QStringLiteral("%1 %2").arg(values[2].toString(), values[3].toString());
}

// What a correction undoes: the name and address as they are and as they
// were, then each other column that differs (a trade, a remark), so that a
// change of those alone does not read as "A -> A".
QString describeCorrection(const QVariantList& now, const QVariantList& was)
{
    QStringList parts;
    if (describe(now) != describe(was))
        parts << QStringLiteral("%1 -> %2").arg(describe(now), describe(was));
    const QList<std::pair<int, QString>> others{{4, QStringLiteral("trade")}, {6, QStringLiteral("remark")}};
    for (const auto& [column, label] : others) {
        if (now[column].toString() != was[column].toString())
            parts << QStringLiteral("%1 \"%2\" -> \"%3\"").arg(label, now[column].toString(), was[column].toString());
    }
    const QString changes = parts.join(QStringLiteral("; "));
    return describe(now) != describe(was) ? changes : QStringLiteral("%1: %2").arg(describe(now), changes);
}

void restoreList(CommandContext& context)
{
    const QString machine = context.args().value(QStringLiteral("machine")).trimmed();
    if (machine.isEmpty())
        throw UsageError(QStringLiteral("--machine is needed"));
    CatalogueSession& db = context.catalogue();
    db.requireColumn(QStringLiteral("UsersMHistory"), QStringLiteral("UsersMID"));
    QVariant before;
    if (context.args().isSet(QStringLiteral("before"))) {
        before = historyTime(beforeOption(context));
    }

    QHash<qlonglong, QVariantList> current;
    for (const QVariantList& r : db.select(QStringLiteral("select UsersMID, UserID, UserName, UserNetName, UserNetRuL, Calling, "
                                                          "Writetime, Remark, UseCount from UsersM where UserID=:UserID"),
                                           {{QStringLiteral("UserID"), machine}}))
        current.insert(r[0].toLongLong(), r.mid(1));

    // No address stands twice in one list: a deleted row whose address the
    // list holds again (added anew, or put back already) stays away.
    QSet<QString> addresses;
    for (const QVariantList& now : std::as_const(current))
        addresses.insert(now[3].toString());

    QList<ListRow> insertions;
    QList<ListRow> corrections;
    for (const ListRow& was : rowsAsTheyWere(db, machine, before)) {
        if (!current.contains(was.id)) {
            const QString address = was.values[3].toString();
            if (addresses.contains(address)) {
                context.print(QStringLiteral("leave out %1 (row %2): the list holds its address again").arg(describe(was.values)).arg(was.id));
                continue;
            }
            addresses.insert(address);
            insertions << was;
            continue;
        }
        const QVariantList& now = current.value(was.id);
        for (int column : kEditable) {
            if (now[column].toString() != was.values[column].toString()) {
                corrections << was;
                break;
            }
        }
    }
    for (const ListRow& row : insertions)
        context.print(QStringLiteral("bring back %1 (row %2)").arg(describe(row.values)).arg(row.id));
    for (const ListRow& row : corrections)
        context.print(QStringLiteral("undo the change of row %1: %2").arg(row.id).arg(describeCorrection(current.value(row.id), row.values)));
    if (insertions.isEmpty() && corrections.isEmpty()) {
        context.print(QStringLiteral("nothing to restore for %1").arg(machine));
        return;
    }
    if (context.args().isSet(QStringLiteral("dry-run"))) {
        context.print(QStringLiteral("dry run: nothing written"));
        return;
    }
    const qsizetype restoredCount = insertions.size();
    const qsizetype undoneCount = corrections.size();
    Transaction transaction(db);
    const bool sqlServer = db.server() == CatalogueSession::Server::SqlServer;
    if (sqlServer) {
        // Giving UsersMID its value needs the right to alter the table, which
        // a maintainer has not: the procedure puts the row back as its latest
        // deletion left it, with the owner's rights, and the correction below
        // sets its columns to what they were at the chosen time.
        for (const ListRow& row : insertions) {
            db.execute(QStringLiteral("exec dbo.UsersM_Restore @UserID=:UserID, @UsersMID=:UsersMID"),
                       {{QStringLiteral("UserID"), machine}, {QStringLiteral("UsersMID"), row.id}});
            if (db.scalar(QStringLiteral("select count(*) from UsersM where UsersMID=:UsersMID and UserID=:UserID"),
                          {{QStringLiteral("UsersMID"), row.id}, {QStringLiteral("UserID"), machine}})
                    .toInt() != 1)
                throw Failure(QStringLiteral("Row %1 of %2 could not be put back; nothing was written").arg(row.id).arg(machine));
            corrections << row;
        }
        insertions.clear();
    }
    for (const ListRow& row : insertions) {
        Parameters values{{QStringLiteral("UsersMID"), row.id}};
        for (int i = 0; i < kColumns.size(); ++i)
            values << qMakePair(kColumns[i], row.values[i]);
        db.execute(QStringLiteral("insert into UsersM(UsersMID, UserID, UserName, UserNetName, UserNetRuL, Calling, Writetime, Remark, UseCount) "
                                  "values(:UsersMID, :UserID, :UserName, :UserNetName, :UserNetRuL, :Calling, :Writetime, :Remark, :UseCount)"),
                   values);
    }
    for (const ListRow& row : corrections)
        db.execute(QStringLiteral("update UsersM set UserNetName=:UserNetName, UserNetRuL=:UserNetRuL, Calling=:Calling, Remark=:Remark "
                                  "where UsersMID=:UsersMID and UserID=:UserID"),
                   {{QStringLiteral("UserNetName"), row.values[2]},
                    {QStringLiteral("UserNetRuL"), row.values[3]},
                    {QStringLiteral("Calling"), row.values[4]},
                    {QStringLiteral("Remark"), row.values[6]},
                    {QStringLiteral("UsersMID"), row.id},
                    {QStringLiteral("UserID"), machine}});
    transaction.commit();
    context.print(QStringLiteral("restored %1 row(s) and undid %2 change(s) of %3").arg(restoredCount).arg(undoneCount).arg(machine));
}

} // namespace

std::vector<CommandSpec> restoreCommands()
{
    return {
        {{QStringLiteral("restore")},
         QStringLiteral("Brings back a machine's list as it was before TIME from UsersMHistory: deleted rows return, "
                        "corrections are undone (counters keep their value)."),
         QString(), false,
         [](QCommandLineParser& p) {
             p.addOption({QStringLiteral("machine"), QStringLiteral("The machine identifier whose list is restored."), QStringLiteral("ID")});
             p.addOption({QStringLiteral("before"),
                          QStringLiteral("The time to go back to, in this machine's local time unless it ends in Z or an offset "
                                         "such as +08:00 (default: before the first change the history holds)."),
                          QStringLiteral("TIME")});
             p.addOption({QStringLiteral("dry-run"), QStringLiteral("Lists what would be done and writes nothing.")});
         },
         restoreList},
    };
}
