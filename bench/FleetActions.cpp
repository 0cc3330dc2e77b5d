/*
 * Repeats, through query objects the caller supplies, the statements of three user actions against
 * the list (UsersM), the catalogue (Net) and the category counters (NetType). The query objects
 * are reused: each step sets a new statement, then its parameters, then opens or executes it.
 * addSite ends by reopening the list query on the machine's rows. visit reads that query's current
 * row, so it needs the list already opened, by addSite or by the caller, and positioned on the row
 * to visit. clickCategory first counts the click, then lists the category's sites by popularity.
 */
#include "FleetActions.h"

#include "AddressForms.h"
#include "TADOQuery.h"
#include "Trim.h"

#include <QDateTime>

namespace FleetActions {

void addSite(const MainQueries& q, const QString& machineId, const QString& name, const QString& address,
             const QString& trade)
{
    q.rows.setStatement({QStringLiteral("select * from UsersM where UserID=:UserID and UserNetRuL=:UserNetRuL")});
    q.rows.setParameter(QStringLiteral("UserID"), machineId);
    q.rows.setParameter(QStringLiteral("UserNetRuL"), address);
    q.rows.open();
    // A site already on this machine's list returns before any catalogue lookup, so neither the
    // list nor the catalogue counters change.
    if (q.rows.recordCount() != 0)
        return;

    // This default remark is replaced only when the catalogue knows the address.
    QString remark = QStringLiteral("不推荐");
    // The catalogue can hold an address under either form, so both the lookup and the later count
    // update match on the given address or its alternate form.
    const QString alternate = trimLow(MakeAlternateForm(address));
    q.catalogue.setStatement({QStringLiteral("select * from Net where NetAddress=:NetAddress or NetAddress=:NetAddress1")});
    q.catalogue.setParameter(QStringLiteral("Netaddress"), address);
    q.catalogue.setParameter(QStringLiteral("Netaddress1"), alternate);
    q.catalogue.open();
    const bool knownToCatalogue = q.catalogue.recordCount() > 0;
    if (knownToCatalogue)
        remark = QStringLiteral("软件网址库");

    q.rows.setStatement({QStringLiteral("insert into UsersM(UserID,UserName,UserNetName,UserNetRuL,Calling,Writetime,Remark)"),
                         QStringLiteral("values(:UserID,:UserName,:UserNetName,:UserNetRuL,:Calling,:Writetime,:Remark)")});
    q.rows.setParameter(QStringLiteral("UserID"), machineId);
    q.rows.setParameter(QStringLiteral("UserName"), QString(""));
    q.rows.setParameter(QStringLiteral("UserNetName"), name);
    q.rows.setParameter(QStringLiteral("UserNetRuL"), address);
    q.rows.setParameter(QStringLiteral("Calling"), trade);
    q.rows.setParameter(QStringLiteral("Writetime"), QDateTime::currentDateTime());
    q.rows.setParameter(QStringLiteral("Remark"), remark);
    q.rows.execute();

    // Only a catalogue-known site gets its user count raised, by one for each machine that adds
    // it.
    if (knownToCatalogue) {
        q.catalogue.setStatement({QStringLiteral("update Net set UserCount=UserCount+:UserCount where NetAddress=:NetAddress or NetAddress=:NetAddress1")});
        q.catalogue.setParameter(QStringLiteral("UserCount"), 1);
        q.catalogue.setParameter(QStringLiteral("Netaddress"), address);
        q.catalogue.setParameter(QStringLiteral("Netaddress1"), alternate);
        q.catalogue.execute();
    }

    // Reopening the list leaves the caller with the machine's rows, now including the new one, for
    // a later visit.
    q.list.setStatement({QStringLiteral("select * from UsersM where UserID=:UserID")});
    q.list.setParameter(QStringLiteral("UserID"), machineId);
    q.list.open();
}

void visit(const MainQueries& q, const QString& machineId)
{
    // With no rows there is no current row to read, so nothing is counted.
    if (q.list.isEmpty())
        return;
    // The stored address is trimmed and lowered, turned into its launch form, and the alternate
    // form is derived from that, so the catalogue update can match either form.
    const QString stored = trimLow(q.list.fieldAsText(QStringLiteral("UserNetRuL")));
    const QString launchForm = MakeLaunchForm(stored);
    const QString alternate = MakeAlternateForm(launchForm);

    // The machine's row is matched on the trimmed launch form, so it is found only where that
    // equals the stored address.
    q.rows.setStatement({QStringLiteral("update UsersM set UseCount=UseCount+:UseCount,Writetime=:Writetime where UserID=:UserID and UserNetRuL=:UserNetRuL")});
    q.rows.setParameter(QStringLiteral("UseCount"), 1);
    q.rows.setParameter(QStringLiteral("UserID"), machineId);
    q.rows.setParameter(QStringLiteral("UserNetRuL"), trimLow(launchForm));
    q.rows.setParameter(QStringLiteral("Writetime"), QDateTime::currentDateTime());
    q.rows.execute();

    // An update matching no catalogue row changes nothing, so visits to sites unknown to the
    // catalogue only touch the list.
    q.rows.setStatement({QStringLiteral("update Net set SumCount=SumCount+:SumCount,WriteTime=:WriteTime where NetAddress=:NetAddress or NetAddress=:NetAddress1")});
    q.rows.setParameter(QStringLiteral("SumCount"), 1);
    q.rows.setParameter(QStringLiteral("Writetime"), QDateTime::currentDateTime());
    q.rows.setParameter(QStringLiteral("Netaddress"), trimLow(launchForm));
    q.rows.setParameter(QStringLiteral("Netaddress1"), trimLow(alternate));
    q.rows.execute();
}

void clickCategory(const LibraryQueries& q, const QString& group, const QString& category)
{
    // The counter is matched on trimmed, lowered names, while the listing below uses the group and
    // category as given.
    q.counters.setStatement({QStringLiteral("update NetType set N_Count=N_Count+:N_Count where BigType=:BigType and type=:type")});
    q.counters.setParameter(QStringLiteral("N_Count"), 1);
    q.counters.setParameter(QStringLiteral("BigType"), trimLow(group));
    q.counters.setParameter(QStringLiteral("type"), trimLow(category));
    q.counters.execute();

    q.sites.setStatement({QStringLiteral("select * from Net where BigType=:BigType and NetType=:NetType order by SumCount Desc")});
    q.sites.setParameter(QStringLiteral("BigType"), group);
    q.sites.setParameter(QStringLiteral("NetType"), category);
    q.sites.open();
}

} // namespace FleetActions
