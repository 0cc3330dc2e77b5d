/*
 * Gathers every family's command specs into one vector on the first call and returns that same
 * vector afterwards, ordered by the family list, then by each family's own order.
 */
#include "Commands.h"

const std::vector<CommandSpec>& allCommands()
{
    static const std::vector<CommandSpec> commands = [] {
        std::vector<CommandSpec> all;
        for (auto family : {initCommands, upgradeCommands, sitesCommands, categoriesCommands, advertsCommands, releaseCommands,
                            tidyCommands, restoreCommands, statsCommands, suggestionsCommands, candidatesCommands, linksCommands,
                            installationsCommands}) {
            for (CommandSpec& command : family())
                all.push_back(std::move(command));
        }
        return all;
    }();
    return commands;
}
