// The file logger: line format and levels, size control, age cut, the fault
// log, deferred writing and several processes writing one file.
#include "Library/RVNLogger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "HelperProcess.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/win/FileShare.h"
#include "platform/win/RootPath.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

TDateTime g_now = 0;
TDateTime FixedNow() { return g_now; }

// Fixes the clock for the scope.
struct FixedClock {
  explicit FixedClock(TDateTime t) {
    g_now = t;
    SetNowFunction(FixedNow);
  }
  ~FixedClock() { SetNowFunction(nullptr); }
};

const TDateTime kT0 = EncodeDateTime(2026, 12, 15, 8, 40, 1, 23);
const std::string kStamp = "15.12.2026 08:40:01.023";

struct LogFixture : ::testing::Test {
  test::ScopedKoruRoot root;
  void SetUp() override { test::MakeDirs(root / "LogFiles"); }
  std::string Disk(const std::string& name = "a.log") {
    std::string p = root / ("LogFiles/" + name);
    return std::filesystem::exists(p) ? test::ReadFile(p) : "<missing>";
  }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(root / "LogFiles")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

std::string FaultLog() {
  std::string p = MapPath(RVNFaultLogger().FileName());
  return std::filesystem::exists(p) ? test::ReadFile(p) : "";
}

}  // namespace

TEST(LogLine, FormatOfEveryLevelAndOption) {
  TRVNLogger log("/nonexistent/a.log");
  log.SetSourceName("[VidErivaro]");
  const std::string tags[] = {"",           " [инфо]"_cp, " [ошиб]"_cp, " [сбой]"_cp,
                              " [вним]"_cp, " [соб.]"_cp, " [отл.]"_cp, " [друг]"_cp};
  for (int level = 0; level <= 7; ++level)
    EXPECT_EQ(log.FormatLine("text  \t\r\n", level, kT0, 77),
              kStamp + tags[level] + " [VidErivaro] text")
        << level;
  EXPECT_EQ(log.FormatLine(" \r\n", 1, kT0, 77), "");

  struct Case {
    bool levelChar, tag, pid, tid;
    std::string expected;
  };
  const std::string pid = std::to_string(getpid());
  const Case cases[] = {
      {true, true, false, false, "+ " + kStamp + " [инфо]"_cp + " [S] m"},
      {false, false, false, false, kStamp + " [S] m"},
      {false, true, true, true, kStamp + " [инфо]"_cp + " [S] <P:" + pid + ";T:77> m"},
      {false, true, true, false, kStamp + " [инфо]"_cp + " [S] <P:" + pid + "> m"},
      {false, true, false, true, kStamp + " [инфо]"_cp + " [S] <T:77> m"},
  };
  log.SetSourceName("[S]");
  for (const Case& c : cases) {
    log.ShowLevelChar = c.levelChar;
    log.ShowLevelTag = c.tag;
    log.ShowProcessId = c.pid;
    log.ShowThreadId = c.tid;
    EXPECT_EQ(log.FormatLine("m", 1, kT0, 77), c.expected);
  }
  EXPECT_EQ(MakeLogMutexName("D:\\Logs\\a.log"), "d__logs_a.log");
  EXPECT_EQ(MakeLogMutexName("C:\\A\"*/<>?|.LOG"), "c__a_______.log");
}

TEST_F(LogFixture, WritesLevelsThatAreOnAndNothingElse) {
  FixedClock clock(kT0);
  TRVNLogger log("C:\\KORU\\LogFiles\\a.log");
  EXPECT_TRUE(log.HasMutex());
  log.SetSourceName("[VidErivaro]");
  log.Write("first", 1);
  log.Write("", 0);
  log.Write("level eight", 8);
  log.Levels.reset(2);
  log.Write("errors are off", 2);
  log.Write("explicit time", 4, kT0 - 1);
  LogWrite(nullptr, "nobody");
  log.Enabled = false;
  log.Write("disabled", 1);
  EXPECT_EQ(Disk(), kStamp + " [инфо] [VidErivaro] first\r\n"_cp + "\r\n" + "14.12.2026 08:40:01.023" +
                        " [вним] [VidErivaro] explicit time\r\n"_cp);

  try {
    log.WriteFmt("%d of %s", {"text", 1});
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.Message()).rfind("Error args for string [%d of %s]: ", 0), 0u) << e.Message();
  }
  log.Enabled = true;
  log.WriteFmt("%d of %s: %s", {3, "five", "100%s"}, 0);
  EXPECT_NE(Disk().find(kStamp + " [VidErivaro] 3 of five: 100%s\r\n"), std::string::npos);
}

