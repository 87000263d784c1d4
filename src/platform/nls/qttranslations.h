#pragma once

class QCoreApplication;

// Installs Qt's own Japanese texts (standard buttons, the colour dialog, the
// context menu of text fields) on the application and makes Japanese the
// default locale, by which Qt's widgets write dates, sizes and numbers,
// whatever the system's language: the program speaks Japanese throughout.
// False when the translations are not installed (the texts then stay
// English; the locale is set all the same).
bool InstallQtJapaneseTranslations(QCoreApplication &app);
