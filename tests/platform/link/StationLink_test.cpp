// The station link over real loopback sockets: signed calls, refused keys,
// replays sent with curl, a server that is down or never answers, and the
// checks of the 0600 link settings file; what hostile clients can make the
// server hold (header sets checked before any body is read, bodies in
// flight, connections, calls) and the worker pool with its stop.
#include "platform/link/StationLink.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>
#include <cstdio>
#include <ctime>

#include "platform/link/LinkServer.h"
#include "platform/rtl/Cp1251.h"
#include "support/LinkWire.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

TLinkSettings Settings(const std::string& key = "0123456789abcdef-shared") {
  TLinkSettings s;
  s.Key = key;
  s.TimeoutMs = 2000;
  s.ConnectTimeoutMs = 1000;
  return s;
}

// A listening socket that never accepts: connects succeed, answers never come.
struct SilentListener {
  int fd = -1, port = 0;
  SilentListener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 8);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~SilentListener() { ::close(fd); }
};

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

}  // namespace

TEST(StationLink, SignedCallReachesHandlerAndBinaryBodiesSurvive) {
  std::atomic<int> calls{0};
  TLinkServer server("127.0.0.1", 0, Settings(), [&](const std::string& target, const std::string& body) {
    ++calls;
    EXPECT_EQ(target, "/CallFuncModule");
    return std::string("echo:") + body;
  });
  int port = server.Start();
  TLinkClient client("127.0.0.1", port, Settings());
  std::string body("\0\x01\xFF\r\n", 5);
  body += std::string(300000, 'x');
  EXPECT_EQ(client.Call("/CallFuncModule", body), "echo:" + body);
  EXPECT_EQ(client.Call("/CallFuncModule", ""), "echo:");
  EXPECT_EQ(calls, 2);
}

TEST(StationLink, WrongKeyIsRefusedAndHandlerNeverRuns) {
  std::atomic<int> calls{0};
  TLinkServer server("127.0.0.1", 0, Settings(), [&](const std::string&, const std::string&) {
    ++calls;
    return std::string();
  });
  int port = server.Start();
  TLinkClient client("127.0.0.1", port, Settings("another-key-of-16-chars"));
  try {
    client.Call("/CallFuncModule", "x");
    FAIL() << "wrong key accepted";
  } catch (const EStationLinkError& e) {
    EXPECT_NE(e.Message().find("127.0.0.1:" + std::to_string(port)), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("отклонил ключ"_cp), std::string::npos) << e.Message();
    EXPECT_EQ(e.Message().find("another-key"), std::string::npos);
  }
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(server.RefusedCount(), 1);
}

TEST(StationLink, HandlerFailureArrivesAsServerMessage) {
  TLinkServer server("127.0.0.1", 0, Settings(), [](const std::string&, const std::string&) -> std::string {
    throw Exception("Ошибка на сервере"_cp);
  });
  TLinkClient client("127.0.0.1", server.Start(), Settings());
  try {
    client.Call("/CallFuncModule", "x");
    FAIL();
  } catch (const EOleException& e) {
    EXPECT_EQ(e.Message(), "Ошибка на сервере"_cp);
  }
}

TEST(StationLink, ReplayedOrUnsignedRequestsAreRefused) {
  const TLinkSettings s = Settings();
  TLinkServer server("127.0.0.1", 0, s, [](const std::string&, const std::string& b) { return b; });
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Start()) + "/CallFuncModule";
  const std::string time = std::to_string(static_cast<long long>(std::time(nullptr)));
  const std::string nonce = LinkNewNonce();
  const std::string sign = LinkRequestSignature(s.Key, "/CallFuncModule", time, nonce, "hello");
  const std::string head = LinkHeadSignature(s.Key, "/CallFuncModule", time, nonce, 5);
  const std::string curl = "curl -s -o /dev/null -w '%{http_code}' --data-binary hello -H 'Content-Type:' -H '" +
                           std::string(kLinkTimeHeader) + ": " + time + "' -H '" + kLinkNonceHeader + ": " + nonce +
                           "' -H '" + kLinkHeadSignHeader + ": " + head + "' ";
  EXPECT_EQ(Shell(curl + "-H '" + kLinkSignHeader + ": " + sign + "' " + url), "200");
  EXPECT_EQ(Shell(curl + "-H '" + kLinkSignHeader + ": " + sign + "' " + url), "401") << "replay accepted";
  EXPECT_EQ(Shell("curl -s -o /dev/null -w '%{http_code}' --data-binary hello " + url), "401");
  EXPECT_EQ(Shell("curl -s -o /dev/null -w '%{http_code}' " + url), "405");
}

