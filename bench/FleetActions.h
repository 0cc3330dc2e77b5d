#pragma once

#include <QString>

class TADOQuery;

// The actions of a running installation, as the fleet benchmark repeats
// them: the statements of TFMain::Edit3KeyPress (an addition),
// TFMain::DBGrid1DblClick (a visit from the machine's list) and
// TFKorvath::TreeView1Click (a category click), in the same order, through
// query objects, without the widgets around them.
namespace FleetActions {

struct MainQueries
{
    TADOQuery& list;     // ADOQuery1: the machine's list, its current row the one visited
    TADOQuery& rows;     // ADOQuery2
    TADOQuery& catalogue; // ADOQuery3
};

struct LibraryQueries
{
    TADOQuery& sites;    // the library's ADOQuery1
    TADOQuery& counters; // the library's ADOQuery2
};

// Adds a site to the machine's list; a site already there changes nothing.
void addSite(const MainQueries& q, const QString& machineId, const QString& name, const QString& address,
             const QString& trade);
// Visits the list's current row; an empty list does nothing.
void visit(const MainQueries& q, const QString& machineId);
// Clicks a category of a group: counts it and lists its sites.
void clickCategory(const LibraryQueries& q, const QString& group, const QString& category);

} // namespace FleetActions
