#include "AdminProgram.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The same name as the program's, so that the embedded catalogue is found.
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    return runAdminProgram(QCoreApplication::arguments());
}
