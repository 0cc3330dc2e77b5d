#pragma once

#include "Failure.h"

#include <QString>

// A statement the catalogue refused to the login for want of a right, told
// as the right that is missing ("insert on GG") instead of the server's own
// words, which differ from server to server and name the table in lower case.
namespace RefusedRight {

// The right a refused statement needed: the server's text names the table
// (and on SQL Server the right), the statement's first word names the right
// elsewhere. Empty when neither says.
QString of(const QString& serverText, const QString& statement);

// Whether a failure is a refusal for want of a right.
bool isRefusal(const Failure& failure);

// The failure to report for a refused statement: names the login and the
// missing right, and keeps the server's text after it.
Failure explained(const Failure& failure, const QString& statement, const QString& login);

} // namespace RefusedRight