TEST(StationLink, ServerDownOrSilentGivesErrorNamingHostAndPort) {
  int downPort;
  {
    SilentListener l;
    downPort = l.port;
  }  // closed: nothing listens there now
  SilentListener silent;
  struct Case {
    const char* name;
    int port;
    std::string says;
  } cases[] = {{"down", downPort, ""}, {"silent", silent.port, "нет ответа за 400 мс"_utf8}};
  for (const auto& c : cases) {
    TLinkSettings s = Settings();
    s.TimeoutMs = 400;
    TLinkClient client("127.0.0.1", c.port, s);
    try {
      client.Call("/CallFuncModule", "x");
      ADD_FAILURE() << c.name;
    } catch (const EStationLinkError& e) {
      EXPECT_NE(e.Message().find("127.0.0.1:" + std::to_string(c.port)), std::string::npos) << c.name;
      EXPECT_NE(e.Message().find(Utf8ToCp1251(c.says)), std::string::npos) << c.name << ": " << e.Message();
    }
  }
}

TEST(StationLink, SettingsFileMustBePrivateAndHoldAKey) {
  test::TempDir dir;
  const std::string path = dir / "StationLink.set";
  TLinkSettings s = Settings("secret-key-0123456789");
  s.Port = 30100;
  WriteLinkSettings(path, s);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  TLinkSettings r = LoadLinkSettings(path);
  EXPECT_EQ(r.Key, s.Key);
  EXPECT_EQ(r.Port, 30100);
  EXPECT_EQ(r.TimeoutMs, 2000);

  struct Case {
    const char* name;
    const char* text;
    unsigned mode;
    const char* says;
  } cases[] = {
      {"open to others", "[Link]\r\nKey=secret-key-0123456789\r\n", 0644, "0600"},
      {"no key", "[Link]\r\nPort=1\r\n", 0600, "Key"},
      {"short key", "[Link]\r\nKey=short\r\n", 0600, "Key"},
      {"key in another section", "[Other]\r\nKey=secret-key-0123456789\r\n", 0600, "Key"},
      {"bad port", "[Link]\r\nKey=secret-key-0123456789\r\nPort=99999\r\n", 0600, "Port=99999"},
  };
  for (const auto& c : cases) {
    test::WriteFile(path, c.text);
    ::chmod(path.c_str(), c.mode);
    try {
      LoadLinkSettings(path);
      ADD_FAILURE() << c.name;
    } catch (const EStationLinkError& e) {
      EXPECT_NE(e.Message().find(c.says), std::string::npos) << c.name << ": " << e.Message();
      EXPECT_EQ(e.Message().find("secret-key"), std::string::npos) << c.name;
    }
  }
  EXPECT_THROW(LoadLinkSettings(dir / "missing.set"), EStationLinkError);
}

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Resident memory of this process, in bytes.
long long ResidentBytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  return 0;
}

// A handler whose "/Slow" calls wait until released; "/Ping" answers at once.
// Shared, so that a call left running after a stop still has it.
struct TGate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int waiting = 0;
  std::atomic<int> calls{0};
  void Open() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
  void WaitFor(int n) {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard lock(m);
        if (waiting >= n) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

TLinkHandler GatedHandler(std::shared_ptr<TGate> gate) {
  return [gate](const std::string& target, const std::string& body) {
    ++gate->calls;
    if (target == "/Slow") {
      std::unique_lock lock(gate->m);
      ++gate->waiting;
      gate->cv.wait(lock, [&] { return gate->open; });
      --gate->waiting;
    }
    return "ok:" + body;
  };
}

}  // namespace

