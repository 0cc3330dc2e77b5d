#pragma once

#include <QString>
#include <QUrl>
#include <functional>

// Hands an address to the desktop, as the shell's "open" would, as the URL
// LaunchUrl makes of it. A text that is no valid address opens nothing: the
// user is told so ("网址格式不正确：…") and execute answers false. Whether a
// browser then really opens is not reported. Tests install a handler so that
// no browser ever starts.
namespace ShellLaunch {

struct Request
{
    QString verb; // empty: the desktop's default action
    QString file;
    QUrl url; // what the desktop is given
};

using Handler = std::function<void(const Request&)>;

bool execute(const QString& verb, const QString& file);

// Replaces the desktop launcher; an empty handler restores it.
void setHandler(Handler handler);

} // namespace ShellLaunch

// Opens a site's launch form in the default browser. False when the launch
// form is no valid address (the user has been told; nothing was opened).
bool OpenInBrowser(const QString& launchForm);
