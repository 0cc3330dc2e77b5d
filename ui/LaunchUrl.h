#pragma once

#include <QString>
#include <QUrl>

// The URL a launch form stands for, encoded as it is written, with no
// guessing. A launch form without a scheme ("www.x.cn") is a web address and
// gets "http://". When the launch form is "http://" put in front of an
// address that carries a scheme of its own ("http://ftp://x.cn",
// "http://javascript:..."), that own scheme counts: http, https and ftp
// addresses open as stored, any other scheme opens nothing. A text that is
// no valid URL, or a URL without host, gives the invalid QUrl: nothing is
// ever handed on that would open a different site than the one written.
namespace LaunchUrl {

QUrl fromLaunchForm(const QString& launchForm);

// The message shown instead of opening a text that is no valid address.
QString refusal(const QString& launchForm);

} // namespace LaunchUrl
