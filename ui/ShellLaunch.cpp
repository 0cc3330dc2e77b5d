/*
 * Checks an address through LaunchUrl and shows the refusal when it is invalid. Otherwise it
 * passes the request to an installed handler or to QDesktopServices.
 */
#include "ShellLaunch.h"

#include "LaunchUrl.h"
#include "MessageBoxes.h"

#include <QDesktopServices>
#include <QUrl>

namespace ShellLaunch {
namespace {

Handler& installedHandler()
{
    static Handler handler;
    return handler;
}

} // namespace

bool execute(const QString& verb, const QString& file)
{
    const QUrl url = LaunchUrl::fromLaunchForm(file);
    if (!url.isValid()) {
        MessageBoxes::showMessage(LaunchUrl::refusal(file));
        return false;
    }
    // An empty std::function falls through to the desktop.
    if (installedHandler())
        installedHandler()({verb, file, url});
    else
        QDesktopServices::openUrl(url);
    return true;
}

void setHandler(Handler handler)
{
    installedHandler() = std::move(handler);
}

} // namespace ShellLaunch

bool OpenInBrowser(const QString& launchForm)
{
    return ShellLaunch::execute(QString(), launchForm);
}
