/*
 * Runs Qt's own file dialog for opening or saving bookmark files. openFile and saveFile set the
 * mode, filters and starting folder, then hand over to choose(). choose() finishes the setup, runs
 * the dialog and stores the chosen file's folder. startingFolder() checks that stored folder
 * first, until forgetLastFolder() clears it.
 */
#include "BookmarkFileChooser.h"

#include "FileListInChinese.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>
#include <QFileDialog>
#include <QStandardPaths>

namespace BookmarkFileChooser {
namespace {

// A function-local static, so the remembered folder lasts the whole run and is shared by both
// choosers.
QString& lastFolder()
{
    static QString folder;
    return folder;
}

QString choose(QFileDialog& dialog)
{
    dialog.setObjectName(QStringLiteral("BookmarkFileChooser"));
    // The proxy model and the child lookups below take effect only in Qt's own dialog widgets, not
    // in a native dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The filters are shown by their Chinese names alone: their patterns
    // hold Chromium's file name "Bookmarks".
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setProxyModel(new FileListInChinese(&dialog));
    // Each column as wide as what it shows, once the folder has been read.
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* files = dialog.findChild<QFileSystemModel*>();
    if (list && files) {
        QObject::connect(files, &QFileSystemModel::directoryLoaded, list, [list] {
            // Column 0, the name, keeps its width. The other columns are fitted to their contents
            // each time a folder finishes loading.
            for (int column = 1; column < list->header()->count(); ++column)
                list->resizeColumnToContents(column);
        });
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString chosen = dialog.selectedFiles().constFirst();
    lastFolder() = QFileInfo(chosen).absolutePath();
    return chosen;
}

} // namespace

QString startingFolder()
{
    // A remembered folder that has been deleted since falls through to Documents, then to the home
    // folder.
    if (!lastFolder().isEmpty() && QFileInfo(lastFolder()).isDir())
        return lastFolder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void forgetLastFolder()
{
    lastFolder().clear();
}

QString openFile(QWidget* parent, const QString& title)
{
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("收藏夹文件 (*.html *.htm *.xbel *.xml *.json Bookmarks)"),
                           QStringLiteral("所有文件 (*)")});
    dialog.setDirectory(startingFolder());
    return choose(dialog);
}

QString saveFile(QWidget* parent, const QString& title, const QString& proposedName)
{
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("收藏夹 HTML 文件 (*.html *.htm)"), QStringLiteral("XBEL 文件 (*.xbel)")});
    dialog.setDirectory(startingFolder());
    dialog.selectFile(proposedName);
    return choose(dialog);
}

} // namespace BookmarkFileChooser
