#pragma once

#include "CatalogueLocation.h"

#include <optional>

// The catalogue of this run, made ready before the main window is made.
// An address of no known form names no catalogue at all: the user is told so
// in one box and there is nothing to start; so is a file that is not this
// program's catalogue, which is left as it is. Any other catalogue file that
// cannot be made ready is reported and the start goes on, as with a server
// that does not answer.
namespace CatalogueStart {

// What the user is told about an address of no known form.
QString unusableAddressNotice(const QString& deploymentValue);

std::optional<CatalogueLocation::Location> prepare(const QString& deploymentValue);

} // namespace CatalogueStart
