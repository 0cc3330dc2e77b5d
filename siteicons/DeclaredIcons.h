#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

// The icons a page declares in its <head>: <link rel="icon">, "shortcut
// icon", "apple-touch-icon" and their kin, read with gumbo, resolved
// against the page's address (or its <base href>). Small declared sizes
// and plain "icon" come first; data: and non-web addresses are left out.
namespace DeclaredIcons {

QList<QUrl> read(const QByteArray& html, const QUrl& pageUrl);

} // namespace DeclaredIcons
