#pragma once

#include "ServerKind.h"

#include "Failure.h"

#include <QList>
#include <QString>
#include <QVariant>

class TADOQuery;

// One row of the machine's list in UsersM, as the list holds it.
struct Site
{
    qlonglong id = 0; // UsersMID
    QString name;     // UserNetName
    QString address;  // UserNetRuL
    QString trade;    // Calling
    QString userName;
    QString remark;
    QVariant writetime;
};

// A change the user asked for that the list's rules refuse; nothing was written.
class Refusal : public Failure
{
public:
    using Failure::Failure;
};

// Corrects, removes and puts back rows of the machine's list in UsersM. Each
// method runs its statements on the given query object and touches only rows
// of the given machine; a refused change throws Refusal and writes nothing.
// The catalogue's counters are never touched.
class SiteListStore
{
public:
    // Where the list is kept decides how a removed row is put back.
    using Server = ServerKind;

    explicit SiteListStore(TADOQuery& query, Server server = Server::Sqlite) : m_query(query), m_server(server) {}

    // The row of the list's open result; throws Failure when the catalogue
    // has not been upgraded yet (its rows have no UsersMID).
    static Site siteAt(const TADOQuery& list, int row);
    static bool canChange(const TADOQuery& list);

    // Sets name, address and trade of the row before.id to those of wanted,
    // trimmed. Refused: an empty name or address, or an address that another
    // row of the machine's list holds. Returns the row as written, or before
    // itself when nothing differs (then nothing is written).
    Site edit(const QString& machine, const Site& before, const Site& wanted);

    // Removes the rows of these sites.
    void remove(const QString& machine, const QList<Site>& sites);

    // Puts removed sites back: each the very row removed, as UsersMHistory
    // kept it (same UsersMID, visit count and times), into the list it was
    // removed from. On a server this is the routine UsersM_Restore, which
    // runs with the table owner's rights and restores nothing but a deleted
    // row. A site whose address the list holds again is left out, and so is
    // a row already back. Returns the sites put back.
    QList<Site> restore(const QString& machine, const QList<Site>& sites);

private:
    bool holdsAddress(const QString& machine, const QString& address, qlonglong otherThan);

    bool bringBack(const QString& machine, qlonglong id);
    bool holdsRow(const QString& machine, qlonglong id);

    TADOQuery& m_query;
    Server m_server;
};
