#pragma once

#include "CatalogueLocation.h"
#include "Failure.h"

#include <QString>

// The embedded catalogue file in the user's data folder, made ready at start.
//
// It exists whole or not at all: a new one is built beside the target and
// renamed into place, and only one start at a time does so (a lock file next
// to it). A new catalogue is made only where there is no file, or a file
// that holds nothing (empty, or a database without a single table, as a
// start that failed leaves it). Any other file is kept byte for byte:
// - the program's catalogue (its table Net, named in any case) is upgraded
//   and used; read-only when the user cannot write it;
// - a file another program holds locked is waited for, then reported busy;
// - a file SQLite itself calls damaged is moved aside under a dated name,
//   never written again, and a fresh catalogue takes its place;
// - anything else (another program's database, a file that is no database)
//   is refused.
namespace EmbeddedCatalogue {

enum class State { Missing, WithoutSchema, Whole, Foreign, Busy, Unreadable, Damaged };

// What the file at path is; reads it without writing, waiting up to
// busyTimeoutMs for a lock another program holds.
State stateOf(const QString& path, int busyTimeoutMs = CatalogueLocation::kSqliteBusyTimeoutMs);

// The file is kept as it is and cannot be used: another program's file, one
// held locked, one that cannot be read, or one that cannot be made or moved
// in a read-only folder. The program must not open it.
class Refused : public Failure
{
public:
    using Failure::Failure;
};

struct Prepared
{
    QString setAside;      // where a damaged file was moved, or empty
    bool readOnly = false; // the user cannot write the catalogue: open it with readOnlySqliteSettings
};

// Makes path a whole, current catalogue (creating, replacing a damaged one or
// upgrading it). Throws Refused, with a text for the user naming the file,
// when the file cannot be used; Failure when making or upgrading it failed.
Prepared prepare(const QString& path, int busyTimeoutMs = CatalogueLocation::kSqliteBusyTimeoutMs);

// "catalogue.damaged-20261212-153000.sqlite" beside path, not yet taken.
QString asideName(const QString& path);

// What the user is told when a damaged file was moved aside.
QString damagedNotice(const QString& asidePath);

} // namespace EmbeddedCatalogue
