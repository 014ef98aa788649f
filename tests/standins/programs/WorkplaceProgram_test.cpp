// koru-workplace started as a program: without a display it says so and
// exits with 1 (Qt would abort), and SIGTERM closes its window and ends it
// as its own "Выход" does.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/TestEnv.h"

using namespace koru;

namespace {

class WorkplaceProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MakeDirs(root_ / "INI");
    test::MakeDirs(root_ / "LogFiles");
    test::WriteFile(root_ / "INI/HostValues.set", test::ReadFile(test::SourceDir() + "/standins/host/HostValues.set"));
  }
  test::TProgramRun Program(std::vector<std::string> env) const {
    env.push_back("KORU_ROOT=" + root_.path());
    return {{test::BinaryDir() + "/bin/koru-workplace"}, root_ / "out.txt", root_ / "err.txt", env};
  }
  std::string Err() const { return test::ReadFile(root_ / "err.txt"); }
  test::TempDir root_;
};

// Whether the process catches the signal yet (SigCgt of its status).
bool Catches(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  return false;
}

// Its exit status, or -1 when it is still running after the time (then killed).
int WaitAtMost(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int st = 0;
    if (::waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

}  // namespace

TEST_F(WorkplaceProgram, WithoutADisplayItSaysSoAndExitsWithOne) {
  // No display named at all.
  EXPECT_EQ(test::RunProgram(Program({"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="})), 1) << Err();
  EXPECT_NE(Err().find("koru-workplace: no display: neither DISPLAY nor WAYLAND_DISPLAY is set"), std::string::npos)
      << Err();
  // A display named that nobody serves: Qt's own failure, said and exited.
  EXPECT_EQ(test::RunProgram(Program({"DISPLAY=:987", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb"})), 1) << Err();
  EXPECT_NE(Err().find("koru-workplace: the window cannot be shown (no usable display)"), std::string::npos) << Err();
}

TEST_F(WorkplaceProgram, SigtermClosesTheWindowAndExitsWithZero) {
  for (int sig : {SIGTERM, SIGINT}) {
    const pid_t pid = test::StartProgram(Program({"QT_QPA_PLATFORM=offscreen"}));
    ASSERT_GT(pid, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Catches(pid, sig) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(Catches(pid, sig)) << Err();
    ASSERT_EQ(::kill(pid, sig), 0);
    EXPECT_EQ(WaitAtMost(pid, std::chrono::seconds(60)), 0) << sig << ": " << Err();
  }
}
