#pragma once

#include "Bookmark.h"

#include <QList>
#include <QString>

// The bookmark stores of the browsers installed for a user: Firefox profiles
// (places.sqlite) and Chromium or Chrome profiles (Bookmarks), looked for
// under the user's home folder in the places these browsers use on Linux.
struct BrowserStore
{
    enum class Kind { Firefox, Chromium };

    Kind kind = Kind::Firefox;
    QString browser; // "Firefox", "Chromium", "Google Chrome"
    QString profile; // the profile's name as the browser shows it
    QString path;    // places.sqlite or Bookmarks
    int count = 0;   // bookmarks it holds

    QString caption() const; // e.g. "Firefox — default-release（128 个）"
    Bookmarks read() const;  // throws Failure
};

namespace BrowserStores {

// Every store found for the user whose home folder is given; stores that
// cannot be read are left out.
QList<BrowserStore> find(const QString& homeFolder);

} // namespace BrowserStores
