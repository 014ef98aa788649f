// The station-server program under hostile clients, run as a station runs it
// (a process of its own on a real station database, loopback link): a
// provider query that would run for ever is cancelled at the statements'
// time limit while other clients are answered, and SIGTERM ends the server
// during one; idle sockets by the thousand at a 1,024-descriptor limit leave
// signed calls answered and the accept loop idle; a test that aborts takes
// its server with it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "Library/RemoteProviders.h"
#include "Library/VariantStream.h"
#include "platform/link/StationLink.h"
#include "platform/rtl/Cp1251.h"
#include "support/FbTestEnv.h"
#include "support/LinkWire.h"
#include "support/TestEnv.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Four system tables joined with each other: far more rows than any time
// limit lets the engine count.
const char* const kCrossJoin =
    "SELECT COUNT(*) FROM RDB$FIELDS A, RDB$FIELDS B, RDB$FIELDS C, RDB$RELATION_FIELDS D";

// CPU seconds the process has used (user and system).
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Waits up to ms for the process to end: its exit status, or -1.
int WaitExit(pid_t pid, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

class StationServerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MakeDirs(root / "DB");
    fs::copy_file(test::FixtureDbPath(fixture::TFixtureKind::Station), root / "DB/VELKMOVRA.FDB");
    link.Key = "hostile-station-test-key-0123456789";
    link.TimeoutMs = 20000;
  }
  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
  }
  // Starts the program with the statements' time limit (seconds) and the
  // link settings; descriptors: its RLIMIT_NOFILE (0: this process's).
  void Start(int seconds, rlim_t descriptors = 0, std::vector<std::string> env = {}) {
    test::WriteFile(root / "INI/Reports.set", "[Reports]\r\nCallerSqlTimeout=" + std::to_string(seconds) + "\r\n");
    WriteLinkSettings(root / "INI/StationLink.set", link);
    const std::string portFile = root / "port", out = root / "server.out";
    fs::remove(portFile);
    struct rlimit mine {};
    ::getrlimit(RLIMIT_NOFILE, &mine);
    if (descriptors) {
      struct rlimit child = mine;
      child.rlim_cur = descriptors;
      ::setrlimit(RLIMIT_NOFILE, &child);  // inherited by the program
    }
    pid = test::StartProgram({{test::BinaryDir() + "/bin/station-server", "--root", root.path(), "--port", "0",
                               "--port-file", portFile, "--database", root / "DB/VELKMOVRA.FDB"},
                              out,
                              out,
                              env});
    if (descriptors) ::setrlimit(RLIMIT_NOFILE, &mine);
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 1200 && !fs::exists(portFile); ++i) {
      if (WaitExit(pid, 25) >= 0) {
        pid = 0;
        FAIL() << "station-server ended: " << test::ReadFile(out);
      }
    }
    ASSERT_TRUE(fs::exists(portFile)) << test::ReadFile(out);
    link.Port = std::atoi(test::ReadFile(portFile).c_str());
    ASSERT_GT(link.Port, 0);
  }
  std::string Log() { return test::ReadFile(root / "server.out"); }
  std::string Call(const std::string& target, const std::string& body) {
    TLinkClient c("127.0.0.1", link.Port, link);
    return c.Call(target, body);
  }
  // A cheap call of each kind, each answered within a second.
  void OthersAreAnswered(const char* when) {
    const std::string orgs = EncodeGetRecords({"DSPRepDBConnect", false, ""});
    struct Case {
      const char* name;
      std::string target, body;
    } cases[] = {{"ping", "/Ping", ""},
                 {"dispenser list", "/GetMOVRAConfig", ""},
                 {"another session's provider", "/AS_GetRecords", orgs}};
    for (const auto& c : cases) {
      const auto t = Clock::now();
      EXPECT_NO_THROW(Call(c.target, c.body)) << c.name << " " << when;
      EXPECT_LT(SecondsSince(t), 1.0) << c.name << " " << when;
    }
  }

  test::ScopedKoruRoot root;
  test::ScopedBasekitSettings embedded{0};
  TLinkSettings link;
  pid_t pid = 0;
};

}  // namespace

