/*
 * Copies at most 127 bytes of HardDriveID() into a zeroed buffer, so a null result gives empty
 * bytes, then trims and decodes them.
 */
#include "MachineIdentity.h"

#include "IdentifierText.h"
#include "Trim.h"
#include "UserINFO.h"

#include <cstring>

QString ReadMachineID()
{
    char buffer[128];
    std::memset(buffer, 0, sizeof buffer);
    if (const char* identifier = HardDriveID())
        std::memcpy(buffer, identifier, strnlen(identifier, sizeof buffer - 1));
    const QByteArray bytes(buffer, qsizetype(strnlen(buffer, sizeof buffer)));
    return identifierText(trimLowBytes(bytes));
}
