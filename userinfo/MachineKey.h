#pragma once

#include <string>

// This machine's identifier for Velmora alone: derived from /etc/machine-id
// the way machine-id(5) asks (HMAC-SHA256 of the machine id keyed with this
// application's fixed id, cut to 128 bits and formatted as an id of 32
// lower-case hex digits), so the machine id itself never leaves the machine.
// Empty when the machine has no machine id.
std::string applicationMachineKey();
