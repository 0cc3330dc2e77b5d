#pragma once

#include <QString>

// The embedded catalogue file in the user's data folder, made ready at start.
//
// It exists whole or not at all: a new one is built beside the target and
// renamed into place, and only one start at a time does so (a lock file next
// to it). A file without the catalogue's tables (left empty by a start that
// failed, for example on a full disk) counts as not yet created. A file that
// fails SQLite's quick check is moved aside under a dated name, never
// written again, and a fresh catalogue takes its place.
namespace EmbeddedCatalogue {

enum class State { Missing, WithoutSchema, Damaged, Whole };

// What the file at path is; reads it without writing.
State stateOf(const QString& path);

// Makes path a whole, current catalogue (creating, replacing or upgrading
// it). Returns where a damaged file was moved, or the empty text.
// Throws Failure when the catalogue cannot be made.
QString prepare(const QString& path);

// "catalogue.damaged-20261212-153000.sqlite" beside path, not yet taken.
QString asideName(const QString& path);

// What the user is told when a damaged file was moved aside.
QString damagedNotice(const QString& asidePath);

} // namespace EmbeddedCatalogue
