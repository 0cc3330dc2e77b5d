#pragma once

#include <QString>

class QWidget;

// The file choosers of the bookmark commands: Qt's own file dialog (named
// "BookmarkFileChooser"), titled with its command, which takes a typed path
// on Enter. Returns the chosen path, empty when the user cancels.
namespace BookmarkFileChooser {

QString openFile(QWidget* parent, const QString& title);
QString saveFile(QWidget* parent, const QString& title, const QString& proposedPath);

} // namespace BookmarkFileChooser