TEST_F(LogFixture, InMemoryTail) {
  FixedClock clock(kT0);
  TRVNLogger log("C:\\KORU\\LogFiles\\a.log");
  log.KeepInMemory = true;
  log.MaxLines = 3;
  int notified = 0;
  log.OnNewLine = [&] { ++notified; };
  for (int i = 0; i < 5; ++i) log.Write("line " + std::to_string(i), 0);
  log.Write("never", 8);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{kStamp + " line 2", kStamp + " line 3", kStamp + " line 4"}));
  EXPECT_EQ(notified, 5);
}

TEST_F(LogFixture, BareFileNameGoesBesideTheExecutable) {
  TRVNLogger log("bare.log");
  // File names are Windows-1251 text, as every name the programs handle; the
  // folder's own name may hold Cyrillic letters.
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/bare.log";
  EXPECT_EQ(log.FileName(), Utf8ToCp1251(exe));
}

TEST_F(LogFixture, RollOverKeepsNumberedFiles) {
  FixedClock clock(kT0);
  // Default limit: the first roll-over comes when the file exceeds 1398101 bytes.
  {
    TRVNLogger log("C:\\KORU\\LogFiles\\a.log");
    const std::size_t fill = 1398101 - kStamp.size() - 1 - 2;
    log.Write(std::string(fill, 'x'));
    EXPECT_EQ(std::filesystem::file_size(root / "LogFiles/a.log"), 1398101u);
    log.Write("y");
    EXPECT_EQ(Files(), std::vector<std::string>{"a.log000"});
  }
  struct Case {
    int keep, style;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {2, 0, {"a.log", "a.log000", "a.log001", "a.log002"}},
      {10, 0, {"a.log", "a.log000", "a.log001", "a.log002", "a.log003", "a.log004", "a.log005", "a.log006",
               "a.log007", "a.log008", "a.log009", "a.log010"}},
      {1, 1, {"a.log", "a.log.0", "a.log.1"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(root / "LogFiles");
    test::MakeDirs(root / "LogFiles");
    TRVNLogger log("C:\\KORU\\LogFiles\\a.log");
    log.MaxSize = 300;
    log.KeepCount = c.keep;
    log.NumberStyle = c.style;
    // Each line is 100 bytes; every fifth write rolls the file over.
    for (int i = 0; i < 102; ++i) {
      std::string n = std::to_string(i);
      log.Write(std::string(100 - kStamp.size() - 1 - 2 - n.size(), '.') + n);
    }
    EXPECT_EQ(Files(), c.files) << c.keep;
    const std::string newest = c.style ? "a.log.0" : "a.log000";
    const std::string older = c.style ? "a.log.1" : "a.log001";
    // Lines 100 and 101 are in the current file, 95..99 in the newest rolled
    // file, 90..94 in the one before.
    EXPECT_EQ(Disk().size(), 200u);
    EXPECT_NE(Disk().find(".101\r\n"), std::string::npos);
    EXPECT_EQ(Disk(newest).size(), 500u);
    EXPECT_NE(Disk(newest).find(".95\r\n"), std::string::npos) << Disk(newest);
    EXPECT_NE(Disk(newest).find(".99\r\n"), std::string::npos) << Disk(newest);
    EXPECT_NE(Disk(older).find(".94\r\n"), std::string::npos);
  }
}

TEST_F(LogFixture, InPlaceTrimKeepsWholeLinesOfTheTail) {
  FixedClock clock(kT0);
  TRVNLogger log("C:\\KORU\\LogFiles\\a.log");
  log.MaxSize = 1000;
  log.TrimInPlace = true;
  std::string mirror;
  for (int i = 0; i < 40; ++i) {
    std::string line = kStamp + " line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 7) * 9, '-') + "\r\n";
    log.Write(line.substr(kStamp.size() + 1, line.size() - kStamp.size() - 3));
    mirror += line;
    if (mirror.size() > 1333) {
      std::size_t cut = mirror.size() - 1000;
      std::size_t br = mirror.find_last_of("\r\n", cut - 1);
      mirror = mirror.substr(br == std::string::npos ? cut : br + 1);
    }
    ASSERT_EQ(Disk(), mirror) << i;
  }
  EXPECT_EQ(Files(), std::vector<std::string>{"a.log"});

  // One huge message: only the last MaxSize bytes of it stay.
  log.Write(std::string(10 * 1024 * 1024, 'h') + "END");
  EXPECT_EQ(Disk(), std::string(995, 'h') + "END\r\n");
}

TEST_F(LogFixture, HugeMessageRollsOver) {
  TRVNLogger log("C:\\KORU\\LogFiles\\a.log");
  log.Write(std::string(10 * 1024 * 1024, 'h'));
  log.Write("after");
  EXPECT_EQ(Files(), (std::vector<std::string>{"a.log", "a.log000"}));
  EXPECT_GT(std::filesystem::file_size(root / "LogFiles/a.log000"), 10u * 1024 * 1024);
  EXPECT_NE(Disk().find(" after\r\n"), std::string::npos);
}

TEST_F(LogFixture, AgeCut) {
  // 400 lines of a given age, then 400 younger ones, about 80 KB.
  auto prepare = [&](TDateTime oldAge, TDateTime youngAge, bool levelChar) {
    std::filesystem::remove_all(root / "LogFiles");
    test::MakeDirs(root / "LogFiles");
    TRVNLogger writer("C:\\KORU\\LogFiles\\a.log");
    writer.MaxSize = 0;
    writer.ShowLevelChar = levelChar;
    for (int i = 0; i < 400; ++i) writer.Write("old line " + std::to_string(i) + std::string(60, '.'), 1, kT0 - oldAge);
    for (int i = 0; i < 400; ++i) writer.Write("young line " + std::to_string(i) + std::string(60, '.'), 1, kT0 - youngAge);
  };
  FixedClock clock(kT0);
  struct Case {
    const char* name;
    TDateTime oldAge, youngAge;
    bool inPlace, levelChar;
    const char* firstLine;  // of the file after the write; nullptr: rolled over
  };
  const Case cases[] = {
      {"old head is cut", 3, 0.5, true, false, "young line 0."},
      {"with level characters", 3, 0.5, true, true, "young line 0."},
      {"first stamp young enough", 1.2, 0.5, true, false, "old line 0."},
      {"nothing young: examined lines go", 3, 2, true, false, "young line "},
      {"roll-over mode", 3, 0.5, false, false, nullptr},
  };
  for (const Case& c : cases) {
    prepare(c.oldAge, c.youngAge, c.levelChar);
    TRVNLogger log("C:\\KORU\\LogFiles\\a.log");
    log.MaxSize = 0;
    log.MaxAgeDays = 1;
    log.TrimInPlace = c.inPlace;
    log.ShowLevelChar = c.levelChar;
    log.Write("new", 1);
    if (!c.firstLine) {
      EXPECT_EQ(Files(), (std::vector<std::string>{"a.log000"})) << c.name;
      continue;
    }
    const std::string text = Disk();
    const std::size_t msg = text.find("] ");
    ASSERT_NE(msg, std::string::npos) << c.name;
    EXPECT_EQ(text.substr(msg + 2, std::string(c.firstLine).size()), c.firstLine) << c.name;
    EXPECT_EQ(text.substr(text.size() - 6), " new\r\n") << c.name;
  }
  // A file without readable stamps is left alone.
  test::WriteFile(root / "LogFiles/a.log", std::string(40000, 'z') + "\r\n" + std::string(40000, 'z') + "\r\n");
  TRVNLogger log("C:\\KORU\\LogFiles\\a.log");
  log.MaxAgeDays = 1;
  log.MaxSize = 0;
  log.TrimInPlace = true;
  log.Write("new");
  EXPECT_EQ(Disk().size(), 80004u + kStamp.size() + 6);
}

TEST_F(LogFixture, LockedFileIsRetriedThenReportedToTheFaultLog) {
  TRVNLogger log("C:\\KORU\\LogFiles\\a.log");
  log.Write("create");
  const std::string path = root / "LogFiles/a.log";
  auto holdFor = [&](int ms) {
    std::uint32_t err = 0;
    int fd = ShareOpen(path, O_RDWR, 0, TShareMode::DenyAll, &err);
    EXPECT_GE(fd, 0);
    return std::thread([fd, ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      close(fd);
    });
  };
  std::thread t = holdFor(100);
  log.Write("after a short hold");
  t.join();
  EXPECT_NE(Disk().find(" after a short hold\r\n"), std::string::npos);

  const std::size_t before = FaultLog().size();
  t = holdFor(600);
  log.Write("held too long  ");
  t.join();
  EXPECT_EQ(Disk().find("held too long"), std::string::npos);
  const std::string fault = FaultLog().substr(std::min(before, FaultLog().size()));
  EXPECT_NE(fault.find("Ошибка при попытке записи (fmOpenReadWrite) в лог \"C:\\KORU\\LogFiles\\a.log\" строки [held too long]: "_cp
                       "Log file open timeout: 200 ms ("_cp),
            std::string::npos)
      << fault;
  EXPECT_NE(fault.find(") <Exception>\r\n"), std::string::npos) << fault;

  // A log whose folder is missing cannot be created.
  TRVNLogger lost("C:\\KORU\\NoFolder\\b.log");
  lost.Write("lost line");
  EXPECT_NE(FaultLog().find("(fmCreate) в лог \"C:\\KORU\\NoFolder\\b.log\" строки [lost line]: Cannot create file"_cp),
            std::string::npos);
  EXPECT_NE(FaultLog().find("<EFCreateError>"), std::string::npos);
}

TEST_F(LogFixture, DeferredWritingFlushesEverythingWhenTheLoggerIsFreed) {
  auto log = std::make_unique<TRVNLogger>("C:\\KORU\\LogFiles\\a.log");
  log->LazyWrite = true;
  log->MaxSize = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2500; ++i) log->Write("T" + std::to_string(t) + " " + std::to_string(i), 1);
      log->Write("filtered", 9);
    });
  for (auto& th : threads) th.join();
  log.reset();
  const std::string text = Disk();
  std::map<int, int> next;
  std::size_t pos = 0, lines = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(pos, end - pos);
    std::size_t t = line.find("] T");
    ASSERT_NE(t, std::string::npos) << line;
    int thread = line[t + 3] - '0';
    EXPECT_EQ(std::stoi(line.substr(t + 5)), next[thread]++) << line;
    pos = end + 2;
    ++lines;
  }
  EXPECT_EQ(lines, 10000u);
}

