#include "common/startupwindows.h"
#include "core/zkoption.h"

#include <gtest/gtest.h>

namespace {

using ToolWindowsTest = StartupWindowsTest;

TEST_F(ToolWindowsTest, EveryWindowOpensAfterTheStartUpRegistration)
{
    // The trace windows ask for the trace folder when none is set.
    const QStringList tracePath = TrcOption.Path;
    TrcOption.Path = QStringList{QStringLiteral("/tmp/")};
    for (const char *windowClass :
         {"TfrmSession", "TfrmLock", "TfrmLoader", "TfrmMatrix", "TfrmGrant", "TfrmAnalyze", "TfrmComment", "TfrmField",
          "TfrmIndexAdviser", "TfrmSQLCatch", "TfrmSQLCRUD", "TfrmDBTest"})
        expectOpens(QLatin1String(windowClass));
    TrcOption.Path = tracePath;
}

} // namespace
