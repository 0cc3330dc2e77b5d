#include "CatalogueLocation.h"

// The program's database password, the same in every deployment that
// connects to the catalogue directly. It is kept in an object of its own so
// that a program built for a catalogue service can be linked without it
// (NoProgramPassword.cpp, linked into that program first, takes its place).
QString CatalogueLocation::programPassword()
{
    return QStringLiteral("plumbax");
}
