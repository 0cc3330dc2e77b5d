#pragma once

#include "Failure.h"

#include <QString>

// What an error box says about a failure. The first line is always plain
// Chinese: for a failure the database reported, a line chosen by its kind;
// for the program's own failures, their own Chinese text, or a Chinese line
// standing for a known English one. The driver's or server's own words may
// follow on a second line, never alone. The names of the program's parts
// ("ADOQuery4: ", "QPSQL: ") stay in the failure's text for logs and tests
// but are not shown.
namespace FailureWording {

// The Chinese line for a kind of failure; empty for the program's own.
QString plainLine(Failure::Kind kind);

// The driver's words on one line: the names of the program's parts taken
// off, its lines joined into sentences.
QString driverWords(const QString& text);

QString message(const Failure& failure);

} // namespace FailureWording