// The lines of every file of a log, oldest file first ("a.log" last; with
// three-digit suffixes the highest number is the oldest).
std::string AllOfTheLog(const std::string& folder) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    if (a == "a.log" || b == "a.log") return b == "a.log" && a != "a.log";
    return a > b;
  });
  std::string text;
  for (const std::string& n : names) text += test::ReadFile(folder + "/" + n);
  return text;
}

// 64 threads writing at once, one of them 10,000 lines in a row, while the
// file rolls over again and again and other threads read its names: every
// line is in one of the files, whole, with its thread's lines in order.
TEST_F(LogFixture, DeferredLinesOfManyThreadsSurviveRollOvers) {
  auto log = std::make_unique<TRVNLogger>("C:\\KORU\\LogFiles\\a.log");
  log->LazyWrite = true;
  log->MaxSize = 20000;
  log->KeepCount = 0;  // every rolled-over file stays
  log->SetSourceName("[src]");
  constexpr int kThreads = 64, kLines = 150, kLong = 10000;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      EXPECT_EQ(log->FileName(), "C:\\KORU\\LogFiles\\a.log");
      EXPECT_EQ(log->SourceName(), "[src]");
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t <= kThreads; ++t)
    threads.emplace_back([&, t] {
      const int count = t == kThreads ? kLong : kLines;
      // Long lines: the writer's batches (up to 1 MiB) roll the file over
      // several times during the run.
      const std::string pad(150, '.');
      for (int i = 0; i < count; ++i) log->Write("T" + std::to_string(t) + " " + std::to_string(i) + " " + pad, 1);
    });
  for (auto& th : threads) th.join();
  done = true;
  reader.join();
  log.reset();
  EXPECT_GE(Files().size(), 4u);
  const std::string text = AllOfTheLog(root / "LogFiles");
  std::map<int, int> next;
  std::size_t pos = 0, lines = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(pos, end - pos);
    pos = end + 2;
    ++lines;
    const std::size_t t = line.find(" [src] T");
    ASSERT_NE(t, std::string::npos) << line;
    const std::size_t sp = line.find(' ', t + 8);
    ASSERT_NE(sp, std::string::npos) << line;
    const int thread = std::stoi(line.substr(t + 8, sp - t - 8));
    ASSERT_EQ(std::stoi(line.substr(sp + 1, line.find(' ', sp + 1) - sp - 1)), next[thread]++) << line;
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLines + kLong));
  EXPECT_EQ(next[kThreads], kLong);
}

