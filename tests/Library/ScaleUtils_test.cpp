// Control sizes for the screen density and the density parameter.
#include "Library/ScaleUtils.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/win/Screen.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

// Restores the density after each test.
class ScaleUtilsTest : public testing::Test {
 protected:
  void SetUp() override { saved_ = ScreenPixelsPerInch(); }
  void TearDown() override { SetScreenPixelsPerInch(saved_); }
  int saved_ = 96;
};

}  // namespace

TEST_F(ScaleUtilsTest, ScaleByDPI) {
  struct Case { int dpi, value, min, want; } cases[] = {
      {120, 10, 0, 13},    // 12.5 rounds away from zero
      {120, 10, 20, 20},   // never below the minimum
      {96, 10, 0, 10},     {144, 7, 0, 11},  // 10.5 -> 11
      {120, -10, -100, -13},
      {120, 0, 0, 0},      {192, 1000000000, 0, 2000000000},
      {72, 2, 0, 2},       // 1.5 -> 2
      {72, 1, 0, 1},       // 0.75 -> 1
  };
  for (const auto& c : cases) {
    SetScreenPixelsPerInch(c.dpi);
    EXPECT_EQ(ScaleByDPI(c.value, c.min), c.want) << c.value << " at " << c.dpi;
  }
}

TEST_F(ScaleUtilsTest, SetScreenDPIIgnoresNonPositive) {
  SetScreenDPI(120);
  EXPECT_EQ(ScreenPixelsPerInch(), 120);
  SetScreenDPI(0);
  SetScreenDPI(-5);
  EXPECT_EQ(ScreenPixelsPerInch(), 120);
}

TEST_F(ScaleUtilsTest, DensityParameter) {
  struct Case { std::vector<std::string> params; int want; } cases[] = {
      {{"-dpi120"}, 120},
      {{"/DPI96"}, 96},
      {{"-DPI1440"}, 144},          // only three digits are read
      {{"-DPI9"}, 50},              // five characters: ignored
      {{"-DPIx"}, 50},
      {{"-DPIxy"}, 50},             // taken, but 0 changes nothing...
      {{"-DPIxy", "-DPI120"}, 50},  // ...and later parameters are not looked at
      {{"DPI120"}, 50},             // no leading - or /
      {{"-XDPI120"}, 50},           // DPI must start at the second character
      {{"-install", "/Dpi150"}, 150},
      {{}, 50},
  };
  for (const auto& c : cases) {
    SetScreenPixelsPerInch(50);
    ApplyDPIParam(c.params, false);
    EXPECT_EQ(ScreenPixelsPerInch(), c.want) << testing::PrintToString(c.params);
  }
  SetScreenPixelsPerInch(50);
  ApplyDPIParam({"-dpi120"}, true);  // inside a library the host's command line is not ours
  EXPECT_EQ(ScreenPixelsPerInch(), 50);
}

// Run by the next test in a child process started with a density parameter.
TEST(ScaleUtilsLoad, ParameterAppliedWhenTheProgramLoads) {
  const char* want = std::getenv("KORU_EXPECT_DPI");
  if (!want) GTEST_SKIP() << "runs only as a child of ProgramCommandLineSetsTheDensity";
  EXPECT_EQ(ScreenPixelsPerInch(), std::atoi(want));
}

TEST(ScaleUtilsLoad, ProgramCommandLineSetsTheDensity) {
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    test::EndWithTest(parent);
    ::setenv("KORU_EXPECT_DPI", "120", 1);
    ::execl("/proc/self/exe", "test", "--gtest_filter=ScaleUtilsLoad.ParameterApplied*", "-dpi120",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