// Every header set that is not fresh, unused and signed is refused before
// any of its body is read: the client has sent only its headers (announcing
// 200 MB) when the answer comes, and the handler never runs.
TEST(StationLinkHostile, HeaderSetIsCheckedBeforeTheBody) {
  const TLinkSettings s = Settings();
  auto gate = std::make_shared<TGate>();
  TLinkServer server("127.0.0.1", 0, s, GatedHandler(gate));
  const int port = server.Start();
  const long long now = static_cast<long long>(std::time(nullptr));
  const long long big = 200ll << 20;
  test::TLinkWireRequest used;
  used.Length = 5;
  used.Body = "hello";
  {
    const int fd = test::ConnectLoopback(port);
    ASSERT_TRUE(test::SendAll(fd, test::LinkRequestHead(s.Key, used) + used.Body));
    EXPECT_EQ(test::ReadStatus(fd, 5000), 200);
    ::close(fd);
  }
  auto signedHead = [&](test::TLinkWireRequest r, const std::string& key) { return test::LinkRequestHead(key, r); };
  auto with = [&](long long time, std::string nonce, long long length) {
    test::TLinkWireRequest r;
    r.Time = time;
    if (!nonce.empty()) r.Nonce = std::move(nonce);
    r.Length = length;
    return r;
  };
  std::string unsignedHead = "POST /Ping HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(big) + "\r\n\r\n";
  std::string chunked = signedHead(with(now, "", 0), s.Key);
  chunked.replace(chunked.find("Content-Length: 0"), 17, "Transfer-Encoding: chunked");
  struct Case {
    const char* name;
    std::string head;
    int status;
  } cases[] = {
      {"no signature", unsignedHead, 401},
      {"another key", signedHead(with(now, "", big), "another-key-of-16-chars"), 401},
      {"clock an hour behind", signedHead(with(now - 3600, "", big), s.Key), 401},
      {"clock an hour ahead", signedHead(with(now + 3600, "", big), s.Key), 401},
      {"nonce replayed", signedHead(with(now, used.Nonce, big), s.Key), 401},
      {"length over the bound", signedHead(with(now, "", static_cast<long long>(s.MaxBodyBytes) + 1), s.Key), 413},
      {"not a number of seconds", [&] {
         std::string h = signedHead(with(now, "", big), s.Key);
         h.replace(h.find(std::to_string(now)), std::to_string(now).size(), std::to_string(now) + "x");
         return h;
       }(), 401},
      {"chunked body", chunked, 411},
      {"GET", "GET /Ping HTTP/1.1\r\nHost: x\r\n\r\n", 405},
  };
  for (const auto& c : cases) {
    const int fd = test::ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(test::SendAll(fd, c.head)) << c.name;
    std::string answer;
    EXPECT_EQ(test::ReadStatus(fd, 5000, &answer), c.status) << c.name << ": " << answer;
    ::close(fd);
  }
  EXPECT_EQ(gate->calls, 1);
  EXPECT_EQ(server.RefusedCount(), 6);
}

// Fifty clients announce 200 MB bodies without the key at once: each gets
// its 401 having sent only its headers, and the server's memory stays.
TEST(StationLinkHostile, ManyUnsignedLargeBodiesAreRefusedUnread) {
  TLinkSettings s = Settings();
  s.MaxConnectionsPerAddress = 0;
  auto gate = std::make_shared<TGate>();
  TLinkServer server("127.0.0.1", 0, s, GatedHandler(gate));
  const int port = server.Start();
  const long long before = ResidentBytes();
  std::vector<int> fds;
  for (int i = 0; i < 50; ++i) {
    test::TLinkWireRequest r;
    r.Length = 200ll << 20;
    const int fd = test::ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(test::SendAll(fd, test::LinkRequestHead("not-the-key-0123456789", r)));
    fds.push_back(fd);
  }
  const auto start = Clock::now();
  for (int fd : fds) EXPECT_EQ(test::ReadStatus(fd, 5000), 401);
  EXPECT_LT(SecondsSince(start), 5.0);
  // The rest of the body is not wanted: what the clients send now is
  // dropped or refused, never kept.
  const std::string more(1 << 20, 'x');
  for (int fd : fds) {
    test::SendAll(fd, more);
    ::close(fd);
  }
  EXPECT_LT(ResidentBytes() - before, 64ll << 20);
  EXPECT_EQ(server.RefusedCount(), 50);
  EXPECT_EQ(gate->calls, 0);
}

