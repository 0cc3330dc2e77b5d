/*
 * Locates the manual shipped beside the executable and opens it. path() checks the file that
 * expectedPath() builds relative to the executable's folder. open() shows an error box either when
 * that file is missing or when the browser could not be launched. addTo() connects a menu action
 * to open().
 */
#include "UserManual.h"

#include "MessageBoxes.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>

namespace UserManual {
namespace {

QString expectedPath()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../share/doc/velmora/manual/index.html"));
}

} // namespace

QString path()
{
    const QFileInfo file(expectedPath());
    return file.isFile() ? file.canonicalFilePath() : QString();
}

void open()
{
    const QString manual = path();
    if (manual.isEmpty()) {
        // cleanPath collapses the "bin/../share" in the path, so the message shows the plain
        // location where the file was looked for.
        MessageBoxes::showError(QStringLiteral("找不到使用说明：%1\n请重新安装本软件。").arg(QDir::cleanPath(expectedPath())));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(manual)))
        MessageBoxes::showError(QStringLiteral("无法在浏览器中打开使用说明：%1").arg(manual));
}

QAction* addTo(QMenu* menu)
{
    auto* action = menu->addAction(QStringLiteral("使用说明"));
    action->setObjectName(QStringLiteral("UserManual"));
    QObject::connect(action, &QAction::triggered, action, [] { open(); });
    return action;
}

} // namespace UserManual