TEST_F(StationServerProgram, ProviderQueryIsCancelledAtTheLimitWhileOthersAreAnswered) {
  Start(2, 0, {"KORU_ROOT=" + root.path()});
  // The sessions connect to the database on their first call.
  Call("/AS_GetRecords", EncodeGetRecords({"DSPRepDBConnect", false, ""}));
  Call("/AS_GetRecords", EncodeGetRecords({"OrgListProvider", true, "SELECT 1 FROM RDB$DATABASE"}));
  auto slow = std::async(std::launch::async, [&] {
    const auto t = Clock::now();
    std::string error;
    try {
      Call("/AS_GetRecords", EncodeGetRecords({"OrgListProvider", true, kCrossJoin}));
    } catch (const EOleException& e) {
      error = e.Message();
    }
    return std::make_pair(error, SecondsSince(t));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  OthersAreAnswered("during the query");
  const auto [error, seconds] = slow.get();
  EXPECT_NE(error.find("Запрос прерван"_cp), std::string::npos) << Cp1251ToUtf8(error);
  EXPECT_GE(seconds, 1.5);
  EXPECT_LT(seconds, 10.0);
  // The caller's text carries neither the statement nor the database path;
  // the log has the whole failure.
  EXPECT_EQ(error.find("RDB$FIELDS"), std::string::npos) << Cp1251ToUtf8(error);
  EXPECT_EQ(error.find(root.path()), std::string::npos) << Cp1251ToUtf8(error);
  EXPECT_NE(Log().find("Запрос прерван"_utf8), std::string::npos) << Log();
  OthersAreAnswered("after the query");
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid, 20000), 0);
  pid = 0;
}

