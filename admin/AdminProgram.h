#pragma once

#include <QStringList>

// velmora-admin [--catalogue VALUE] [--format F] COMMAND [WORDS] [options]
// Returns the exit code: 0 done, 1 failed, 2 wrong usage.
int runAdminProgram(const QStringList& arguments);
