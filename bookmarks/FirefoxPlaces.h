#pragma once

#include "Bookmark.h"

#include <QString>

// The bookmarks of a Firefox profile, kept in its places.sqlite. A running
// Firefox holds the file locked and keeps recent changes in its write-ahead
// log, so the file and its log are copied to a temporary folder and the
// copy is read. Separators, tag folders and their entries are no bookmarks.
namespace FirefoxPlaces {

// Throws Failure when the file cannot be copied or read, or has no bookmarks table.
Bookmarks read(const QString& placesPath);

} // namespace FirefoxPlaces
