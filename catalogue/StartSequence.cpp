/*
 * Runs a start's statements in fixed order on the main window's query objects and hands each
 * result to the receiver's callbacks as soon as it is read. fillPanel fills the three panels, each
 * from its own query. The ranking and adverts queries are then reused for the start-up record and
 * the user count, and the list query is left open for the caller.
 */
#include "StartSequence.h"

#include "TADOQuery.h"
#include "Trim.h"

#include <QDateTime>

namespace StartSequence {

namespace {

// Rows are numbered from 0 in cursor order; an empty result never calls panelRow.
void fillPanel(TADOQuery& query, const QString& statement, const QString& captionField,
               const QString& addressField, Panel panel, const Receiver& receiver)
{
    query.setStatement({statement});
    query.open();
    query.first();
    int row = 0;
    while (!query.eof()) {
        const QString caption = trimLow(query.fieldAsText(captionField));
        const QString address = trimLow(query.fieldAsText(addressField));
        receiver.panelRow(panel, row, caption, address);
        ++row;
        query.next();
    }
}

} // namespace

void run(const Queries& queries, const QString& machineId, const Receiver& receiver)
{
    fillPanel(queries.recommended, QStringLiteral("select Top 7 * from Net order by UserCount Desc"),
              QStringLiteral("NetName"), QStringLiteral("NetAddress"), Panel::Recommended, receiver);
    fillPanel(queries.ranking, QStringLiteral("select Top 9 * from Net order by SumCount Desc"),
              QStringLiteral("NetName"), QStringLiteral("NetAddress"), Panel::Ranking, receiver);
    fillPanel(queries.adverts, QStringLiteral("select Top 5 * from GG"),
              QStringLiteral("GGName"), QStringLiteral("GGURL"), Panel::Advert, receiver);

    // The ranking panel is already delivered, so its query is free for reuse.
    TADOQuery& lookup = queries.ranking;
    lookup.setStatement({QStringLiteral("select * from LoadInfo where UseID=:UseID")});
    lookup.setParameter(QStringLiteral("UseID"), machineId);
    lookup.open();
    const int startRecords = lookup.recordCount();
    TADOQuery& write = queries.adverts;
    // With 0 records the machine's record is inserted, and with exactly 1 its time is updated.
    // With two or more duplicates neither runs and the rows stay as they are.
    if (startRecords == 0) {
        write.setStatement({QStringLiteral("insert into LoadInfo(UseID,LoadTime) values(:UseID,:LoadTime)")});
        write.setParameter(QStringLiteral("UseID"), machineId);
        write.setParameter(QStringLiteral("LoadTime"), QDateTime::currentDateTime());
        write.execute();
    }
    if (startRecords == 1) {
        write.setStatement({QStringLiteral("Update LoadInfo set LoadTime=:LoadTime where UseID=:UseID")});
        write.setParameter(QStringLiteral("UseID"), machineId);
        write.setParameter(QStringLiteral("LoadTime"), QDateTime::currentDateTime());
        write.execute();
    }

    // The user count is the number of start-up records of every machine,
    // duplicates of one machine included. The server counts them: a start
    // moves one row, however many installations there are.
    TADOQuery& count = queries.adverts;
    count.setStatement({QStringLiteral("select count(*) as Users from LoadInfo")});
    count.open();
    receiver.userCount(count.fieldAsInteger(QStringLiteral("Users")));

    // Opened last and not read here: the grid reads the still-open query after run returns.
    queries.list.setStatement({QStringLiteral("select * from UsersM where UserID=:UserID order by UseCount Desc")});
    queries.list.setParameter(QStringLiteral("UserID"), machineId);
    queries.list.open();
}

} // namespace StartSequence
