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
    return list.snapshot() && list.snapshot()->columnIndex(QStringLiteral("UsersMID")) >= 0;
}

Site SiteListStore::siteAt(const TADOQuery& list, int row)
{
    const Snapshot* snapshot = list.snapshot();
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
    if (!numbered || site.id <= 0)
        throw Failure(kNotUpgraded);
    site.name = text("UserNetName");
    site.address = text("UserNetRuL");
    site.trade = text("Calling");
    site.userName = text("UserName");
    site.remark = text("Remark");
    const int writetime = snapshot->columnIndex(QStringLiteral("Writetime"));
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
    if (after.name.isEmpty())
        throw Refusal(QStringLiteral("网站名称不能为空。"));
    if (after.address.isEmpty())
        throw Refusal(QStringLiteral("网址不能为空。"));
    if (after.name == before.name && after.address == before.address && after.trade == before.trade)
        return before;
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
        m_query.setStatement({QStringLiteral("delete from UsersM where UserID=:UserID and UsersMID=:UsersMID")});
        m_query.setParameter(QStringLiteral("UserID"), machine);
        m_query.setParameter(QStringLiteral("UsersMID"), site.id);
        m_query.execute();
    }
}

QList<Site> SiteListStore::restore(const QString& machine, const QList<Site>& sites)
{
    QList<Site> restored;
    for (const Site& site : sites) {
        if (holdsAddress(machine, site.address, 0))
            continue;
        m_query.setStatement({QStringLiteral("insert into UsersM(UserID,UserName,UserNetName,UserNetRuL,Calling,Writetime,Remark)"),
                              QStringLiteral("values(:UserID,:UserName,:UserNetName,:UserNetRuL,:Calling,:Writetime,:Remark)")});
        m_query.setParameter(QStringLiteral("UserID"), machine);
        m_query.setParameter(QStringLiteral("UserName"), site.userName);
        m_query.setParameter(QStringLiteral("UserNetName"), site.name);
        m_query.setParameter(QStringLiteral("UserNetRuL"), site.address);
        m_query.setParameter(QStringLiteral("Calling"), site.trade);
        m_query.setParameter(QStringLiteral("Writetime"), site.writetime);
        m_query.setParameter(QStringLiteral("Remark"), site.remark);
        m_query.execute();
        restored << site;
    }
    return restored;
}
