/*
 * Checks that each of the three job window classes opens by name after start-up registration.
 */
#include "common/startupwindows.h"

#include <gtest/gtest.h>

namespace {

using JobWindowsTest = StartupWindowsTest;

TEST_F(JobWindowsTest, EveryWindowOpensAfterTheStartUpRegistration)
{
    for (const char *windowClass : {"TfrmJobList", "TfrmJob", "Tfrmjobschedule"})
        expectOpens(QLatin1String(windowClass));
}

} // namespace
