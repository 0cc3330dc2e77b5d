/*
 * Runs one copy of the desktop program: it sets up the application and fonts, prepares the
 * catalogue, then shows the main window until the event loop ends.
 */
#include "CatalogueStart.h"
#include "DesktopApplication.h"
#include "SingleInstance.h"
#include "Unit2.h"
#include "WindowFonts.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    if (SingleInstance::acquire(QStringLiteral("hkOneCopy")) == SingleInstance::Outcome::HeldElsewhere)
        return 0;

    QApplication application(argc, argv);
    setUpDesktopApplication(application);
    installWindowFonts();

    const std::optional<CatalogueLocation::Location> catalogue =
        CatalogueStart::prepare(CatalogueLocation::deploymentValue());
    // With no usable catalogue the program exits with 1 and no window is shown.
    if (!catalogue)
        return 1;

    TFMain FMain(catalogue->settings);
    FMain.show();
    application.exec();
    // The result of exec is dropped, so a run that gets this far returns 0.
    return 0;
}
