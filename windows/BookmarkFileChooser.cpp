#include "BookmarkFileChooser.h"

#include <QFileDialog>

namespace BookmarkFileChooser {
namespace {

QString choose(QFileDialog& dialog)
{
    dialog.setObjectName(QStringLiteral("BookmarkFileChooser"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString openFile(QWidget* parent, const QString& title)
{
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("收藏夹文件 (*.html *.htm *.xbel *.xml *.json Bookmarks)"),
                           QStringLiteral("所有文件 (*)")});
    return choose(dialog);
}

QString saveFile(QWidget* parent, const QString& title, const QString& proposedPath)
{
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("收藏夹 HTML 文件 (*.html *.htm)"), QStringLiteral("XBEL 文件 (*.xbel)")});
    dialog.setDirectory(QFileInfo(proposedPath).absolutePath());
    dialog.selectFile(QFileInfo(proposedPath).fileName());
    return choose(dialog);
}

} // namespace BookmarkFileChooser
