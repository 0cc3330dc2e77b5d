#include "CatalogueLocation.h"
#include "CatalogueSchema.h"
#include "DefaultErrorHandler.h"
#include "DesktopApplication.h"
#include "EmbeddedCatalogue.h"
#include "MessageBoxes.h"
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

    CatalogueLocation::Location catalogue;
    DefaultErrorHandler::run([&] {
        catalogue = CatalogueLocation::parse(CatalogueLocation::deploymentValue());
        if (catalogue.embedded) {
            const QString setAside = CatalogueSchema::ensureEmbeddedCatalogue(catalogue.settings.databaseName);
            if (!setAside.isEmpty())
                MessageBoxes::showError(EmbeddedCatalogue::damagedNotice(setAside));
        }
    });

    TFMain FMain(catalogue.settings);
    FMain.show();
    application.exec();
    return 0;
}
