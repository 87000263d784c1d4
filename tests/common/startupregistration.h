/*
 * Fills the opening table by running each module's own registration, after which windows can be
 * created by class name.
 */
#pragma once

#include "admin/fdb.h"
#include "connection/fobject_open.h"
#include "datagen/datagen_register.h"
#include "editors/schema/schema_register.h"
#include "editors/security/fuser.h"
#include "editors/table/ftable.h"
#include "jobs/jobs_register.h"
#include "mainwindow/fmain.h"
#include "sqlwindow/fexecprc.h"
#include "tools/tools_register.h"

// The opening table filled in the program's start-up order (src/app/main.cpp).
inline void RegisterStartupWindows()
{
    // A module left out here would leave its window classes unregistered, and expectOpens would
    // stop at them.
    RegisterSqlWindowWindows();
    RegisterTableEditorWindows();
    RegisterAdminWindows();
    RegisterSecurityEditorWindows();
    RegisterSchemaEditorWindows();
    RegisterJobWindows();
    RegisterToolWindows();
    RegisterDataGenWindows();
}