// Writes numbered lines into a log whose files may not grow past 64 KiB (a
// full disk, as the process sees it).
KORU_HELPER_JOB(FullDisk) {
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{65536, 65536};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
  TRVNLogger log(args.at(0));
  log.MaxSize = 0;
  log.LazyWrite = args.at(1) == "lazy";
  // 100-byte lines: 65536 is no multiple of them, so the line that meets
  // the limit only partly fits.
  char text[64];
  for (int i = 0; i < 3000; ++i) {
    std::snprintf(text, sizeof text, "line %05d", i);
    log.Write(text + std::string(100 - 2 - 24 - 10, '.'));
  }
  while (log.PendingCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return log.WriteFailures() > 0 ? 0 : 4;
}

// A disk that fills up: the lines that fit are kept whole and in order, the
// file ends with a whole line, and the rest is told as failed writes.
TEST_F(LogFixture, AFullDiskLeavesNoHalfLine) {
  for (const std::string mode : {"direct", "lazy"}) {
    SCOPED_TRACE(mode);
    std::filesystem::remove(root / "LogFiles/a.log");
    ASSERT_EQ(test::WaitHelper(test::StartHelper(root.path(), "FullDisk", {"C:\\KORU\\LogFiles\\a.log", mode})), 0);
    const std::string text = Disk();
    ASSERT_GT(text.size(), 1000u);
    EXPECT_EQ(text.size() % 100, 0u);
    int last = -1;
    for (std::size_t pos = 0; pos < text.size(); pos += 100) {
      const std::string line = text.substr(pos, 100);
      ASSERT_EQ(line.substr(23, 6), " line ") << line;
      ASSERT_EQ(line.substr(98), "\r\n") << line;
      const int n = std::stoi(line.substr(29, 5));
      EXPECT_EQ(n, last + 1) << line;
      last = n;
    }
    // Written one by one or in a batch, every line that fits is kept: the
    // disk is full after the 655th, and 36 bytes hold no more line.
    EXPECT_EQ(text.size(), 65500u);
    EXPECT_EQ(last, 654);
  }
}

// Writes lines from several threads into one log.
KORU_HELPER_JOB(LogWriter) {
  TRVNLogger log(args.at(0));
  log.MaxSize = 0;
  const std::string tag = args.at(1);
  const int threads = std::stoi(args.at(2)), count = std::stoi(args.at(3));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (int i = 0; i < count; ++i)
        log.Write(tag + " T" + std::to_string(t) + " " + std::to_string(i) + " Строка журнала"_cp, 1);
    });
  for (auto& th : pool) th.join();
  return 0;
}

