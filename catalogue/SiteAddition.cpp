/*
 * Adds sites to the machine's UsersM list with four statements spread over two shared query
 * objects. The duplicate check and the insert run on the list query; the Net lookup and the
 * counter update run on the catalogue query. add() runs them in turn for one site, reading each
 * result before the next step. addAll() either loops over add() or, through the service, sends
 * every site's reads in one batch and every write in a second. m_wroteRow survives a throw so the
 * caller can tell a missing count from a missing row.
 */
#include "SiteAddition.h"

#include "AddressForms.h"
#include "StatementBatch.h"
#include "TADOConnection.h"
#include "TADOQuery.h"
#include "Trim.h"

#include <QDateTime>
#include <QSet>

SiteAddition::SiteAddition(TADOQuery& listQuery, TADOQuery& catalogueQuery, const QString& machineId)
    : m_list(listQuery), m_catalogue(catalogueQuery), m_machineId(machineId)
{
}

SiteAddition::Outcome SiteAddition::add(const Site& site, const QString& remarkWhenUnknown)
{
    // Reset first, so after a throw it reports only this call's insert.
    m_wroteRow = false;
    const QString address = trimLow(site.address);
    // An address that trims to nothing runs no statement at all.
    if (address.isEmpty())
        return Outcome::NoAddress;

    prepareListCheck(address);
    m_list.open();
    if (m_list.recordCount() != 0)
        return Outcome::AlreadyListed;

    // Net is searched under both forms, so a site stored under either counts as known.
    const QString alternate = trimLow(MakeAlternateForm(address));
    prepareLookup(address, alternate);
    m_catalogue.open();
    const bool knownToCatalogue = m_catalogue.recordCount() > 0;

    // The row is written before the catalogue counts it, so a failed insert
    // leaves no addition counted.
    prepareInsert(address, site, knownToCatalogue ? QStringLiteral("软件网址库") : remarkWhenUnknown);
    m_list.execute();
    m_wroteRow = true;

    if (knownToCatalogue) {
        prepareCount(address, alternate);
        m_catalogue.execute();
    }
    return knownToCatalogue ? Outcome::AddedFromCatalogue : Outcome::Added;
}

SiteAddition::Outcomes SiteAddition::addAll(const QList<Site>& sites, const QString& remarkWhenUnknown)
{
    if (m_list.connection().settings().viaService())
        return addAllTogether(sites, remarkWhenUnknown);
    Outcomes done;
    for (const Site& site : sites) {
        try {
            done.outcomes << add(site, remarkWhenUnknown);
        } catch (const Failure& failure) {
            done.failure = failure;
            done.failedAfterRow = m_wroteRow;
            break;
        }
    }
    return done;
}

