#pragma once

#include <QString>

#include <optional>

class TADOConnection;

// The keys of the installations enrolled with the service. A key is 256
// random bits from the system's generator, in base64url; the catalogue
// keeps only its SHA-256 (table Installations, one row per machine). These
// are the service's own statements, never sent by an installation.
namespace InstallationKeys {

QString newKey();
QString hashOf(const QString& key);

// A machine identifier an installation may enrol with: 1 to 128
// characters, none of them a control character.
bool acceptableMachine(const QString& machine);

enum class Enrolment { Enrolled, AlreadyEnrolled };

// Records the key's hash for the machine unless the machine has a key
// already. Throws Failure when the catalogue fails.
Enrolment enrol(TADOConnection& connection, const QString& machine, const QString& keyHash, int timeoutSeconds);

// The machine a key was given to. Throws Failure when the catalogue fails.
std::optional<QString> machineOf(TADOConnection& connection, const QString& key, int timeoutSeconds);

} // namespace InstallationKeys
