#include "SiteAddition.h"

#include "AddressForms.h"
#include "TADOQuery.h"
#include "Trim.h"

#include <QDateTime>

SiteAddition::SiteAddition(TADOQuery& listQuery, TADOQuery& catalogueQuery, const QString& machineId)
    : m_list(listQuery), m_catalogue(catalogueQuery), m_machineId(machineId)
{
}

SiteAddition::Outcome SiteAddition::add(const Site& site, const QString& remarkWhenUnknown)
{
    m_wroteRow = false;
    const QString address = trimLow(site.address);
    if (address.isEmpty())
        return Outcome::NoAddress;

    m_list.setStatement({QStringLiteral("select * from UsersM where UserID=:UserID and UserNetRuL=:UserNetRuL")});
    m_list.setParameter(QStringLiteral("UserID"), m_machineId);
    m_list.setParameter(QStringLiteral("UserNetRuL"), address);
    m_list.open();
    if (m_list.recordCount() != 0)
        return Outcome::AlreadyListed;

    QString remark = remarkWhenUnknown;
    const QString alternate = trimLow(MakeAlternateForm(address));

    m_catalogue.setStatement({QStringLiteral("select * from Net where NetAddress=:NetAddress or NetAddress=:NetAddress1")});
    m_catalogue.setParameter(QStringLiteral("Netaddress"), address);
    m_catalogue.setParameter(QStringLiteral("Netaddress1"), alternate);
    m_catalogue.open();
    const bool knownToCatalogue = m_catalogue.recordCount() > 0;
    if (knownToCatalogue)
        remark = QStringLiteral("软件网址库");

    // The row is written before the catalogue counts it, so a failed insert
    // leaves no addition counted.
    m_list.setStatement({QStringLiteral("insert into UsersM(UserID,UserName,UserNetName,UserNetRuL,Calling,Writetime,Remark)"),
                         QStringLiteral("values(:UserID,:UserName,:UserNetName,:UserNetRuL,:Calling,:Writetime,:Remark)")});
    m_list.setParameter(QStringLiteral("UserID"), m_machineId);
    m_list.setParameter(QStringLiteral("UserName"), QString(""));
    m_list.setParameter(QStringLiteral("UserNetName"), trimLow(site.name));
    m_list.setParameter(QStringLiteral("UserNetRuL"), address);
    m_list.setParameter(QStringLiteral("Calling"), trimLow(site.trade));
    m_list.setParameter(QStringLiteral("Writetime"), QDateTime::currentDateTime());
    m_list.setParameter(QStringLiteral("Remark"), remark);
    m_list.execute();
    m_wroteRow = true;

    if (knownToCatalogue) {
        m_catalogue.setStatement({QStringLiteral("update Net set UserCount=UserCount+:UserCount where NetAddress=:NetAddress or NetAddress=:NetAddress1")});
        m_catalogue.setParameter(QStringLiteral("UserCount"), 1);
        m_catalogue.setParameter(QStringLiteral("Netaddress"), address);
        m_catalogue.setParameter(QStringLiteral("Netaddress1"), alternate);
        m_catalogue.execute();
    }
    return knownToCatalogue ? Outcome::AddedFromCatalogue : Outcome::Added;
}
