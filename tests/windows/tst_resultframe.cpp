// The result frame inside the program: its commands show their images.
#include "controls/rdata.h"
#include "mainwindow/fixture.h"

#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

using ResultFrameImagesTest = MainWindowTest;

TEST_F(ResultFrameImagesTest, EveryToolButtonShowsItsImage)
{
    createMain();
    TfraData frame(nullptr);
    const QList<QToolButton *> buttons = frame.tolLeft->findChildren<QToolButton *>();
    ASSERT_GE(buttons.size(), 13);
    for (const QToolButton *b : buttons) {
        if (!b->objectName().startsWith(QLatin1String("btn")))
            continue; // the bar's own extension button
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_FALSE(b->icon().isNull());
        EXPECT_TRUE(b->text().isEmpty()) << b->text().toStdString();
    }
}
