#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The catalogue's table definitions and the demo catalogue, as shipped in
// catalogue/schema/.
namespace CatalogueSchema {

// The statements of one script (":/schema/sqlite.sql" and the like), without comments.
QStringList statementsOf(const QString& resource);

// Runs statements in one transaction; throws Failure and leaves nothing on error.
void run(QSqlDatabase db, const QStringList& statements);

// Creates a catalogue file with the schema, every upgrade step and, when
// asked, the demo catalogue. The file appears whole or not at all.
void createSqliteCatalogue(const QString& path, bool withDemo);

// Brings a catalogue file of an earlier version up to the current one, in
// place (CatalogueUpgrade); a file that is current is left as it is.
void upgradeSqliteCatalogue(const QString& path);

// Creates the embedded catalogue with the demo content when it does not exist
// yet, and upgrades it when an earlier version made it (EmbeddedCatalogue).
// Returns where a damaged file was moved aside, or the empty text.
QString ensureEmbeddedCatalogue(const QString& path);

} // namespace CatalogueSchema
