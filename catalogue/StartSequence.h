#pragma once

#include <QString>

#include <functional>

class TADOQuery;

// The statements of a start, in the order the main window's FormShow runs
// them: the recommended, ranking and advert panels, the start-up record of
// the machine, the user count and the machine's list. What each step reads
// goes to the receiver as soon as it is read, so a step that fails leaves
// what the earlier steps showed. The sequence knows nothing of widgets: the
// window shows what it receives, and the fleet benchmark runs the same
// sequence for many simulated installations without a window.
namespace StartSequence {

enum class Panel { Recommended, Ranking, Advert };

struct Receiver
{
    // Row `row` (from 0, in the server's order) of a panel's statement, with
    // its caption and address trimmed.
    std::function<void(Panel panel, int row, const QString& caption, const QString& address)> panelRow;
    // The number of start-up records of every machine, once it is known.
    std::function<void(qlonglong users)> userCount;
};

// The main window's query objects that a start uses.
struct Queries
{
    TADOQuery& list;        // ADOQuery1: the machine's list, left open for the grid
    TADOQuery& recommended; // ADOQuery4
    TADOQuery& ranking;     // ADOQuery5, then the start-up record lookup
    TADOQuery& adverts;     // ADOQuery6, then the start-up record's write and the user count
};

// Runs every statement of a start; throws Failure at the first that fails.
void run(const Queries& queries, const QString& machineId, const Receiver& receiver);

} // namespace StartSequence
