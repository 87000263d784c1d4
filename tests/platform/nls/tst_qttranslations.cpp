#include "platform/nls/qttranslations.h"

#include <QCoreApplication>
#include <QDate>
#include <QLocale>

#include <gtest/gtest.h>

// Qt's own texts (standard buttons, text-field menus) come in Japanese, and
// so do the sizes, dates and numbers Qt's widgets write, whatever the
// system's locale (the C locale here).
TEST(QtTranslations, QtsOwnTextsAreJapanese)
{
    const QLocale before;
    ASSERT_TRUE(InstallQtJapaneseTranslations(*QCoreApplication::instance()));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("キャンセル"));
    EXPECT_NE(QCoreApplication::translate("QWidgetTextControl", "&Copy"), QStringLiteral("&Copy"));
    const QLocale locale;
    EXPECT_EQ(locale.formattedDataSize(411), QStringLiteral("411 バイト"));
    EXPECT_EQ(locale.toString(QDate(2026, 12, 12), QLocale::ShortFormat), QStringLiteral("2026/12/12"));
    QLocale::setDefault(before);
}
