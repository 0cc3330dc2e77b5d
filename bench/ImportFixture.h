#pragma once

#include <QByteArray>

struct ConnectionSettings;

// What the import benchmarks import and the catalogue they import into.
namespace ImportFixture {

// A browser's export of that many bookmarks: folders two levels deep, an
// ADD_DATE and an icon on every entry, every 97th a javascript: entry.
QByteArray browserExport(int count);

// Empties the list and the catalogue, then fills Net: every fifth bookmark
// known under its other form, and 20,000 other sites.
void fillCatalogue(const ConnectionSettings& owner, int count);

} // namespace ImportFixture
