#include "common/startupwindows.h"

#include <gtest/gtest.h>

namespace {

using ToolWindowsTest = StartupWindowsTest;

TEST_F(ToolWindowsTest, EveryWindowOpensAfterTheStartUpRegistration)
{
    for (const char *windowClass :
         {"TfrmSession", "TfrmLock", "TfrmLoader", "TfrmMatrix", "TfrmGrant", "TfrmAnalyze", "TfrmComment", "TfrmField",
          "TfrmIndexAdviser", "TfrmSQLCatch", "TfrmSQLCRUD", "TfrmDBTest"})
        expectOpens(QLatin1String(windowClass));
}

} // namespace
