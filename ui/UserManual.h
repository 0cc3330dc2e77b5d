#pragma once

#include <QString>

class QAction;
class QMenu;

// The Chinese user manual shipped with the program: share/doc/velmora/
// manual/index.html beside the program's bin folder (/usr/share/doc/...
// for /usr/bin/velmora; the build tree is laid out the same way), opened
// in the user's browser.
namespace UserManual {

// The manual's index.html, canonical; empty when it is not there.
QString path();

// Opens it in the browser; says so in Chinese when it is missing or no
// browser opened it.
void open();

// The "使用说明" entry (named "UserManual") at the end of the menu.
QAction* addTo(QMenu* menu);

} // namespace UserManual