// A request trickling in byte by byte is answered when it comes whole within
// the time-out, and dropped unanswered when it does not; a body shorter than
// its length is a bad request; meanwhile other calls are answered.
TEST(StationLinkHostile, SlowAndShortRequests) {
  TLinkSettings s = Settings();
  s.TimeoutMs = 1500;
  auto gate = std::make_shared<TGate>();
  TLinkServer server("127.0.0.1", 0, s, GatedHandler(gate));
  const int port = server.Start();

  test::TLinkWireRequest r;
  r.Body = "byte by byte";
  const std::string whole = test::LinkRequestHead(s.Key, r) + r.Body;
  int fd = test::ConnectLoopback(port);
  for (char c : whole) ASSERT_TRUE(test::SendAll(fd, std::string_view(&c, 1)));
  std::string answer;
  EXPECT_EQ(test::ReadStatus(fd, 5000, &answer), 200);
  EXPECT_NE(answer.find("ok:byte by byte"), std::string::npos) << answer;
  ::close(fd);

  // Too slow: a byte each 100 ms never makes a request within 1.5 s.
  test::TLinkWireRequest slow;
  const std::string slowText = test::LinkRequestHead(s.Key, slow);
  fd = test::ConnectLoopback(port);
  const auto start = Clock::now();
  bool cut = false;
  for (std::size_t i = 0; i < slowText.size() && SecondsSince(start) < 6; ++i) {
    if (!test::SendAll(fd, slowText.substr(i, 1))) {
      cut = true;
      break;
    }
    if (i == 3) {
      TLinkClient other("127.0.0.1", port, s);
      const auto t = Clock::now();
      EXPECT_EQ(other.Call("/Ping", "x"), "ok:x");
      EXPECT_LT(SecondsSince(t), 1.0);
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      cut = test::ReadStatus(fd, 100) <= 0;
      break;
    }
  }
  EXPECT_TRUE(cut) << "a request slower than the time-out was kept open";
  EXPECT_LT(SecondsSince(start), 4.0);
  ::close(fd);

  // Shorter than its length: the client stops sending and says so.
  test::TLinkWireRequest shortBody;
  shortBody.Body = std::string(1000, 'b');
  fd = test::ConnectLoopback(port);
  ASSERT_TRUE(test::SendAll(fd, test::LinkRequestHead(s.Key, shortBody) + shortBody.Body.substr(0, 600)));
  ::shutdown(fd, SHUT_WR);
  EXPECT_EQ(test::ReadStatus(fd, 5000), 400);
  ::close(fd);
  EXPECT_EQ(gate->calls, 2);
}

