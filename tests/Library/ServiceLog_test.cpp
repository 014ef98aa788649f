// The service log and the working-mode index.
#include "Library/ServiceLog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "HelperProcess.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "support/TestEnv.h"

using namespace koru;

// Tests the mode index mapping, then the service log as an ended program leaves it on disk. A
// helper job in its own process writes the lines and returns, since the point is whether queued
// lines survive the end of the program. The test starts that job by name, needs exit code 0, and
// then reads the log.
TEST(WorkingMode, IndexAndModeTables) {
  const std::pair<int, int> table[] = {{0, 0}, {1, 1}, {2, 5}, {3, 6}};
  for (auto [index, mode] : table) {
    EXPECT_EQ(IndexToMode(index), mode) << index;
    EXPECT_EQ(ModeToIndex(mode), index) << mode;
  }
  for (int bad : {-1, 4, 100}) {
    try {
      IndexToMode(bad);
      ADD_FAILURE() << bad;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "IndexToMode: Ошибка!"_cp);
    }
  }
  // Zero is both a real mode and one of these inputs; the unknown modes give index 0 instead of
  // throwing.
  for (int other : {0, 2, 3, 4, -5}) EXPECT_EQ(ModeToIndex(other), 0) << other;
}

// Logs a few lines and ends the program at once.
KORU_HELPER_JOB(ServiceLogLines) {
  if (!ServiceLogger().LazyWrite || ServiceLogger().MaxSize != 10485760 || ServiceLogger().KeepCount != 10) return 1;
  ServiceLogger().Write("started", 0, Now());
  ServiceLogger().Write("", 0, Now());
  ServiceLogFmt("port %d, %s", {888, "Служба"_cp});
  try {
    ServiceLogFmt("%d", {"x"});
    return 2;
  } catch (const EConvertError&) {
  }
  for (int i = 0; i < 500; ++i) ServiceLogger().Write("line " + std::to_string(i), 0, Now());
  ServiceLogFmt("%s", {"last line before the end"});
  // Nothing flushes the queue here, so the lines must reach the file while the program ends.
  return 0;
}

TEST(ServiceLog, QueuedLinesAreInTheFileWhenTheProgramHasEnded) {
  test::ScopedKoruRoot root;
  test::MakeDirs(root / "LogFiles");
  ASSERT_EQ(test::WaitHelper(test::StartHelper(root.path(), "ServiceLogLines", {})), 0);
  const std::string name = std::filesystem::read_symlink("/proc/self/exe").filename().string() + ".log";
  const std::string text = test::ReadFile(root / ("LogFiles/" + name));
  // "dd.mm.yyyy hh:nn:ss.zzz text": no tag, no source name.
  ASSERT_GT(text.size(), 24u);
  // The stamp takes 23 characters, offsets 0 to 22, so the separating space is at 23.
  EXPECT_EQ(text.substr(23, 9), " started\r");
  // The empty message is a bare CRLF without a stamp.
  EXPECT_NE(text.find("\r\n\r\n"), std::string::npos);
  EXPECT_NE(text.find(" port 888, Служба\r\n"_cp), std::string::npos);
  EXPECT_NE(text.find(" line 499\r\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 27), std::string(" last line before the end\r\n"));
}