TEST_F(StationServerProgram, SigtermDuringAQueryEndsTheServer) {
  Start(60, 0, {"KORU_ROOT=" + root.path()});
  auto slow = std::async(std::launch::async, [&] {
    try {
      Call("/AS_GetRecords", EncodeGetRecords({"OrgListProvider", true, kCrossJoin}));
    } catch (const std::exception&) {
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const auto t = Clock::now();
  ::kill(pid, SIGTERM);
  // Far sooner than the query's 60 s limit, with seconds to spare for a
  // sanitized program ending on a busy machine.
  EXPECT_EQ(WaitExit(pid, 20000), 0) << Log();
  EXPECT_LT(SecondsSince(t), 20.0);
  pid = 0;
  slow.get();
}

// True while the process runs (a process that ended and waits for its
// parent to collect it does not).
bool Running(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

// A test that aborts while its server runs (as one did when an exception
// could not unwind) takes the server with it.
TEST_F(StationServerProgram, ServerEndsWithTheTestThatStartedIt) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t test = ::fork();
  if (test == 0) {
    ::close(fds[0]);
    Start(30, 0, {"KORU_ROOT=" + root.path()});
    (void)!::write(fds[1], &pid, sizeof pid);
    std::abort();
  }
  ::close(fds[1]);
  pid_t server = 0;
  (void)!::read(fds[0], &server, sizeof server);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(test, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  ASSERT_GT(server, 0);
  for (int i = 0; i < 250 && Running(server); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(Running(server)) << "station-server " << server << " outlived the test that started it";
  if (Running(server)) ::kill(server, SIGKILL);
}

// Resident memory of a process, in bytes.
long long ResidentBytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  return 0;
}

// A statement whose rows are wide texts ends at the fetch's memory bound
// instead of taking the server's memory.
TEST_F(StationServerProgram, WideRowsStopAtTheFetchBound) {
  Start(30, 0, {"KORU_ROOT=" + root.path()});
  Call("/AS_GetRecords", EncodeGetRecords({"OrgListProvider", true, "SELECT 1 FROM RDB$DATABASE"}));
  const long long before = ResidentBytes(pid);
  std::string error;
  try {
    Call("/AS_GetRecords", EncodeGetRecords({"OrgListProvider", true,
                                             "SELECT LPAD('x', 32000, 'y') FROM RDB$FIELDS A, RDB$FIELDS B"}));
  } catch (const EOleException& e) {
    error = e.Message();
  }
  EXPECT_NE(error.find("64 MB"), std::string::npos) << Cp1251ToUtf8(error);
  const long long grown = ResidentBytes(pid) - before;
  std::printf("[ figure ] server memory after a refused wide fetch: +%lld MB\n", grown >> 20);
  EXPECT_LT(grown, 256ll << 20);
  OthersAreAnswered("after the wide fetch");
}

// The number of descriptors a process holds; 0 when it is gone.
int OpenDescriptors(pid_t pid) {
  std::error_code ec;
  int n = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec))
    ++n;
  return n;
}

// Connections waiting in the accept queue of the loopback listener on port
// (the receive-queue field of its line in /proc/net/tcp); -1 when not found.
long AcceptQueueLength(int port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string slot, local, remote, state, queues;
    f >> slot >> local >> remote >> state >> queues;
    const std::size_t colon = local.find(':'), qcolon = queues.find(':');
    if (state != "0A" || colon == std::string::npos || qcolon == std::string::npos) continue;
    if (std::stol(local.substr(colon + 1), nullptr, 16) != port) continue;
    return std::stol(queues.substr(qcolon + 1), nullptr, 16);
  }
  return -1;
}

// 1,100 idle sockets against a server with 1,024 descriptors: with the caps
// below the limit (the settings' defaults), and with caps above a limit
// lowered after the start, so that accepting runs out of descriptors.
TEST_F(StationServerProgram, IdleSocketsAtTheDescriptorLimit) {
  struct Case {
    const char* name;
    int maxConnections, perAddress;
    rlim_t lowerTo;  // after the start; 0: stays 1,024
  } cases[] = {{"caps below the limit", 256, 64, 0}, {"out of descriptors", 5000, 0, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link.MaxConnections = c.maxConnections;
    link.MaxConnectionsPerAddress = c.perAddress;
    Start(30, 1024, {"KORU_ROOT=" + root.path()});
    if (HasFatalFailure()) return;
    // One call while the server has descriptors to spare: the sanitized
    // build checks an object's dynamic type through a pipe the first time it
    // meets the class, and in a process out of descriptors that check reports
    // a sound object as bad. The calls below go to a server out of them.
    EXPECT_EQ(Call("/Ping", ""), "pong");
    if (c.lowerTo) {
      struct rlimit rl {c.lowerTo, c.lowerTo};
      ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &rl, nullptr), 0);
    }
    const double cpu0 = CpuSeconds(pid);
    const auto t0 = Clock::now();
    std::vector<int> idle;
    for (int i = 0; i < 1100; ++i) {
      const int fd = test::ConnectLoopback(link.Port);
      if (fd >= 0) idle.push_back(fd);
    }
    EXPECT_EQ(idle.size(), 1100u);
    // Once the server has taken them off its accept queue (seconds on a busy
    // machine), the connections it kept idle long enough to give way.
    for (int i = 0; i < 300 && AcceptQueueLength(link.Port) > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Past the one second a connection idles before it gives way, with a
    // margin for a busy machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    double slowest = 0;
    for (int i = 0; i < 3; ++i) {
      const auto t = Clock::now();
      std::string answer;
      try {
        answer = Call("/Ping", "");
      } catch (const std::exception& e) {
        ADD_FAILURE() << Cp1251ToUtf8(e.what()) << "\n" << Log();
      }
      EXPECT_EQ(answer, "pong");
      slowest = std::max(slowest, SecondsSince(t));
    }
    // Answered by connections giving way, well before the idle ones would
    // end at the link's time-out (20 s): the bound guards against that wait
    // and leaves a busy machine its seconds.
    EXPECT_LT(slowest, 10.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const double cpu = CpuSeconds(pid) - cpu0, wall = SecondsSince(t0);
    // The accept loop waits instead of spinning: far below one busy core.
    EXPECT_LT(cpu, 0.3 * wall) << cpu << " s of CPU in " << wall << " s";
    std::printf("[ figure ] %s: server CPU %.2f s in %.2f s with 1,100 idle sockets; slowest signed call %.2f s\n",
                c.name, cpu, wall, slowest);
    for (int fd : idle) ::close(fd);
    // The server ends cleanly once it has let go of the closed connections
    // (seconds on a busy machine): stopping needs a few descriptors itself.
    for (int i = 0; i < 200 && OpenDescriptors(pid) > 300; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 20000), 0) << OpenDescriptors(pid) << " descriptors open\n" << Log();
    pid = 0;
  }
}
