#pragma once

#include "admin/fdb.h"
#include "connection/fobject_open.h"
#include "connection/testhelpers.h"
#include "datagen/datagen_register.h"
#include "editors/schema/schema_register.h"
#include "editors/security/fuser.h"
#include "editors/table/ftable.h"
#include "jobs/jobs_register.h"
#include "mainwindow/fmain.h"
#include "sqlwindow/fexecprc.h"
#include "tools/tools_register.h"

#include <QMdiSubWindow>

// The opening table filled in the program's start-up order (src/app/main.cpp).
inline void RegisterStartupWindows()
{
    RegisterConnectionWindows();
    RegisterMainWindowWindows();
    RegisterSqlWindowWindows();
    RegisterTableEditorWindows();
    RegisterAdminWindows();
    RegisterSecurityEditorWindows();
    RegisterSchemaEditorWindows();
    RegisterJobWindows();
    RegisterToolWindows();
    RegisterDataGenWindows();
}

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

    // Opens the class with `args` and checks that a window came up in the
    // MDI area (a modal dialog's factory returns null after showing it).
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
