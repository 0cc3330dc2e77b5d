#pragma once

#include <QIdentityProxyModel>

// The file list of Qt's own file dialog as a Chinese user reads it, whatever
// locale the program was started in: sizes, file types and dates in the
// program's (Chinese) locale, a folder called "文件夹". Qt's dialog takes
// them from the system's locale and from translations Debian does not
// carry for these words.
class FileListInChinese : public QIdentityProxyModel
{
    Q_OBJECT

public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};
