#pragma once

#include "CommandLine.h"

#include <vector>

// The commands of velmora-admin, one family per source file.
std::vector<CommandSpec> initCommands();
std::vector<CommandSpec> upgradeCommands();
std::vector<CommandSpec> restoreCommands();
std::vector<CommandSpec> sitesCommands();
std::vector<CommandSpec> categoriesCommands();
std::vector<CommandSpec> advertsCommands();
std::vector<CommandSpec> releaseCommands();
std::vector<CommandSpec> tidyCommands();
std::vector<CommandSpec> statsCommands();
std::vector<CommandSpec> suggestionsCommands();
std::vector<CommandSpec> candidatesCommands();
std::vector<CommandSpec> linksCommands();
std::vector<CommandSpec> installationsCommands();

// The example of a command's --help: a whole velmora-admin command line.
QString commandExample(const QStringList& words);
