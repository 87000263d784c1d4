#include "common/startupwindows.h"

#include <gtest/gtest.h>

namespace {

using DataGenWindowsTest = StartupWindowsTest;

TEST_F(DataGenWindowsTest, EveryWindowOpensAfterTheStartUpRegistration)
{
    for (const char *windowClass : {"TfrmComp", "TfrmDataGenerate"})
        expectOpens(QLatin1String(windowClass));
}

} // namespace
