// The entry of helper child processes (see HelperProcess.h); skipped in a
// normal test run.
#include "HelperProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace koru;

TEST(HelperProcess, Run) {
  if (!std::getenv("KORU_HELPER_JOB")) GTEST_SKIP() << "runs only as a helper process";
  ASSERT_EQ(test::RunHelperJobFromEnv(), 0) << "helper job " << std::getenv("KORU_HELPER_JOB") << " failed";
}
