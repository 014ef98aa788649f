// The file logger written by many threads at once, deferred and direct,
// while others read its names, change its source name and wait for its lines:
// under the race detector of scripts/tsan.sh this shows that a thread that
// logs shares nothing with the writer thread outside its atomics and locks.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Library/RVNLogger.h"
#include "platform/win/RootPath.h"
#include "support/TestEnv.h"

using namespace koru;

TEST(LoggerThreads, ManyWritersReadersAndWaitersShareOneLogger) {
  test::ScopedKoruRoot root;
  test::MakeDirs(root / "LogFiles");
  for (const bool lazy : {true, false}) {
    SCOPED_TRACE(lazy ? "deferred" : "direct");
    std::filesystem::remove_all(root / "LogFiles");
    test::MakeDirs(root / "LogFiles");
    auto log = std::make_unique<TRVNLogger>("C:\\KORU\\LogFiles\\t.log");
    log->LazyWrite = lazy;
    log->MaxSize = 30000;
    log->KeepCount = 0;
    constexpr int kThreads = 16, kLines = 400;
    std::atomic<bool> done{false};
    std::thread reader([&] {
      int n = 0;
      while (!done.load()) {
        EXPECT_EQ(log->FileName(), "C:\\KORU\\LogFiles\\t.log");
        log->SetSourceName(n++ % 2 ? "[a]" : "[b]");
        (void)log->PendingCount();
      }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
      writers.emplace_back([&, t] {
        for (int i = 0; i < kLines; ++i) log->Write("W" + std::to_string(t) + " " + std::to_string(i), 1);
      });
    for (auto& w : writers) w.join();
    done = true;
    reader.join();
    log.reset();
    // Every line in one of the files, each thread's in order within a file.
    std::size_t lines = 0;
    for (auto& e : std::filesystem::directory_iterator(root / "LogFiles")) {
      const std::string text = test::ReadFile(e.path());
      std::map<int, int> last;
      for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = text.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(pos, end - pos);
        pos = end + 2;
        ++lines;
        const std::size_t w = line.find("] W");
        ASSERT_NE(w, std::string::npos) << line;
        const std::size_t sp = line.find(' ', w + 3);
        const int t = std::stoi(line.substr(w + 3, sp - w - 3)), i = std::stoi(line.substr(sp + 1));
        auto [it, first] = last.try_emplace(t, i);
        if (!first) {
          EXPECT_GT(i, it->second) << line;
          it->second = i;
        }
      }
    }
    EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLines));
  }
}