TEST_F(LogFixture, TwoProcessesWithFourThreadsTearAndLoseNoLine) {
  const int count = 10000;
  pid_t a = test::StartHelper(root.path(), "LogWriter", {"C:\\KORU\\LogFiles\\a.log", "A", "4", std::to_string(count)});
  pid_t b = test::StartHelper(root.path(), "LogWriter", {"C:\\KORU\\LogFiles\\a.log", "B", "4", std::to_string(count)});
  EXPECT_EQ(test::WaitHelper(a), 0);
  EXPECT_EQ(test::WaitHelper(b), 0);
  const std::string text = Disk();
  const std::string tail = " Строка журнала"_cp;
  std::map<std::string, int> next;
  std::size_t pos = 0, lines = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    const std::string_view line(text.data() + pos, end - pos);
    pos = end + 2;
    ++lines;
    // "dd.mm.yyyy hh:nn:ss.zzz [инфо] A T3 17 Строка журнала"
    ASSERT_GT(line.size(), 31u);
    ASSERT_EQ(line.substr(23, 8), " [инфо] "_cp) << line;
    ASSERT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    std::string_view body = line.substr(31, line.size() - 31 - tail.size());
    std::size_t sp = body.rfind(' ');
    std::string who(body.substr(0, sp));
    ASSERT_EQ(std::stoi(std::string(body.substr(sp + 1))), next[who]++) << line;
  }
  EXPECT_EQ(lines, 8u * count);
  EXPECT_EQ(next.size(), 8u);
  for (auto& [who, n] : next) EXPECT_EQ(n, count) << who;
}

