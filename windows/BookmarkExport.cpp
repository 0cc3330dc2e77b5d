/*
 * Turns the machine's stored rows into bookmarks and writes them to a file. machineList() maps
 * Snapshot columns to Bookmark fields, and readMachineList() queries UsersM for one machine.
 * exportBookmarks() asks for a path, prefers the list already shown over a fresh read, picks XBEL
 * or Netscape HTML by the extension and writes through QSaveFile.
 */
#include "BookmarkExport.h"

#include "BookmarkFileChooser.h"
#include "Failure.h"
#include "MessageBoxes.h"
#include "NetscapeHtml.h"
#include "Snapshot.h"
#include "TADOQuery.h"
#include "Trim.h"
#include "Xbel.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// The row's time as SQLite ("2024-05-01T08:30:00.000"), PostgreSQL and
// SQL Server ("2024-05-01 08:30:00", with or without milliseconds) give it.
QDateTime writtenAt(const QString& text)
{
    // Each format is tried on the first length characters only. For example, "2024-05-01
    // 08:30:00.1234567" is cut to 23 characters and matches the second format. When nothing
    // parses, an invalid QDateTime is returned.
    const std::pair<const char*, int> formats[] = {{"yyyy-MM-dd'T'HH:mm:ss.zzz", 23}, {"yyyy-MM-dd HH:mm:ss.zzz", 23},
                                                   {"yyyy-MM-dd'T'HH:mm:ss", 19}, {"yyyy-MM-dd HH:mm:ss", 19}};
    for (const auto& [format, length] : formats) {
        const QDateTime at = QDateTime::fromString(text.left(length), QString::fromLatin1(format));
        if (at.isValid())
            return at;
    }
    return {};
}

} // namespace

Bookmarks machineList(const Snapshot& rows, const QList<int>& order)
{
    // Only the time column is checked below for a negative index; without a Writetime column, no
    // bookmark has its added time set.
    const int name = rows.columnIndex(QStringLiteral("UserNetName"));
    const int address = rows.columnIndex(QStringLiteral("UserNetRuL"));
    const int trade = rows.columnIndex(QStringLiteral("Calling"));
    const int time = rows.columnIndex(QStringLiteral("Writetime"));
    Bookmarks entries;
    entries.reserve(rows.rowCount());
    QList<int> rowsInOrder = order;
    if (rowsInOrder.isEmpty())
        for (int row = 0; row < rows.rowCount(); ++row)
            rowsInOrder << row;
    for (const int row : rowsInOrder) {
        Bookmark b;
        b.title = trimLow(rows.text(row, name));
        b.address = trimLow(rows.text(row, address));
        // "/" separates folders; the division slash an import put for a "/"
        // inside a folder's name is that "/" again.
        for (QString part : rows.text(row, trade).split(QLatin1Char('/'))) {
            // Example: "工作/a∕b" splits into "工作" and "a∕b", and the second becomes "a/b". Empty
            // parts, from "//" or a trailing "/", are dropped.
            part = trimLow(part.replace(QChar(0x2215), QLatin1Char('/')));
            if (!part.isEmpty())
                b.folders << part;
        }
        if (time >= 0) {
            const QVariant value = rows.value(row, time);
            // A value that is already a date time is used directly; any other value goes through
            // writtenAt as trimmed text.
            b.added = value.metaType().id() == QMetaType::QDateTime ? value.toDateTime() : writtenAt(trimLow(rows.text(row, time)));
        }
        entries << b;
    }
    return entries;
}

Bookmarks readMachineList(TADOConnection& connection, const QString& machineId)
{
    TADOQuery list(connection, QStringLiteral("ADOQuery1"), 30);
    list.setStatement({QStringLiteral("select * from UsersM where UserID=:UserID order by UseCount Desc")});
    list.setParameter(QStringLiteral("UserID"), machineId);
    list.open();
    return machineList(*list.snapshot());
}

void exportBookmarks(QWidget* parent, TADOConnection& connection, const QString& machineId, const TADOQuery* shownList,
                     const QList<int>& shownOrder)
{
    const QString path =
        BookmarkFileChooser::saveFile(parent, QStringLiteral("导出收藏夹"), QStringLiteral("velmora-bookmarks.html"));
    if (path.isEmpty())
        return;
    // shownOrder applies only to the shown snapshot; a fresh read keeps the query's UseCount
    // order.
    const Bookmarks entries = shownList && shownList->snapshot() ? machineList(*shownList->snapshot(), shownOrder)
                                                                 : readMachineList(connection, machineId);
    const bool xbel = path.endsWith(QLatin1String(".xbel"), Qt::CaseInsensitive);
    const QByteArray content = xbel ? Xbel::write(entries) : NetscapeHtml::write(entries);

    QSaveFile file(path);
    // QSaveFile replaces the target only on commit, so a short write or a failed commit leaves any
    // earlier file in place and raises Failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw Failure(QStringLiteral("无法写入“%1”：%2").arg(path, file.errorString()));
    MessageBoxes::showMessage(QStringLiteral("已导出 %1 个网址到“%2”。").arg(entries.size()).arg(QFileInfo(path).fileName()));
}
