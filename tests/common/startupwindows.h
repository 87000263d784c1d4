#pragma once

#include "common/startupregistration.h"
#include "connection/fobject_open.h"
#include "connection/testhelpers.h"

#include <QMdiSubWindow>

// A connection window on the demo catalogue with the opening table as the
// program fills it: a folder's window classes open from there.
class StartupWindowsTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        RegisterStartupWindows();
        form = logon();
    }

    // Opens the class with `args` and checks that its window came up in the
    // MDI area.
    void expectOpens(const QString &windowClass, const TOpenArgs &args = {})
    {
        SCOPED_TRACE(windowClass.toStdString());
        ASSERT_TRUE(WindowRegistered(windowClass));
        QWidget *window = nullptr;
        EXPECT_NO_THROW(window = CreateRegisteredWindow(windowClass, form, args));
        ASSERT_NE(window, nullptr);
        processEvents();
        EXPECT_TRUE(window->isVisible());
        delete window;
        processEvents();
    }

    TfrmObject *form = nullptr;
};
