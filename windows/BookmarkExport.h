#pragma once

#include "Bookmark.h"

#include <QString>

class QWidget;
class Snapshot;
class TADOConnection;
class TADOQuery;

// The rows of the machine's list as bookmarks, in the rows' order: name,
// address, the trade (Calling) as folder path ("工作/文档" is the folder 文档
// in 工作; "∕", U+2215, is a "/" inside a folder's name), and the time of
// the row (Writetime) as the time it was added; the rows in the given order
// (all of them in their own order when none is given).
Bookmarks machineList(const Snapshot& rows, const QList<int>& order = {});

// The machine's list read afresh, most used first (as the list starts).
Bookmarks readMachineList(TADOConnection& connection, const QString& machineId);

// The "导出收藏夹…" command: a file chooser proposing velmora-bookmarks.html
// in the home folder, then the machine's list written there as a Netscape
// bookmark file (XBEL when the chosen name ends in .xbel): the rows of the
// main window's list in the order it shows them (shownList, its query
// object, and shownOrder, its rows in the grid's order), or read afresh when
// that is not open.
void exportBookmarks(QWidget* parent, TADOConnection& connection, const QString& machineId,
                     const TADOQuery* shownList = nullptr, const QList<int>& shownOrder = {});
