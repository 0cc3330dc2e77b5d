/*
 * Changes the machine's rows in UsersM through one shared query object. Each method sets that
 * object's statement and parameters before running it, so calls must not overlap on it. siteAt
 * reads a row of the list's result into a Site, and edit and remove write by UsersMID. restore
 * puts deleted rows back from UsersMHistory, by a server routine or by an insert on SQLite, then
 * checks that each row is present.
 */
#include "SiteListStore.h"

#include "Snapshot.h"
#include "TADOQuery.h"
#include "Trim.h"

namespace {

const QString kNotUpgraded = QStringLiteral(
    "网站数据库还没有升级，不能修改或删除网站。请管理员升级网站数据库后再试。");

} // namespace

bool SiteListStore::canChange(const TADOQuery& list)
{
    // Only a result that carries UsersMID can address a single row for change or removal.
    return list.snapshot() && list.snapshot()->columnIndex(QStringLiteral("UsersMID")) >= 0;
}

Site SiteListStore::siteAt(const TADOQuery& list, int row)
{
    const Snapshot* snapshot = list.snapshot();
    // A missing or out-of-range row is reported before the catalogue check, so with no selection
    // the message concerns the selection.
    if (!snapshot || row < 0 || row >= snapshot->rowCount())
        throw Failure(QStringLiteral("没有选中网站。"));
    if (!canChange(list))
        throw Failure(kNotUpgraded);
    auto text = [&](const char* field) {
        const int column = snapshot->columnIndex(QString::fromLatin1(field));
        return column < 0 ? QString() : snapshot->text(row, column);
    };
    Site site;
    bool numbered = false;
    site.id = snapshot->toInteger(row, snapshot->columnIndex(QStringLiteral("UsersMID")), &numbered);
    // A UsersMID that is not an integer, or is not positive, is treated as an unupgraded
    // catalogue.
    if (!numbered || site.id <= 0)
        throw Failure(kNotUpgraded);
    site.name = text("UserNetName");
    site.address = text("UserNetRuL");
    site.trade = text("Calling");
    site.userName = text("UserName");
    site.remark = text("Remark");
    const int writetime = snapshot->columnIndex(QStringLiteral("Writetime"));
    // A missing or null Writetime becomes a null QVariant of QDateTime type rather than an invalid
    // QVariant.
    site.writetime = writetime >= 0 && !snapshot->isNull(row, writetime) ? snapshot->value(row, writetime)
                                                                         : QVariant(QMetaType(QMetaType::QDateTime));
    return site;
}

bool SiteListStore::holdsAddress(const QString& machine, const QString& address, qlonglong otherThan)
{
    m_query.setStatement({QStringLiteral("select * from UsersM where UserID=:UserID and UserNetRuL=:UserNetRuL")});
    m_query.setParameter(QStringLiteral("UserID"), machine);
    m_query.setParameter(QStringLiteral("UserNetRuL"), address);
    m_query.open();
    bool held = false;
    // Every row with that address is read, and one whose UsersMID differs from otherThan is
    // enough. With otherThan 0, any such row counts unless its UsersMID is 0.
    for (m_query.first(); !m_query.eof(); m_query.next())
        held = held || m_query.fieldAsInteger(QStringLiteral("UsersMID")) != otherThan;
    m_query.close();
    return held;
}

Site SiteListStore::edit(const QString& machine, const Site& before, const Site& wanted)
{
    Site after = before;
    after.name = trimLow(wanted.name);
    after.address = trimLow(wanted.address);
    after.trade = trimLow(wanted.trade);
    // Checked on the trimmed values and before the unchanged test, so a blank name is refused even
    // when the row's name was already blank.
    if (after.name.isEmpty())
        throw Refusal(QStringLiteral("网站名称不能为空。"));
    if (after.address.isEmpty())
        throw Refusal(QStringLiteral("网址不能为空。"));
    if (after.name == before.name && after.address == before.address && after.trade == before.trade)
        return before;
    // Runs only when the address changes, and leaves out the row itself by its id.
    if (after.address != before.address && holdsAddress(machine, after.address, before.id))
        throw Refusal(QStringLiteral("本机的网站列表中已有网址“%1”，不能重复。").arg(after.address));

    m_query.setStatement({QStringLiteral("update UsersM set UserNetName=:UserNetName,UserNetRuL=:UserNetRuL,Calling=:Calling "
                                         "where UserID=:UserID and UsersMID=:UsersMID")});
    m_query.setParameter(QStringLiteral("UserNetName"), after.name);
    m_query.setParameter(QStringLiteral("UserNetRuL"), after.address);
    m_query.setParameter(QStringLiteral("Calling"), after.trade);
    m_query.setParameter(QStringLiteral("UserID"), machine);
    m_query.setParameter(QStringLiteral("UsersMID"), before.id);
    m_query.execute();
    return after;
}

