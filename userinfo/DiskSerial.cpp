/*
 * Decides whether a reported disk serial can serve as an identifier. The serial is normalised with
 * folded(), then rejected when it is empty, a single repeated character, equal to the device name
 * or model, or one of a fixed list of placeholder values.
 */
#include "DiskSerial.h"

#include <algorithm>
#include <cctype>

namespace {

// Drops every whitespace character, not only those at the ends, and lowercases the rest, so " QM
// 00001 " folds to "qm00001" and matches the list.
std::string folded(const std::string& text)
{
    std::string result;
    for (const char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c)))
            result += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

// Serials that firmware, hypervisors and disk images report for many disks
// at once, compared without letter case or blanks.
const char* const kSharedSerials[] = {
    "overlayblk",
    "qm00001",
    "qm00002",
    "qm00003",
    "qm00004",
    "0123456789abcdef",
    "1234567890",
    "123456789",
    "serialnumber",
    "tobefilledbyo.e.m.",
    "defaultstring",
    "none",
    "notspecified",
    "notavailable",
    "n/a",
    "unknown",
    "empty",
};

bool oneRepeatedCharacter(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [&](char c) { return c == text.front(); });
}

} // namespace

bool serialIdentifiesDisk(const std::string& serial, const std::string& deviceName,
                          const std::string& model)
{
    const std::string value = folded(serial);
    // The empty check must come first: oneRepeatedCharacter reads text.front(), which needs at
    // least one character.
    if (value.empty() || oneRepeatedCharacter(value))
        return false;
    if (value == folded(deviceName) || (!folded(model).empty() && value == folded(model)))
        return false;
    for (const char* shared : kSharedSerials) {
        if (value == shared)
            return false;
    }
    return true;
}
