#include "CatalogueLocation.h"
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
    bool catalogueRefused = false;
    DefaultErrorHandler::run([&] {
        catalogue = CatalogueLocation::parse(CatalogueLocation::deploymentValue());
        if (catalogue.embedded) {
            const QString path = catalogue.settings.databaseName;
            EmbeddedCatalogue::Prepared prepared;
            try {
                prepared = EmbeddedCatalogue::prepare(path);
            } catch (const EmbeddedCatalogue::Refused&) {
                catalogueRefused = true; // the file is kept as it is: not even opened
                throw;
            }
            if (!prepared.setAside.isEmpty())
                MessageBoxes::showError(EmbeddedCatalogue::damagedNotice(prepared.setAside));
            if (prepared.readOnly)
                catalogue.settings = CatalogueLocation::readOnlySqliteSettings(path);
        }
    });
    if (catalogueRefused)
        return 1;

    TFMain FMain(catalogue.settings);
    FMain.show();
    application.exec();
    return 0;
}
