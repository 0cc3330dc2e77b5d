#pragma once

#include "Bookmark.h"

#include <QString>

class QWidget;
class TADOConnection;

// The machine's list as bookmarks: name, address, the trade (Calling) as
// folder path ("工作/文档" is the folder 文档 in 工作), and the time the row
// was written (Writetime) as the time it was added; most visited first.
Bookmarks readMachineList(TADOConnection& connection, const QString& machineId);

// The "导出收藏夹…" command: a file chooser proposing velmora-bookmarks.html
// in the home folder, then the machine's list written there as a Netscape
// bookmark file (XBEL when the chosen name ends in .xbel).
void exportBookmarks(QWidget* parent, TADOConnection& connection, const QString& machineId);