void SiteListStore::remove(const QString& machine, const QList<Site>& sites)
{
    for (const Site& site : sites) {
        // Each delete names both the machine and the UsersMID, so the id of another machine's row
        // deletes nothing.
        m_query.setStatement({QStringLiteral("delete from UsersM where UserID=:UserID and UsersMID=:UsersMID")});
        m_query.setParameter(QStringLiteral("UserID"), machine);
        m_query.setParameter(QStringLiteral("UsersMID"), site.id);
        m_query.execute();
    }
}

bool SiteListStore::bringBack(const QString& machine, qlonglong id)
{
    switch (m_server) {
    case Server::Postgresql:
        // On PostgreSQL the routine is called inside a select, so the query is opened and closed
        // rather than executed.
        m_query.setStatement({QStringLiteral("select UsersM_Restore(:UserID, :UsersMID)")});
        m_query.setParameter(QStringLiteral("UserID"), machine);
        m_query.setParameter(QStringLiteral("UsersMID"), id);
        m_query.open();
        m_query.close();
        break;
    case Server::SqlServer:
        m_query.setStatement({QStringLiteral("exec dbo.UsersM_Restore :UserID, :UsersMID")});
        m_query.setParameter(QStringLiteral("UserID"), machine);
        m_query.setParameter(QStringLiteral("UsersMID"), id);
        m_query.execute();
        break;
    case Server::Sqlite:
        // The same as the servers' routine: the latest deletion of that row
        // of that machine, unless the row or its address is in the list.
        m_query.setStatement({QStringLiteral("insert into UsersM(UsersMID,UserID,UserName,UserNetName,UserNetRuL,Calling,Writetime,Remark,UseCount)"),
                              QStringLiteral("select h.UsersMID,h.UserID,h.UserName,h.UserNetName,h.UserNetRuL,h.Calling,h.Writetime,h.Remark,h.UseCount"),
                              QStringLiteral("from UsersMHistory h where h.UsersMHistoryID=(select max(UsersMHistoryID) from UsersMHistory"),
                              QStringLiteral("where UsersMID=:UsersMID and UserID=:UserID and Action='delete')"),
                              QStringLiteral("and not exists (select * from UsersM where UsersMID=:UsersMID1)"),
                              QStringLiteral("and not exists (select * from UsersM u where u.UserID=:UserID1 and u.UserNetRuL=h.UserNetRuL)")});
        m_query.setParameter(QStringLiteral("UsersMID"), id);
        m_query.setParameter(QStringLiteral("UserID"), machine);
        m_query.setParameter(QStringLiteral("UsersMID1"), id);
        m_query.setParameter(QStringLiteral("UserID1"), machine);
        m_query.execute();
        break;
    }
    // Success is judged by whether the row is present afterwards, not by what the statement
    // reported.
    return holdsRow(machine, id);
}

bool SiteListStore::holdsRow(const QString& machine, qlonglong id)
{
    m_query.setStatement({QStringLiteral("select * from UsersM where UserID=:UserID and UsersMID=:UsersMID")});
    m_query.setParameter(QStringLiteral("UserID"), machine);
    m_query.setParameter(QStringLiteral("UsersMID"), id);
    m_query.open();
    const bool held = !m_query.eof();
    m_query.close();
    return held;
}

QList<Site> SiteListStore::restore(const QString& machine, const QList<Site>& sites)
{
    QList<Site> restored;
    for (const Site& site : sites) {
        // Checked first, so a site whose address or row is already back never reaches bringBack.
        if (holdsAddress(machine, site.address, 0) || holdsRow(machine, site.id))
            continue;
        // Only sites found in the list afterwards are returned. On SQLite, for instance, a row
        // with no recorded deletion inserts nothing and is left out.
        if (bringBack(machine, site.id))
            restored << site;
    }
    return restored;
}
