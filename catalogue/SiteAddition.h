#pragma once

#include "Failure.h"

#include <QList>
#include <QString>

#include <optional>

class TADOQuery;

// Adding one site to the machine's list, the rule the main window applies to
// what the user types and the bookmark import applies to every bookmark:
// the texts are trimmed; an empty address adds nothing; an address the
// machine's list already holds (exact trimmed text) adds nothing; otherwise
// the row is written, and when the catalogue holds the address or its
// alternate form the remark is "软件网址库" and every matching Net row gains
// one user.
//
// The duplicate check and the insert run on the list query object, the
// catalogue lookup and the count on the catalogue query object (the main
// window's ADOQuery2 and ADOQuery3). Every failing statement throws; what ran
// before it stays written.
class SiteAddition
{
public:
    enum class Outcome { NoAddress, AlreadyListed, Added, AddedFromCatalogue };

    struct Site
    {
        QString name;
        QString address;
        QString trade;
    };

    SiteAddition(TADOQuery& listQuery, TADOQuery& catalogueQuery, const QString& machineId);

    // remarkWhenUnknown is the remark of a site the catalogue does not hold.
    Outcome add(const Site& site, const QString& remarkWhenUnknown);

    // Adds the sites in order as add() adds each. Through the catalogue
    // service the sites' lookups travel together and then their writes, two
    // round trips for all of them (nothing a site's statements read is
    // written by another's); on a database each is added in turn. Stops at
    // the first failure: the outcomes are those of the sites before it.
    struct Outcomes
    {
        QList<Outcome> outcomes;
        std::optional<Failure> failure; // of the site after the last outcome
        bool failedAfterRow = false;    // that site's row was written, its count was not
    };
    Outcomes addAll(const QList<Site>& sites, const QString& remarkWhenUnknown);

    // After add() threw: whether its row had been written already, so that
    // only the catalogue's count of the site is missing.
    bool wroteRow() const { return m_wroteRow; }

private:
    Outcomes addAllTogether(const QList<Site>& sites, const QString& remarkWhenUnknown);
    void prepareListCheck(const QString& address);
    void prepareLookup(const QString& address, const QString& alternate);
    void prepareInsert(const QString& address, const Site& site, const QString& remark);
    void prepareCount(const QString& address, const QString& alternate);

    TADOQuery& m_list;
    TADOQuery& m_catalogue;
    QString m_machineId;
    bool m_wroteRow = false;
};
