#include "common/startupwindows.h"
#include "core/zkoption.h"

#include <gtest/gtest.h>

namespace {

using ToolWindowsTest = StartupWindowsTest;

TEST_F(ToolWindowsTest, EveryWindowOpensAfterTheStartUpRegistration)
{
    // A trace folder is set: the trace windows would otherwise ask for one.
    const QStringList path = TrcOption.Path;
    TrcOption.Path = QStringList{QStringLiteral("/srv/trace/")};
    // The statistics dialog is modal and returns nothing: its own test opens it.
    for (const char *windowClass : {"TfrmSession", "TfrmLock", "TfrmLoader", "TfrmMatrix", "TfrmGrant", "TfrmComment",
                                    "TfrmField", "TfrmIndexAdviser", "TfrmSQLCatch", "TfrmSQLCRUD", "TfrmDBTest"})
        expectOpens(QLatin1String(windowClass));
    TrcOption.Path = path;
}

} // namespace
