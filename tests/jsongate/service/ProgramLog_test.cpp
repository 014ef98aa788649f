// The service's log file: its folder is made when the first line is written
// to a root, and made again when it was removed while the service ran (the
// lines from then on reach the file again).
#include "jsongate/service/ProgramLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Library/ServiceLog.h"
#include "platform/win/RootPath.h"
#include "support/TestEnv.h"

using namespace koru;
using namespace koru::test;
namespace fs = std::filesystem;

namespace {

// Writes a line and waits until the writer thread has handled it.
void LogAndWait(const std::string& line) {
  ServiceLog(line);
  for (int i = 0; i < 1000 && ServiceLogger().PendingCount() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool Holds(const std::string& file, const std::string& text) {
  return fs::exists(file) && ReadFile(file).find(text) != std::string::npos;
}

}  // namespace

TEST(ProgramLog, FolderIsMadeForEachRootAndAgainWhenRemoved) {
  TempDir a, b;
  SetKoruRoot(a.path());
  LogAndWait("line one");
  EXPECT_TRUE(Holds(ServiceLogFile(), "line one"));
  // Removed under the running service: the line written then is lost (and
  // reported to the fault log), the next makes the folder again.
  fs::remove_all(a / "LogFiles");
  LogAndWait("line two");
  LogAndWait("line three");
  EXPECT_TRUE(Holds(ServiceLogFile(), "line three"));
  // Another root gets its own folder at once.
  SetKoruRoot(b.path());
  LogAndWait("line four");
  EXPECT_TRUE(Holds(b / "LogFiles/jsongate.log", "line four"));
  EXPECT_FALSE(Holds(a / "LogFiles/jsongate.log", "line four"));
  SetKoruRoot("");
}
