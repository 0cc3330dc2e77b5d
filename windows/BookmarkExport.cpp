#include "BookmarkExport.h"

#include "BookmarkFileChooser.h"
#include "Failure.h"
#include "MessageBoxes.h"
#include "NetscapeHtml.h"
#include "TADOQuery.h"
#include "Trim.h"
#include "Xbel.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QDateTime writtenAt(const QString& text)
{
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return at;
}

} // namespace

Bookmarks readMachineList(TADOConnection& connection, const QString& machineId)
{
    TADOQuery list(connection, QStringLiteral("ADOQuery1"), 30);
    list.setStatement({QStringLiteral("select * from UsersM where UserID=:UserID order by UseCount Desc")});
    list.setParameter(QStringLiteral("UserID"), machineId);
    list.open();
    Bookmarks entries;
    for (list.first(); !list.eof(); list.next()) {
        Bookmark b;
        b.title = trimLow(list.fieldAsText(QStringLiteral("UserNetName")));
        b.address = trimLow(list.fieldAsText(QStringLiteral("UserNetRuL")));
        for (const QString& part : list.fieldAsText(QStringLiteral("Calling")).split(QLatin1Char('/'))) {
            if (!trimLow(part).isEmpty())
                b.folders << trimLow(part);
        }
        b.added = writtenAt(trimLow(list.fieldAsText(QStringLiteral("Writetime"))));
        entries << b;
    }
    return entries;
}

void exportBookmarks(QWidget* parent, TADOConnection& connection, const QString& machineId)
{
    const QString path =
        BookmarkFileChooser::saveFile(parent, QStringLiteral("导出收藏夹"), QStringLiteral("velmora-bookmarks.html"));
    if (path.isEmpty())
        return;
    const Bookmarks entries = readMachineList(connection, machineId);
    const bool xbel = path.endsWith(QLatin1String(".xbel"), Qt::CaseInsensitive);
    const QByteArray content = xbel ? Xbel::write(entries) : NetscapeHtml::write(entries);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw Failure(QStringLiteral("无法写入“%1”：%2").arg(path, file.errorString()));
    MessageBoxes::showMessage(QStringLiteral("已导出 %1 个网址到“%2”。").arg(entries.size()).arg(QFileInfo(path).fileName()));
}