// Calls run on the worker threads: a call that waits holds neither the I/O
// thread nor the others' calls; past the workers and the queue a call is
// answered 503 at once; a stop with a call that never ends returns in its
// time and says so.
TEST(StationLinkHostile, CallsRunOnBoundedWorkers) {
  TLinkSettings s = Settings();
  s.TimeoutMs = 10000;
  s.WorkerThreads = 2;
  s.MaxQueuedCalls = 1;
  auto gate = std::make_shared<TGate>();
  auto server = std::make_unique<TLinkServer>("127.0.0.1", 0, s, GatedHandler(gate));
  const int port = server->Start();
  std::vector<std::thread> slow;
  for (int i = 0; i < 1; ++i)
    slow.emplace_back([&] {
      TLinkClient c("127.0.0.1", port, s);
      try {
        c.Call("/Slow", "s");
      } catch (const std::exception&) {
      }
    });
  gate->WaitFor(1);
  for (int i = 0; i < 3; ++i) {
    TLinkClient c("127.0.0.1", port, s);
    const auto t = Clock::now();
    EXPECT_EQ(c.Call("/Ping", "p"), "ok:p");
    EXPECT_LT(SecondsSince(t), 1.0);
  }
  // Both workers waiting and the one place in the queue taken: the next is 503.
  slow.emplace_back([&] {
    TLinkClient c("127.0.0.1", port, s);
    try {
      c.Call("/Slow", "s");
    } catch (const std::exception&) {
    }
  });
  gate->WaitFor(2);
  int queuedFd = test::ConnectLoopback(port);
  test::TLinkWireRequest queued;
  queued.Target = "/Ping";
  ASSERT_TRUE(test::SendAll(queuedFd, test::LinkRequestHead(s.Key, queued)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  TLinkClient refused("127.0.0.1", port, s);
  try {
    refused.Call("/Ping", "p");
    ADD_FAILURE() << "a call past the queue was taken";
  } catch (const EStationLinkError& e) {
    EXPECT_NE(e.Message().find("503"), std::string::npos) << e.Message();
  }
  // The stop waits its time for the waiting calls, then leaves them.
  const auto t = Clock::now();
  EXPECT_FALSE(server->Stop(500));
  EXPECT_LT(SecondsSince(t), 3.0);
  EXPECT_EQ(test::ReadStatus(queuedFd, 2000), 0);  // the queued call is dropped with its connection
  ::close(queuedFd);
  server.reset();
  gate->Open();
  for (auto& th : slow) th.join();
  // The calls left running end now and let the server's state go.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// A connection to 127.0.0.1:port from another loopback address, or -1.
int ConnectFrom(const char* source, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One address holds at most its cap of calls in service, whatever the
// workers and the queue would take: its next call is answered 503 at once,
// another address's calls are served meanwhile, and once its calls end the
// address is served again.
TEST(StationLinkHostile, CallsInServicePerAddressAreCapped) {
  TLinkSettings s = Settings();
  s.TimeoutMs = 10000;
  s.WorkerThreads = 4;
  s.MaxQueuedCalls = 16;
  ASSERT_EQ(s.MaxCallsPerAddress, 3);  // the default, below the workers
  auto gate = std::make_shared<TGate>();
  TLinkServer server("127.0.0.1", 0, s, GatedHandler(gate));
  const int port = server.Start();
  std::vector<int> slow;
  for (int i = 0; i < s.MaxCallsPerAddress; ++i) {
    const int fd = ConnectFrom("127.0.0.2", port);
    ASSERT_GE(fd, 0);
    test::TLinkWireRequest r;
    r.Target = "/Slow";
    ASSERT_TRUE(test::SendAll(fd, test::LinkRequestHead(s.Key, r)));
    slow.push_back(fd);
  }
  gate->WaitFor(s.MaxCallsPerAddress);
  for (const char* target : {"/Slow", "/Ping"}) {
    const int fd = ConnectFrom("127.0.0.2", port);
    test::TLinkWireRequest r;
    r.Target = target;
    ASSERT_TRUE(test::SendAll(fd, test::LinkRequestHead(s.Key, r)));
    std::string answer;
    EXPECT_EQ(test::ReadStatus(fd, 2000, &answer), 503) << target;
    EXPECT_NE(answer.find("too many calls from this address"), std::string::npos) << answer;
    ::close(fd);
  }
  // The other address has a worker, call after call.
  for (int i = 0; i < 3; ++i) {
    TLinkClient c("127.0.0.1", port, s);
    const auto t = Clock::now();
    EXPECT_EQ(c.Call("/Ping", "p"), "ok:p");
    EXPECT_LT(SecondsSince(t), 1.0);
  }
  gate->Open();
  for (int fd : slow) {
    EXPECT_EQ(test::ReadStatus(fd, 5000), 200);
    ::close(fd);
  }
  // Its calls ended (the refused ones counted for nothing): served again.
  for (int i = 0; i < s.MaxCallsPerAddress + 1; ++i) {
    const int fd = ConnectFrom("127.0.0.2", port);
    ASSERT_TRUE(test::SendAll(fd, test::LinkRequestHead(s.Key, test::TLinkWireRequest{})));
    EXPECT_EQ(test::ReadStatus(fd, 5000), 200);
    ::close(fd);
  }
  EXPECT_EQ(gate->calls, 2 * s.MaxCallsPerAddress + 4);
}

// At the cap of connections of an address, an idle one gives way to a
// newcomer after a second: idle sockets never lock out a signed call.
TEST(StationLinkHostile, IdleConnectionsGiveWayAtTheCap) {
  TLinkSettings s = Settings();
  s.TimeoutMs = 20000;
  s.MaxConnections = 16;
  s.MaxConnectionsPerAddress = 8;
  auto gate = std::make_shared<TGate>();
  TLinkServer server("127.0.0.1", 0, s, GatedHandler(gate));
  const int port = server.Start();
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) idle.push_back(test::ConnectLoopback(port));
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_LE(server.OpenConnections(), 8);
  for (int i = 0; i < 3; ++i) {
    TLinkClient c("127.0.0.1", port, s);
    const auto t = Clock::now();
    EXPECT_EQ(c.Call("/Ping", "p"), "ok:p");
    EXPECT_LT(SecondsSince(t), 1.0);
  }
  EXPECT_LE(server.OpenConnections(), 8);
  for (int fd : idle) ::close(fd);
}

// At the cap of connections of an address where none may give way (each is
// serving a call), a newcomer's request is answered 503, signed for its
// nonce so that the client reads why, instead of a close without a word;
// at the cap in all, the same. Once the calls end, the address is served.
TEST(StationLinkHostile, AConnectionPastTheCapIsAnswered503) {
  const struct {
    int perAddress, inAll;
    const char* why;
  } cases[] = {{2, 16, "too many connections from this address"}, {0, 2, "too many connections"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TLinkSettings s = Settings();
    s.TimeoutMs = 10000;
    s.MaxConnections = c.inAll;
    s.MaxConnectionsPerAddress = c.perAddress;
    s.MaxCallsPerAddress = 0;
    auto gate = std::make_shared<TGate>();
    TLinkServer server("127.0.0.1", 0, s, GatedHandler(gate));
    const int port = server.Start();
    std::vector<int> slow;
    for (int i = 0; i < 2; ++i) {
      const int fd = test::ConnectLoopback(port);
      test::TLinkWireRequest r;
      r.Target = "/Slow";
      ASSERT_TRUE(test::SendAll(fd, test::LinkRequestHead(s.Key, r)));
      slow.push_back(fd);
    }
    gate->WaitFor(2);
    TLinkClient client("127.0.0.1", port, s);
    try {
      client.Call("/Ping", "p");
      ADD_FAILURE() << "served past the cap";
    } catch (const EStationLinkError& e) {
      const std::string m = Cp1251ToUtf8(e.Message());
      EXPECT_NE(m.find("ответил 503: server busy: "_utf8 + c.why), std::string::npos) << m;
    }
    gate->Open();
    for (int fd : slow) {
      EXPECT_EQ(test::ReadStatus(fd, 5000), 200);
      ::close(fd);
    }
    // Served once the server has seen those connections close.
    std::string answer;
    for (int i = 0; i < 50 && answer.empty(); ++i) {
      try {
        answer = client.Call("/Ping", "p");
      } catch (const EStationLinkError&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    EXPECT_EQ(answer, "ok:p");
  }
}

// Bodies being received are bounded: a signed request whose body would pass
// the bound is answered 503 before its body is read; once the first is in,
// the next is taken.
TEST(StationLinkHostile, BodiesInFlightAreBounded) {
  TLinkSettings s = Settings();
  s.TimeoutMs = 5000;
  s.BodyBytesInFlight = 64 * 1024;
  s.BodyBytesInFlightPerAddress = 64 * 1024;
  auto gate = std::make_shared<TGate>();
  TLinkServer server("127.0.0.1", 0, s, GatedHandler(gate));
  const int port = server.Start();
  test::TLinkWireRequest first;
  first.Body = std::string(40000, 'a');
  const int fd = test::ConnectLoopback(port);
  const std::string text = test::LinkRequestHead(s.Key, first) + first.Body;
  ASSERT_TRUE(test::SendAll(fd, text.substr(0, text.size() - 20000)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  test::TLinkWireRequest second;
  second.Body = std::string(40000, 'b');
  const int fd2 = test::ConnectLoopback(port);
  ASSERT_TRUE(test::SendAll(fd2, test::LinkRequestHead(s.Key, second)));
  EXPECT_EQ(test::ReadStatus(fd2, 3000), 503);
  ::close(fd2);
  ASSERT_TRUE(test::SendAll(fd, text.substr(text.size() - 20000)));
  EXPECT_EQ(test::ReadStatus(fd, 3000), 200);
  ::close(fd);
  TLinkClient c("127.0.0.1", port, s);
  EXPECT_EQ(c.Call("/Ping", second.Body), "ok:" + second.Body);
}
