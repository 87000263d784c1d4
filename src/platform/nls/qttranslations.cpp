#include "platform/nls/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool InstallQtJapaneseTranslations(QCoreApplication &app)
{
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    // Under C.UTF-8 (many servers and containers) the default would write
    // "411 bytes" and "12 Dec" beside the Japanese labels.
    QLocale::setDefault(japanese);
    auto *translator = new QTranslator(&app);
    // "qt" is the catalogue that pulls in qtbase and the other modules.
    if (!translator->load(japanese, QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
