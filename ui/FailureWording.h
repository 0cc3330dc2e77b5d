#pragma once

#include "Failure.h"

#include <QString>

// What an error box says about a failure: for a failure the database
// reported, one plain Chinese line chosen by its kind, then the driver's own
// text with its whitespace made single spaces; the program's own failure
// texts as they are.
namespace FailureWording {

// The Chinese line for a kind of failure; empty for the program's own.
QString plainLine(Failure::Kind kind);

QString message(const Failure& failure);

} // namespace FailureWording
