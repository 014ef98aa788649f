// The service's log under concurrent requests: every request writes the same
// lines in the same order on its own thread, each connection its arrival and
// departure once, and the lines of the last requests are in the file once a
// stop signal has ended the service.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "jsongate/Users.h"
#include "platform/rtl/Cp1251.h"
#include "jsongate/http/HttpTestKit.h"
#include "platform/win/RootPath.h"
#include "support/TestEnv.h"

using namespace koru;
using namespace koru::test;

namespace {

pid_t StartService(const std::string& outFile) {
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    EndWithTest(parent);
    ::signal(SIGTERM, SIG_DFL);
    FILE* f = freopen(outFile.c_str(), "w", stdout);
    (void)f;
    dup2(fileno(stdout), 2);
    std::string prog = BinaryDir() + "/bin/jsongate";
    char service[] = "--service";
    char* argv[] = {prog.data(), service, nullptr};
    execv(prog.c_str(), argv);
    _exit(127);
  }
  return pid;
}

// A request's line as its kind: the text after the thread's mark, its first
// 20 characters with the digits masked (times, sizes and ports vary).
struct TLogLine {
  std::string thread;
  std::string kind;
};
std::vector<TLogLine> WorkerLines(const std::string& log) {
  std::vector<TLogLine> lines;
  const std::string mark = "| HTTPServer: ";
  for (std::size_t pos = 0; pos < log.size();) {
    std::size_t end = log.find("\r\n", pos);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(pos, end - pos);
    pos = end + 2;
    const std::size_t m = line.find(mark);
    if (m == std::string::npos || m < 7 || line[m - 7] != '|') continue;
    const std::string text = line.substr(m + mark.size());
    // A connection's own lines go to whichever thread of the server runs
    // its event: they are counted per connection, not per request.
    if (text.rfind("Подключился клиент"_cp, 0) == 0 || text.rfind("Отключился клиент"_cp, 0) == 0) {
      lines.push_back({"", text.rfind("Подключился"_cp, 0) == 0 ? "connected" : "closed"});
      continue;
    }
    std::string kind = text.substr(0, 20);
    for (char& c : kind)
      if (c >= '0' && c <= '9') c = '#';
    lines.push_back({line.substr(m - 6, 6), kind});
  }
  return lines;
}

// The requests each thread logged, one list of kinds a request, from the
// received request text on.
std::vector<std::vector<std::string>> Requests(const std::vector<TLogLine>& lines) {
  std::map<std::string, std::vector<std::vector<std::string>>> byThread;
  for (const TLogLine& l : lines) {
    if (l.thread.empty()) continue;
    auto& blocks = byThread[l.thread];
    if (l.kind.rfind("LogEventD: ", 0) == 0) blocks.emplace_back();
    if (!blocks.empty()) blocks.back().push_back(l.kind);
  }
  std::vector<std::vector<std::string>> all;
  for (auto& [thread, blocks] : byThread)
    for (auto& b : blocks) all.push_back(b);
  return all;
}

}  // namespace

TEST(ServiceLogLines, EveryRequestLogsItsLinesInOrderUnderLoadAndTheStopKeepsThem) {
  ScopedKoruRoot root;
  setenv("KORU_ROOT", root.path().c_str(), 1);
  setenv("KORU_JSONGATE_BIND", "127.0.0.1", 1);
  MakeDirs(root / "INI");
  TempDir out;
  const int port = FreeLoopbackPort();
  WriteFile(root / "INI/JsonGate.set", "[Main]\r\nMode=1\r\nDetailedLog=1\r\n[Server]\r\nHTTPServerPort=" +
                                           std::to_string(port) + "\r\n");
  TUsers users;
  users.Items().push_back(EnabledUser("demo", "Dem0Secret"));
  SetModuleNameForSettings("JsonGate");
  users.SaveToSettings(GetModuleSetFileName());
  SetModuleNameForSettings("");

  const pid_t pid = StartService(out / "o.txt");
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/GetJson?JType=999";
  CurlResult first;
  for (int i = 0; i < 200; ++i) {
    first = Curl({"-u", "demo:Dem0Secret", url}, out / "h.txt");
    if (first.status != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(first.status, 422) << first.body << ReadFile(out / "o.txt");
  // A request alone: the lines every request writes.
  CurlResult alone = Curl({"-u", "demo:Dem0Secret", url}, out / "h.txt");
  ASSERT_EQ(alone.status, 422);

  // Then 8 clients at once, each asking 20 times over one connection.
  const int clients = 8, each = 20;
  std::vector<std::thread> pool;
  std::vector<int> answered(clients, 0);
  for (int c = 0; c < clients; ++c)
    pool.emplace_back([&, c] {
      std::vector<std::string> args = {"-u", "demo:Dem0Secret"};
      for (int i = 0; i < each; ++i) args.push_back(url);
      const std::string headers = out / ("h" + std::to_string(c) + ".txt");
      Curl(args, headers);
      const std::string text = ReadFile(headers);
      for (std::size_t at = text.find(" 422 "); at != std::string::npos; at = text.find(" 422 ", at + 1)) ++answered[c];
    });
  for (auto& t : pool) t.join();
  // Stopped at once, while the last lines may still be queued.
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  unsetenv("KORU_JSONGATE_BIND");

  const std::string log = ReadFile(root / "LogFiles/jsongate.log");
  const auto lines = WorkerLines(log);
  const auto requests = Requests(lines);
  // Each connection came and went once: the two alone and the 8 clients'.
  int connected = 0, closed = 0;
  for (const TLogLine& l : lines) {
    if (!l.thread.empty()) continue;
    connected += l.kind == "connected";
    closed += l.kind == "closed";
  }
  EXPECT_EQ(connected, 2 + clients);
  EXPECT_EQ(closed, 2 + clients);
  int asked = 2;
  for (int n : answered) asked += n;
  ASSERT_EQ(static_cast<int>(requests.size()), asked);
  // Every request logs what the fullest one logged, in its order.
  std::vector<std::string> pattern;
  for (const auto& r : requests)
    if (r.size() > pattern.size()) pattern = r;
  ASSERT_GE(pattern.size(), 8u);
  EXPECT_EQ(pattern.front().rfind("LogEventD: ", 0), 0u);
  EXPECT_EQ(pattern.back().rfind("LogEvent: ", 0), 0u);
  int same = 0;
  for (const auto& r : requests) {
    EXPECT_EQ(r, pattern);
    same += r == pattern;
  }
  EXPECT_EQ(same, asked);
  EXPECT_EQ(asked, 2 + clients * each);
  EXPECT_NE(log.find("ServiceDestroy"), std::string::npos);
}
