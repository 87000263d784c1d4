/*
 * Checks the conversion of description|pattern pairs into Qt's filter form: patterns are added
 * where the description lacks them, *.* becomes *, and an unpaired last part is dropped.
 */
#include "core/zkfilter.h"

#include <gtest/gtest.h>

TEST(VclFilterToQt, ConvertsPairsAndKeepsDescriptions)
{
    const struct
    {
        const char *in;
        const char *out;
    } cases[] = {
        {"Excelファイル(*.xlsx)|*.xlsx|すべてのファイル(*.*)|*.*", "Excelファイル(*.xlsx);;すべてのファイル(*)"},
        {"SQL files|*.sql;*.txt", "SQL files (*.sql *.txt)"},
        {"Text (*.txt)|*.txt|dangling", "Text (*.txt)"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VclFilterToQt(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;
}
