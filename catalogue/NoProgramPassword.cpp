#include "CatalogueLocation.h"

// A program built for a catalogue service holds no database password: it
// reaches the catalogue only through the service, which holds the one copy.
// Linked into that program's executable itself, this definition takes the
// place of the password's object in the catalogue's library.
QString CatalogueLocation::programPassword()
{
    return QString();
}
