#include "common/startupwindows.h"

#include <gtest/gtest.h>

namespace {

using DataGenWindowsTest = StartupWindowsTest;

TEST_F(DataGenWindowsTest, EveryWindowOpensAfterTheStartUpRegistration)
{
    expectOpens(QStringLiteral("TfrmComp"));
    // The generator is modal: its factory shows it and returns no window
    // (its opening is tested with the generator).
    EXPECT_TRUE(WindowRegistered(QStringLiteral("TfrmDataGenerate")));
}

} // namespace