// Stops deferred writing: the queue is written and later lines go straight in.
KORU_HELPER_JOB(StopDeferred) {
  TRVNLogger log(args.at(0));
  log.LazyWrite = true;
  for (int i = 0; i < 1000; ++i) log.Write("queued " + std::to_string(i));
  StopLazyThread(false);
  const std::string path = MapPath(args.at(0));
  if (test::ReadFile(path).find(" queued 999\r\n") == std::string::npos) return 1;
  log.Write("direct");
  if (test::ReadFile(path).find(" direct\r\n") == std::string::npos) return 2;
  return 0;
}

TEST_F(LogFixture, StoppingDeferredWritingWritesTheQueue) {
  EXPECT_EQ(test::WaitHelper(test::StartHelper(root.path(), "StopDeferred", {"C:\\KORU\\LogFiles\\a.log"})), 0);
}

namespace {

struct FileState {
  std::string bytes;
  mode_t mode = 0;
  uid_t uid = 0;
  bool operator==(const FileState&) const = default;
};
FileState StateOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {"<missing>", 0, 0};
  return {test::ReadFile(path), st.st_mode & 07777, st.st_uid};
}

}  // namespace

// What another account could put at a log's name in a folder it may write
// (a link to a file of root's, a hard link to it, a FIFO, a folder, a file
// of its own): the log is not written through it, the file it names keeps
// its bytes, owner and mode, nothing waits on the FIFO, the standard error
// stream says once why the log is not written, and the program goes on.
// Once the name is free again the log is the program's own file.
TEST_F(LogFixture, WhatAnotherAccountPutsAtTheLogsNameIsRefused) {
  test::TempDir outside;
  const std::string victim = outside / "victim";
  test::WriteFile(victim, "root only\n");
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  const FileState before = StateOf(victim);
  const bool asRoot = ::geteuid() == 0;
  const std::string path = root / "LogFiles/a.log";
  struct Case {
    const char* what;
    std::function<void()> plant;
    const char* reason;
  } cases[] = {
      {"link", [&] { ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0); }, "it is a link"},
      {"dangling link", [&] { ASSERT_EQ(::symlink((outside / "new").c_str(), path.c_str()), 0); }, "it is a link"},
      {"hard link", [&] { ASSERT_EQ(::link(victim.c_str(), path.c_str()), 0); }, "it has other links"},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }, "it is not a regular file"},
      {"folder", [&] { test::MakeDirs(path); }, "Is a directory"},
      {"another account's file",
       [&] {
         test::WriteFile(path, "theirs\n");
         ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
       },
       "it belongs to another account (uid 65534, gid 65534)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "another account's file" && !asRoot) continue;
    std::filesystem::remove_all(path);
    c.plant();
    struct stat planted {};
    ASSERT_EQ(::lstat(path.c_str(), &planted), 0);
    const std::string plantedBytes = S_ISREG(planted.st_mode) ? test::ReadFile(path) : "";
    TRVNLogger log("C:\\KORU\\LogFiles\\a.log");
    log.SuppressErrors = true;
    const std::string said = test::StderrOf([&] {
      log.Write("s3cret line one");
      log.Write("s3cret line two");
    });
    EXPECT_EQ(log.WriteFailures(), 2u);
    // Two failed lines, one report.
    EXPECT_EQ(said, "log C:\\KORU\\LogFiles\\a.log is not written: Cannot open file \"C:\\KORU\\LogFiles\\a.log\". " +
                        std::string(c.reason) + "\n");
    EXPECT_EQ(StateOf(victim), before);
    EXPECT_FALSE(std::filesystem::exists(outside / "new"));
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, planted.st_ino);
    EXPECT_EQ(after.st_mode, planted.st_mode);
    if (S_ISREG(planted.st_mode)) {
      EXPECT_EQ(test::ReadFile(path), plantedBytes);
    }
  }
  // The name free again: a file of ours, closed to others.
  std::filesystem::remove_all(path);
  TRVNLogger log("C:\\KORU\\LogFiles\\a.log");
  EXPECT_EQ(test::StderrOf([&] { log.Write("back"); }), "");
  const FileState own = StateOf(path);
  EXPECT_NE(own.bytes.find(" back\r\n"), std::string::npos);
  EXPECT_EQ(own.mode, 0600u);
  EXPECT_EQ(own.uid, ::geteuid());
  if (!asRoot) GTEST_SKIP() << "another account's file at the log's name needs root";
}
