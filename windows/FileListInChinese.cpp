/*
 * Replaces only the display text of a QFileSystemModel's size, type and modified columns,
 * formatting them with a default-constructed QLocale. Names, other roles and any source that is
 * not a file system model pass through to the source's own data.
 */
#include "FileListInChinese.h"

#include <QDateTime>
#include <QFileSystemModel>
#include <QLocale>
#include <QMimeDatabase>

namespace {

// The column order QFileSystemModel uses: 0 name, 1 size, 2 type, 3 date modified.
enum Column { Name, Size, Type, Modified };

} // namespace

QVariant FileListInChinese::data(const QModelIndex& index, int role) const
{
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || !files || index.column() == Name)
        return QIdentityProxyModel::data(index, role);
    const QFileInfo file = files->fileInfo(mapToSource(index));
    const QLocale locale;
    switch (index.column()) {
    case Size:
        // A folder shows no size, as the size column is left empty for it.
        return file.isDir() ? QString() : locale.formattedDataSize(file.size());
    case Type:
        if (file.isDir())
            return QStringLiteral("文件夹");
        // The type text comes from the MIME database's description of the file rather than from
        // the source model.
        return QMimeDatabase().mimeTypeForFile(file).comment();
    case Modified:
        return locale.toString(file.lastModified(), QLocale::ShortFormat);
    default:
        return QIdentityProxyModel::data(index, role);
    }
}
