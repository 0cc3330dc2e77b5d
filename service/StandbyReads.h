#pragma once

#include "ServiceWire.h"
#include "TADOConnection.h"

#include <QList>

#include <optional>

// Reads that may be answered by a standby, which can lag the primary by a
// moment: what every installation shares and no write of the machine's
// decides (docs/scale.md, "Read replicas"): the start page's panels, the
// user count, the library's groups, categories and lists, the version
// record. The start-up record's lookup, the duplicate checks and the
// machine's list stay on the primary: they must see the machine's own
// writes.
namespace StandbyReads {

bool mayLag(const ServiceWire::Statement& statement);
// Every statement of the request may lag (a request of one is the usual).
bool allMayLag(const QList<ServiceWire::Statement>& statements);

// The connection settings for those reads: the same nodes, a standby
// first (target_session_attrs=prefer-standby), the primary when no standby
// answers. Empty when the catalogue is not a PostgreSQL address with
// several hosts.
std::optional<ConnectionSettings> settingsFor(const ConnectionSettings& primary);

} // namespace StandbyReads
