/*
 * Loads Qt's qtbase catalogue for Simplified Chinese from Qt's translations path and installs it
 * on the application.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool installQtChineseTranslations(QCoreApplication& application)
{
    auto* translator = new QTranslator(&application);
    const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // The translator is owned by the application, so a failed one is deleted at once instead
        // of living until exit.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
