/*
 * Registers two admin commands over the Installations table. One prints each enrolled machine with
 * its enrolment time. The other deletes one machine's row so that the machine can enrol again.
 * Both reach the database through the context's catalogue session.
 */
#include "Commands.h"

#include "CatalogueSession.h"

namespace {

// The installations enrolled with the catalogue service (table
// Installations): each machine has one key, and enrols again only after it
// is released here.
void listInstallations(CommandContext& context)
{
    context.printRows({QStringLiteral("machine"), QStringLiteral("enrolled")},
                      context.catalogue().select(
                          QStringLiteral("select MachineID, EnrolledAt from Installations order by EnrolledAt, MachineID")));
}

void releaseInstallation(CommandContext& context)
{
    const QString machine = context.required(0, QStringLiteral("ID"));
    CatalogueSession& db = context.catalogue();
    const Parameters machineParameter{{QStringLiteral("MachineID"), machine}};
    // Counting first turns an unknown or mistyped ID into a named failure, instead of a delete
    // that removes nothing and still reports success.
    if (db.scalar(QStringLiteral("select count(*) from Installations where MachineID=:MachineID"), machineParameter).toInt() == 0)
        throw Failure(QStringLiteral("No installation of machine \"%1\" is enrolled").arg(machine));
    db.execute(QStringLiteral("delete from Installations where MachineID=:MachineID"), machineParameter);
    context.print(QStringLiteral("released machine %1: its key no longer works, and it may enrol again").arg(machine));
}

} // namespace

std::vector<CommandSpec> installationsCommands()
{
    // The list command declares no positional argument; release names its one argument ID, which
    // the handler reads with required(0, ...).
    return {
        {{QStringLiteral("installations"), QStringLiteral("list")},
         QStringLiteral("Lists the machines enrolled with the catalogue service."), QString(), true, {}, listInstallations},
        {{QStringLiteral("installations"), QStringLiteral("release")},
         QStringLiteral("Releases a machine from the catalogue service: its key stops working and it may enrol again "
                        "(a reinstalled machine)."),
         QStringLiteral("ID"), false, {}, releaseInstallation},
    };
}
