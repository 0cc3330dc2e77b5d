#pragma once

#include <QString>

class QWidget;

// The file choosers of the bookmark commands: Qt's own file dialog (named
// "BookmarkFileChooser"), titled with its command, which takes a typed path
// on Enter. Both start in the folder of the file last chosen in this run,
// else in the user's documents folder, else in the home folder. Returns the
// chosen path, empty when the user cancels.
namespace BookmarkFileChooser {

QString openFile(QWidget* parent, const QString& title);
QString saveFile(QWidget* parent, const QString& title, const QString& proposedName);

// Where the next chooser starts.
QString startingFolder();

// Starts the next chooser afresh, as at the start of a run.
void forgetLastFolder();

} // namespace BookmarkFileChooser
