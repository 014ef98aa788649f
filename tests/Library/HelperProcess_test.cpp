// The entry of helper child processes (see HelperProcess.h); skipped in a
// normal test run. A helper ends with the test that started it, however
// that test ends.
#include "HelperProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/TestEnv.h"

using namespace koru;

namespace {

// Whether the process runs (a zombie or a pid no longer used does not).
bool Alive(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

}  // namespace

KORU_HELPER_JOB(WaitForEver) {
  for (;;) ::pause();
}

TEST(HelperProcess, Run) {
  if (!std::getenv("KORU_HELPER_JOB")) GTEST_SKIP() << "runs only as a helper process";
  ASSERT_EQ(test::RunHelperJobFromEnv(), 0) << "helper job " << std::getenv("KORU_HELPER_JOB") << " failed";
}

// A test that aborts, and one killed as ctest kills at its time-out, while
// its helper waits for ever: the helper ends with it.
TEST(HelperProcess, EndsWithTheTestThatStartedIt) {
  if (std::getenv("KORU_HELPER_JOB")) GTEST_SKIP() << "not inside a helper";
  test::TempDir root;
  for (const int how : {SIGABRT, SIGKILL}) {
    SCOPED_TRACE(how == SIGABRT ? "abort" : "killed");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t parent = ::getpid();
    const pid_t testProcess = ::fork();
    if (testProcess == 0) {
      test::EndWithTest(parent);
      ::close(fds[0]);
      const pid_t helper = test::StartHelper(root.path(), "WaitForEver", {});
      (void)!::write(fds[1], &helper, sizeof helper);
      if (how == SIGABRT) std::abort();
      for (;;) ::pause();
    }
    ::close(fds[1]);
    pid_t helper = 0;
    (void)!::read(fds[0], &helper, sizeof helper);
    ::close(fds[0]);
    ASSERT_GT(helper, 0);
    if (how == SIGKILL) ::kill(testProcess, SIGKILL);
    int status = 0;
    ::waitpid(testProcess, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == how) << status;
    for (int i = 0; i < 250 && Alive(helper); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(Alive(helper)) << "helper " << helper << " outlived the test that started it";
    if (Alive(helper)) ::kill(helper, SIGKILL);
  }
}
