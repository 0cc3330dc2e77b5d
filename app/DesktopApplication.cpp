/*
 * Applies the name, the window icon, Qt's Chinese translations and the Chinese locale to the
 * application, in that order.
 */
#include "DesktopApplication.h"

#include "ApplicationIcon.h"
#include "ChineseLocale.h"
#include "QtTranslations.h"

#include <QApplication>

void setUpDesktopApplication(QApplication& application)
{
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setWindowIcon(applicationIcon());
    installQtChineseTranslations(application);
    useChineseLocale();
}
