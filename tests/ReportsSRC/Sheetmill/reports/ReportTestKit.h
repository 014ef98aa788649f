// What the tests of every report family share: the kept-file comparison,
// sheetmill-run started as a user starts it, and the family's fixture
// folder. The shift family's install root and host (shift/ShiftTestEnv.h)
// build on it; a family's own fixture rows stay with its tests.
#pragma once

#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"


namespace reporttest {

// tests/ReportsSRC/Sheetmill/reports/<family>/fixtures of the source tree.
inline std::string FamilyFixtureDir(const std::string& family) {
  return koru::test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/" + family + "/fixtures";
}

// Compares a report (Windows-1251) with a kept UTF-8 file;
// KORU_UPDATE_GOLDENS=1 rewrites the file instead.
inline void ExpectKeptFile(const std::string& cp1251, const std::string& path) {
  const std::string utf8 = koru::Cp1251ToUtf8(cp1251);
  if (const char* u = std::getenv("KORU_UPDATE_GOLDENS"); u && std::string(u) == "1") koru::test::WriteFile(path, utf8);
  EXPECT_EQ(utf8, koru::test::ReadFile(path)) << path;
}

// The fixtures' shifts open and close at 08:00 and 20:00. A report that
// sheetmill-run prints in that minute (it prints with the real clock) shows
// its print time as the shift's, and masking the print time would mask the
// shift's too: a test comparing such a report with a kept file waits for
// the next minute first (at most two minutes, twice a day).
inline void WaitPastShiftBoundaryMinute() {
  for (;;) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int minute = local.tm_hour * 60 + local.tm_min;
    if (minute != 7 * 60 + 59 && minute != 8 * 60 && minute != 19 * 60 + 59 && minute != 20 * 60) return;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

// sheetmill-run started on an install root, as a user asks a report: the
// host's values from HostValues.set in that root, the answer's text and
// HTML left in out.txt and out.html there.
struct TRunAnswer {
  int Status = -1;
  std::string Text, Html, Err;
};
inline TRunAnswer RunSheetmill(const std::string& root, const std::string& number, const std::string& json) {
  const std::string errFile = root + "/stderr.txt";
  std::filesystem::remove(root + "/out.txt");
  std::filesystem::remove(root + "/out.html");
  TRunAnswer a;
  a.Status = koru::test::RunProgram({{koru::test::BinaryDir() + "/bin/sheetmill-run", root + "/HostValues.set", number,
                                      json, root + "/out.txt", root + "/out.html"},
                                     "",
                                     errFile,
                                     {"KORU_ROOT=" + root}});
  if (a.Status < 0) return a;
  a.Err = koru::test::ReadFile(errFile);
  if (std::filesystem::exists(root + "/out.txt")) a.Text = koru::test::ReadFile(root + "/out.txt");
  if (std::filesystem::exists(root + "/out.html")) a.Html = koru::test::ReadFile(root + "/out.html");
  return a;
}

}  // namespace reporttest