SiteAddition::Outcomes SiteAddition::addAllTogether(const QList<Site>& sites, const QString& remarkWhenUnknown)
{
    Outcomes done;
    m_wroteRow = false;
    QStringList addresses;
    QStringList alternates;
    StatementBatch lookups(m_list.connection());
    for (const Site& site : sites) {
        addresses << trimLow(site.address);
        alternates << trimLow(MakeAlternateForm(addresses.last()));
        if (addresses.last().isEmpty())
            continue;
        // Each prepare is followed at once by its add, because the next prepare resets the same
        // query object.
        prepareListCheck(addresses.last());
        lookups.add(m_list, true);
        prepareLookup(addresses.last(), alternates.last());
        lookups.add(m_catalogue, true);
    }
    const StatementBatch::Outcome looked = lookups.run();
    if (looked.failure) {
        done.failure = looked.failure; // nothing of these sites is written
        return done;
    }

    // What each site will be, and the writes that make it so.
    QList<Outcome> planned;
    QList<int> lastWriteOf; // the index of each site's last write, -1 when it writes nothing
    StatementBatch writes(m_list.connection());
    std::size_t read = 0;
    QSet<QString> added; // an address twice among these sites is added once, as one by one would
    for (int i = 0; i < sites.size(); ++i) {
        if (addresses[i].isEmpty()) {
            planned << Outcome::NoAddress;
            lastWriteOf << -1;
            continue;
        }
        // read steps two at a time over non-empty sites only. For sites A, empty, B: A's check is
        // at 0, A's lookup at 1, B's check at 2 and B's lookup at 3.
        const bool listed = looked.rows[read]->rowCount() != 0;
        const bool known = looked.rows[read + 1]->rowCount() > 0;
        read += 2;
        // An address inserted earlier in this call counts as listed, since the batched check ran
        // before that insert.
        if (listed || added.contains(addresses[i])) {
            planned << Outcome::AlreadyListed;
            lastWriteOf << -1;
            continue;
        }
        prepareInsert(addresses[i], sites[i], known ? QStringLiteral("软件网址库") : remarkWhenUnknown);
        writes.add(m_list, false);
        if (known) {
            prepareCount(addresses[i], alternates[i]);
            writes.add(m_catalogue, false);
        }
        added.insert(addresses[i]);
        planned << (known ? Outcome::AddedFromCatalogue : Outcome::Added);
        // Example: a known first site writes insert 0 and count 1, so its last write is 1; an
        // unknown second site writes insert 2.
        lastWriteOf << writes.size() - 1;
    }
    const StatementBatch::Outcome wrote = writes.run();
    // The number of result entries is taken as the number of writes completed, so write ran is the
    // one that failed.
    const int ran = int(wrote.rows.size());
    for (int i = 0; i < sites.size(); ++i) {
        // Sites writing nothing hold -1 and never stop the walk. Continuing the example: a failure
        // at write 1 gives ran 1 and failedAfterRow true for the first site; a failure at write 0
        // gives false.
        if (wrote.failure && lastWriteOf[i] >= ran) {
            done.failure = wrote.failure;
            // The site's insert ran when its count is the statement that failed.
            done.failedAfterRow = planned[i] == Outcome::AddedFromCatalogue && lastWriteOf[i] == ran;
            m_wroteRow = done.failedAfterRow;
            break;
        }
        done.outcomes << planned[i];
    }
    return done;
}

void SiteAddition::prepareListCheck(const QString& address)
{
    // These texts must match the ProgramStatements entries exactly, or the catalogue service
    // refuses them.
    m_list.setStatement({QStringLiteral("select * from UsersM where UserID=:UserID and UserNetRuL=:UserNetRuL")});
    m_list.setParameter(QStringLiteral("UserID"), m_machineId);
    m_list.setParameter(QStringLiteral("UserNetRuL"), address);
}

void SiteAddition::prepareLookup(const QString& address, const QString& alternate)
{
    m_catalogue.setStatement({QStringLiteral("select * from Net where NetAddress=:NetAddress or NetAddress=:NetAddress1")});
    m_catalogue.setParameter(QStringLiteral("Netaddress"), address);
    m_catalogue.setParameter(QStringLiteral("Netaddress1"), alternate);
}

void SiteAddition::prepareInsert(const QString& address, const Site& site, const QString& remark)
{
    m_list.setStatement({QStringLiteral("insert into UsersM(UserID,UserName,UserNetName,UserNetRuL,Calling,Writetime,Remark)"),
                         QStringLiteral("values(:UserID,:UserName,:UserNetName,:UserNetRuL,:Calling,:Writetime,:Remark)")});
    m_list.setParameter(QStringLiteral("UserID"), m_machineId);
    // UserName is always written empty; UserID alone names the machine.
    m_list.setParameter(QStringLiteral("UserName"), QString(""));
    m_list.setParameter(QStringLiteral("UserNetName"), trimLow(site.name));
    m_list.setParameter(QStringLiteral("UserNetRuL"), address);
    m_list.setParameter(QStringLiteral("Calling"), trimLow(site.trade));
    m_list.setParameter(QStringLiteral("Writetime"), QDateTime::currentDateTime());
    m_list.setParameter(QStringLiteral("Remark"), remark);
}

void SiteAddition::prepareCount(const QString& address, const QString& alternate)
{
    m_catalogue.setStatement({QStringLiteral("update Net set UserCount=UserCount+:UserCount where NetAddress=:NetAddress or NetAddress=:NetAddress1")});
    // One user is added to every Net row matching either form.
    m_catalogue.setParameter(QStringLiteral("UserCount"), 1);
    m_catalogue.setParameter(QStringLiteral("Netaddress"), address);
    m_catalogue.setParameter(QStringLiteral("Netaddress1"), alternate);
}
