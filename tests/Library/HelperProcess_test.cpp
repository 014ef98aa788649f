// The entry of helper child processes (see HelperProcess.h); skipped in a
// normal test run.
#include "HelperProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace koru;

TEST(HelperProcess, Run) {
  const char* job = std::getenv("KORU_HELPER_JOB");
  if (!job) GTEST_SKIP() << "runs only as a helper process";
  std::vector<std::string> args;
  std::string joined = std::getenv("KORU_HELPER_ARGS") ? std::getenv("KORU_HELPER_ARGS") : "";
  std::size_t pos = 0;
  while (!joined.empty()) {
    std::size_t sep = joined.find('\x1f', pos);
    args.push_back(joined.substr(pos, sep == std::string::npos ? std::string::npos : sep - pos));
    if (sep == std::string::npos) break;
    pos = sep + 1;
  }
  auto it = test::HelperJobs().find(job);
  ASSERT_NE(it, test::HelperJobs().end()) << job;
  int rc = it->second(args);
  ASSERT_EQ(rc, 0) << "helper job " << job << " failed";
}
