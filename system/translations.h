#pragma once

#include <QLocale>

class QCoreApplication;

// Qt's own texts (the colour dialog, a text field's context menu, the buttons of standard
// boxes) in the user's language, from the translations Qt ships (qtbase_<language>.qm in
// QLibraryInfo's translations folder). Returns whether one was found; without, they stay
// English. The program's own captions are not translated.
bool LoadQtTranslations(QCoreApplication& app, const QLocale& locale = QLocale());
