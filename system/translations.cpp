/*
 * Loads Qt's own catalogue and installs it through a translator the application owns.
 */
#include "system/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool LoadQtTranslations(QCoreApplication& app, const QLocale& locale)
{
    auto* translator = new QTranslator(&app);
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Otherwise the empty translator would stay with its parent until the application ends.
        delete translator;
        return false;
    }
    app.installTranslator(translator);
    return true;
}
