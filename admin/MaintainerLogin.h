#pragma once

#include "TADOConnection.h"

#include <QString>

// The connection of a maintainer: the catalogue named by a deployment value,
// under the login written in it and the maintainer's own password. The
// password comes from VELMORA_ADMIN_PASSWORD or is asked for on the terminal
// without echo; it is never taken from the command line.
namespace MaintainerLogin {

inline const char* const kPasswordVariable = "VELMORA_ADMIN_PASSWORD";

// Throws Failure for a value of no known form, or when a server catalogue
// needs a password and neither the variable nor a terminal gives one.
ConnectionSettings settingsFor(const QString& deploymentValue);

// True for an SQLite catalogue file (including the embedded one).
bool isFile(const QString& deploymentValue);

} // namespace MaintainerLogin
