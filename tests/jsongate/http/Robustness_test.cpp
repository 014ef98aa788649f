// The endpoint under bad and hostile clients on loopback: malformed raw
// requests, the size bounds, many idle connections, the connection cap,
// bursts of connections past every limit, the fair sharing of the limits
// between client addresses and a slow client cut off by the read time-out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "support/TestEnv.h"
#include "jsongate/http/HttpTestKit.h"

using namespace koru;
using namespace koru::test;

namespace {

TServerSettings Settings(std::size_t maxConnections) {
  TServerSettings s;
  s.mode = 1;
  s.port = 0;
  s.transport.bindAddress = "127.0.0.1";
  s.transport.idleTimeoutMs = 8000;
  s.transport.readTimeoutMs = 1500;
  s.transport.maxConnections = maxConnections;
  s.transport.maxConnectionsPerAddress = 0;  // the total cap alone, unless a test sets it
  return s;
}

const std::string kGood = "GET /GetJson?JType=1 HTTP/1.1\r\nHost: x\r\nAuthorization: Basic ZGVtbzpkZW1v\r\n\r\n";

struct RawCase {
  const char* name;
  std::string request;
  int status;             // 0: the connection is closed without an answer
  std::string errorMsg;   // Windows-1251; '' to skip the check
};

TEST(Robustness, MalformedRequestsGetTheirStatus) {
  CapturedLog log;
  TServerClass server(Settings(100), std::make_unique<EchoBackend>(), log.Sink());
  ASSERT_TRUE(server.StartServer());
  const std::string big(1024 * 1024, 'x');
  const std::vector<RawCase> cases = {
      {"bad request line", "HELLO\r\n\r\n", 400, ""},
      {"bad version", "GET /GetJson HTTP/9\r\n\r\n", 400, ""},
      {"binary garbage", std::string("\x16\x03\x01\x00\xff\x01\x00\x00", 8) + "\r\n\r\n", 400, ""},
      {"over-long header", "GET /GetJson HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", 400,
       "Заголовок запроса слишком длинный"_cp},
      // Header lines of 12 KB after a short request line: past their own
      // bound of 8 KB, though within the bound of both together.
      {"header lines past 8 KB", "GET /GetJson?JType=1 HTTP/1.1\r\nHost: x\r\nAuthorization: Basic ZGVtbzpkZW1v\r\nX-Big: " +
                                     std::string(12 * 1024, 'a') + "\r\n\r\n",
       400, "Заголовок запроса слишком длинный"_cp},
      {"header lines just under 8 KB", "GET /GetJson?JType=1 HTTP/1.1\r\nHost: x\r\nAuthorization: Basic ZGVtbzpkZW1v\r\nX-Big: " +
                                           std::string(8 * 1024 - 100, 'a') + "\r\n\r\n",
       200, ""},
      {"request line of 7 KB with short header lines", "GET /GetJson?JType=1&X=" + std::string(7 * 1024, 'a') +
                                                          " HTTP/1.1\r\nHost: x\r\nAuthorization: Basic ZGVtbzpkZW1v\r\n\r\n",
       200, ""},
      {"over-long request line", "GET /GetJson?" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 400,
       "Строка запроса слишком длинная"_cp},
      // Past the bound of the request line and the header lines together,
      // the request line is still named when it is the one too long: one of
      // 9 KB with 8 KB of header lines, one of 17 KB, one of 20 KB that the
      // bytes read do not end.
      {"request line of 9 KB, header lines past both bounds together",
       "GET /GetJson?" + std::string(9 * 1024, 'a') + " HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(8 * 1024 - 100, 'a') +
           "\r\n\r\n",
       400, "Строка запроса слишком длинная"_cp},
      {"request line of 17 KB", "GET /GetJson?" + std::string(17 * 1024, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 400,
       "Строка запроса слишком длинная"_cp},
      {"request line of 20 KB not ended", "GET /GetJson?" + std::string(20 * 1024, 'a'), 400,
       "Строка запроса слишком длинная"_cp},
      {"request line of 8 KB with header lines of 8 KB", "GET /GetJson?JType=1&X=" + std::string(8 * 1024 - 40, 'a') +
           " HTTP/1.1\r\nHost: x\r\nAuthorization: Basic ZGVtbzpkZW1v\r\nX-Big: " + std::string(8 * 1024 - 100, 'a') + "\r\n\r\n",
       200, ""},
      {"1 MB body", "POST /GetJson HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(big.size()) + "\r\n\r\n" + big,
       413, ""},
      {"negative Content-Length", "POST /GetJson HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", 400, ""},
      {"two Content-Lengths", "POST /GetJson HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}", 400, ""},
      {"chunked body",
       "POST /GetJson HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       400, ""},
      {"compressed body",
       "POST /GetJson HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\nContent-Length: 2\r\n\r\n{}",
       400, ""},
      {"invalid Basic credentials", "GET /GetJson?JType=1 HTTP/1.1\r\nHost: x\r\nAuthorization: Basic !!!*\r\n\r\n", 401,
       "Ошибка авторизации. Проблема с Login"_cp},
      {"Basic without a colon", "GET /GetJson?JType=1 HTTP/1.1\r\nHost: x\r\nAuthorization: Basic ZGVtbw==\r\n\r\n", 401,
       "Ошибка авторизации"_cp},
      {"invalid UTF-8 login", "GET /GetJson?JType=1&Login=%FF%FE&Password=%C0 HTTP/1.1\r\nHost: x\r\n\r\n", 401,
       "Ошибка авторизации"_cp},
      {"invalid UTF-8 in the JSON body",
       "POST /GetJson HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 14\r\n\r\n{\"Login\":\"\xff\xfe\"}",
       400, "Ошибка JSON: Ошибка разбора JSON в теле запроса."_cp},
      {"body shorter than its Content-Length",
       "POST /GetJson HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{}", 0, ""},
      {"request without a slash", "GET GetJson HTTP/1.1\r\nHost: x\r\n\r\n", 400, ""},
      {"asterisk target", "GET * HTTP/1.1\r\nHost: x\r\n\r\n", 400, "CG: Exception: Ошибка: Неизвестный запрос от «x» [*]"_cp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    client.Send(c.request);
    std::string response = client.ReadResponse(10000);
    EXPECT_EQ(StatusOfRaw(response), c.status) << response.substr(0, 200);
    if (!c.errorMsg.empty()) {
      auto body = response.find("\r\n\r\n");
      ASSERT_NE(body, std::string::npos);
      EXPECT_EQ(ErrorMsgOf(response.substr(body + 4)), c.errorMsg);
    }
    // The server keeps serving others.
    RawClient next(server.Port());
    next.Send(kGood);
    EXPECT_EQ(StatusOfRaw(next.ReadResponse(10000)), 200);
  }
  for (const auto& l : log.Lines())
    for (unsigned char ch : l) ASSERT_GE(ch, 0x20) << l;
}

// The server's own refusals (a body over the bound, over-long lines, too
// many connections) carry the header lines of every answer, so that a
// browser client of another origin reads their text, and write it as the
// settings' JsonEscape says: 0, every non-ASCII character as a \u escape.
TEST(Robustness, RefusalsCarryTheFixedHeadersAndTheSettingsEscaping) {
  for (int escape : {0, 1}) {
    SCOPED_TRACE(escape);
    CapturedLog log;
    TServerSettings s = Settings(2);
    s.jsonEscape = escape;
    s.transport.yieldAfterMs = 60000;
    TServerClass server(s, std::make_unique<EchoBackend>(), log.Sink());
    ASSERT_TRUE(server.StartServer());
    const std::string big(128 * 1024, 'x');
    struct Case {
      const char* name;
      std::string request;
      int status;
      std::string errorMsg;
    };
    const Case cases[] = {
        {"body over the bound", "POST /GetJson HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(big.size()) +
                                    "\r\n\r\n" + big,
         413, "Тело запроса слишком большое"_cp},
        {"request line over the bound", "GET /GetJson?" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 400,
         "Строка запроса слишком длинная"_cp},
        {"header lines over the bound", "GET /GetJson HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(12 * 1024, 'a') +
                                            "\r\n\r\n",
         400, "Заголовок запроса слишком длинный"_cp},
    };
    auto check = [&](const std::string& response, int status, const std::string& errorMsg) {
      EXPECT_EQ(StatusOfRaw(response), status) << response.substr(0, 300);
      const auto end = response.find("\r\n\r\n");
      ASSERT_NE(end, std::string::npos);
      const std::string head = response.substr(0, end + 2);
      for (const char* line : {"Content-Type: application/json; charset=utf-8\r\n", "Access-Control-Allow-Origin: *\r\n",
                               "Access-Control-Allow-Methods: POST, OPTIONS\r\n", "Cache-Control: no-cache\r\n",
                               "Vary: Accept-Encoding\r\n"})
        EXPECT_NE(head.find(line), std::string::npos) << line << head;
      const std::string body = response.substr(end + 4);
      bool ascii = true;
      for (unsigned char c : body) ascii = ascii && c < 0x80;
      EXPECT_EQ(ascii, escape == 0) << body;
      if (!errorMsg.empty()) {
        EXPECT_EQ(ErrorMsgOf(body), errorMsg) << body;
      }
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      RawClient client(server.Port());
      ASSERT_TRUE(client.Connected());
      client.Send(c.request);
      check(client.ReadResponse(10000), c.status, c.errorMsg);
    }
    // Past the connection cap, on a server of its own: the connections of
    // the cases above may not all be closed on the server's side yet.
    TServerClass capped(s, std::make_unique<EchoBackend>(), log.Sink());
    ASSERT_TRUE(capped.StartServer());
    RawClient first(capped.Port()), second(capped.Port());
    first.Send(kGood);
    ASSERT_EQ(StatusOfRaw(first.ReadResponse(10000)), 200);
    second.Send(kGood);
    ASSERT_EQ(StatusOfRaw(second.ReadResponse(10000)), 200);
    RawClient third(capped.Port());
    third.Send(kGood);
    check(third.ReadResponse(10000), 503, "Слишком много подключений"_cp);
  }
}

TEST(Robustness, KeepAliveAndMismatchedLength) {
  CapturedLog log;
  TServerClass server(Settings(100), std::make_unique<EchoBackend>(), log.Sink());
  ASSERT_TRUE(server.StartServer());
  RawClient client(server.Port());
  // Two requests on one connection, the first with a body longer than its
  // Content-Length: the rest is read as the next request and refused.
  client.Send(kGood + kGood);
  EXPECT_EQ(StatusOfRaw(client.ReadResponse(10000)), 200);
  EXPECT_EQ(StatusOfRaw(client.ReadResponse(10000)), 200);
  RawClient longer(server.Port());
  longer.Send("POST /GetJson?JType=1 HTTP/1.1\r\nHost: x\r\nAuthorization: Basic ZGVtbzpkZW1v\r\n"
              "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}XYZ\r\n\r\n");
  EXPECT_EQ(StatusOfRaw(longer.ReadResponse(10000)), 200);
  EXPECT_EQ(StatusOfRaw(longer.ReadResponse(10000)), 400);
}

TEST(Robustness, IdleConnectionsDoNotBlockOthers) {
  CapturedLog log;
  // The idle ones stay for a minute: a server that made the request wait
  // for them would answer it only after that.
  TServerSettings s = Settings(1000);
  s.transport.idleTimeoutMs = 60000;
  s.transport.readTimeoutMs = 60000;
  TServerClass server(s, std::make_unique<EchoBackend>(), log.Sink());
  ASSERT_TRUE(server.StartServer());
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<RawClient>(server.Port()));
    ASSERT_TRUE(idle.back()->Connected());
    // Half of them start a request and never finish it.
    if (i % 2) idle.back()->Send("GET /GetJson HTTP/1.1\r\n");
  }
  TempDir dir;
  auto t0 = std::chrono::steady_clock::now();
  CurlResult r = Curl({"--max-time", "30", "-u", "demo:demo", "http://127.0.0.1:" + std::to_string(server.Port()) +
                                                                  "/GetJson?JType=1"},
                      dir / "h.txt");
  auto elapsed = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(r.status, 200);
  EXPECT_LT(elapsed, std::chrono::seconds(30));  // generous bound: it must not wait for the idle ones
}

// The status of kGood from Address (nullptr: 127.0.0.1), asked again 200 ms
// after each answer but 200 until one is 200 or the bound has passed.
int StatusAfterRetries(int port, const char* address, std::chrono::seconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  int status = 0;
  for (;;) {
    RawClient client(port, address);
    EXPECT_TRUE(client.Connected());
    client.Send(kGood);
    status = StatusOfRaw(client.ReadResponse(10000));
    if (status == 200 || std::chrono::steady_clock::now() >= until) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// How many of Clients the peer has closed: waits up to Bound for Want of
// them, then gives the others a last moment to show a close that should
// not be.
int ClosedOf(std::vector<std::unique_ptr<RawClient>>& clients, int want, std::chrono::seconds bound) {
  std::vector<bool> closed(clients.size(), false);
  int n = 0;
  const auto until = std::chrono::steady_clock::now() + bound;
  while (n < want && std::chrono::steady_clock::now() < until)
    for (std::size_t i = 0; i < clients.size(); ++i)
      if (!closed[i] && clients[i]->PeerClosed(50)) closed[i] = true, ++n;
  for (std::size_t i = 0; i < clients.size(); ++i)
    if (!closed[i] && clients[i]->PeerClosed(300)) closed[i] = true, ++n;
  return n;
}

TEST(Robustness, ConnectionsBeyondTheCapGet503) {
  CapturedLog log;
  TServerClass server(Settings(3), std::make_unique<EchoBackend>(), log.Sink());
  ASSERT_TRUE(server.StartServer());
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<RawClient>(server.Port()));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  RawClient extra(server.Port());
  extra.Send(kGood);
  EXPECT_EQ(StatusOfRaw(extra.ReadResponse(10000)), 503);
  // Once the server has seen the held ones close, a client is served (it
  // tries again after a 503, as the answer asks).
  held.clear();
  EXPECT_EQ(StatusAfterRetries(server.Port(), nullptr, std::chrono::seconds(30)), 200);
}

// The events of one kind in the log: the lines written in full, and the sum
// of the counts of the lines that stand for the rest.
struct EventLines {
  int full = 0, summaries = 0;
  long counted = 0;
};
EventLines EventLinesOf(CapturedLog& log, const std::string& kind) {
  EventLines e;
  for (const auto& line : log.Lines()) {
    if (line.find("HTTP: 127.0.0.1: " + kind) != std::string::npos) ++e.full;
    const auto at = line.find("HTTP: " + kind + ": ");
    if (at == std::string::npos) continue;
    ++e.summaries;
    e.counted += std::atol(line.c_str() + at + 8 + kind.size());
    EXPECT_NE(line.find("(127.0.0.1: "), std::string::npos) << line;
  }
  return e;
}

TEST(Robustness, AFloodOfRefusalsIsLoggedAsCountsAtABoundedRate) {
  CapturedLog log;
  TServerSettings s = Settings(3);
  s.transport.yieldAfterMs = 60000;  // the held connections never give way
  s.transport.eventLogIntervalMs = 1000;
  auto server = std::make_unique<TServerClass>(s, std::make_unique<EchoBackend>(), log.Sink());
  ASSERT_TRUE(server->StartServer());
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<RawClient>(server->Port()));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto flood = [&](int n) {
    for (int i = 0; i < n; ++i) {
      RawClient c(server->Port());
      c.Send(kGood);
      ASSERT_EQ(StatusOfRaw(c.ReadResponse(10000)), 503);
    }
  };
  const std::string kind = "503 " + "Слишком много подключений"_cp;
  // The first is written as it comes, the rest as a count once the interval
  // is over, though no event follows it.
  const auto t0 = std::chrono::steady_clock::now();
  flood(30);
  const auto firstFlood = std::chrono::steady_clock::now() - t0;
  EventLines e;
  for (int i = 0; i < 1500 && e.full + e.counted < 30; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    e = EventLinesOf(log, kind);
  }
  EXPECT_GE(e.full, 1);
  EXPECT_GE(e.summaries, 1);
  EXPECT_EQ(e.full + e.counted, 30);
  // A second flood, cut short by the stop: its count is written as the
  // server stops. Every refusal is in the log, in few lines: at most two
  // for each interval a flood lasted into (an interval is a second; a
  // flood takes a fraction of one unless the machine is very busy).
  const auto t1 = std::chrono::steady_clock::now();
  flood(30);
  const auto secondFlood = std::chrono::steady_clock::now() - t1;
  held.clear();
  server->StopServer();
  e = EventLinesOf(log, kind);
  EXPECT_EQ(e.full + e.counted, 60);
  auto intervals = [](std::chrono::steady_clock::duration d) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(d).count()) + 2;
  };
  EXPECT_LE(e.full + e.summaries, 2 * (intervals(firstFlood) + intervals(secondFlood)));
}

TEST(Robustness, OneAddressCannotTakeEveryConnection) {
  CapturedLog log;
  TServerSettings s = Settings(1000);
  s.transport.maxConnectionsPerAddress = 3;
  // The waits below are twice the yield time, and the requests on their way
  // are answered well within it: a margin of two seconds either way for a
  // busy machine. The time-outs stay out of the way.
  s.transport.yieldAfterMs = 2000;
  s.transport.idleTimeoutMs = 60000;
  s.transport.readTimeoutMs = 60000;
  TServerClass server(s, std::make_unique<EchoBackend>(), log.Sink());
  ASSERT_TRUE(server.StartServer());
  // Three idle connections of the address, idle past the yield time: a
  // fourth closes the oldest idle one and is served.
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<RawClient>(server.Port()));
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  RawClient fourth(server.Port());
  fourth.Send(kGood);
  EXPECT_EQ(StatusOfRaw(fourth.ReadResponse(10000)), 200);
  EXPECT_EQ(ClosedOf(idle, 1, std::chrono::seconds(10)), 1);
  EXPECT_TRUE(log.ContainsWithin("an idle connection closed to make room for 127.0.0.1", std::chrono::seconds(10)));
  idle.clear();
  // Three connections in the middle of a request begun less than the yield
  // time ago do not give way: a fourth gets 503 and they keep going. (From
  // another address: what is left of the first one's connections, the kept
  // one above and those the server has yet to see closed, has no part in
  // it.)
  const char* const address = "127.0.0.3";
  std::vector<std::unique_ptr<RawClient>> busy;
  for (int i = 0; i < 3; ++i) {
    busy.push_back(std::make_unique<RawClient>(server.Port(), address));
    busy.back()->Send("GET /GetJson?JType=1 HTTP/1.1\r\nHost: x\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  RawClient refused(server.Port(), address);
  refused.Send(kGood);
  EXPECT_EQ(StatusOfRaw(refused.ReadResponse(10000)), 503);
  busy[0]->Send("Authorization: Basic ZGVtbzpkZW1v\r\n\r\n");
  EXPECT_EQ(StatusOfRaw(busy[0]->ReadResponse(10000)), 200);
  // Once requests have been too long on their way, the oldest such one gives
  // way to a newcomer.
  busy[0]->Send("GET /GetJson?JType=1 HTTP/1.1\r\nHost: x\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  RawClient admitted(server.Port(), address);
  admitted.Send(kGood);
  EXPECT_EQ(StatusOfRaw(admitted.ReadResponse(10000)), 200);
  EXPECT_TRUE(busy[1]->PeerClosed(10000));
  busy[2]->Send("Authorization: Basic ZGVtbzpkZW1v\r\n\r\n");
  EXPECT_EQ(StatusOfRaw(busy[2]->ReadResponse(10000)), 200);
  EXPECT_TRUE(log.ContainsWithin("a request too slow to arrive closed to make room for 127.0.0.3",
                                 std::chrono::seconds(10)));
}

// Stops the server on another thread and waits a few seconds for it; a server
// that cannot stop ends the test program (a hung stop cannot be joined).
void StopWithin(TServerClass& server, std::chrono::seconds bound) {
  auto stopped = std::async(std::launch::async, [&server] { server.StopServer(); });
  if (stopped.wait_for(bound) != std::future_status::ready) {
    std::fprintf(stderr, "the server did not stop within %d s\n", static_cast<int>(bound.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }
}

TEST(Robustness, BurstsPastEveryLimitLeaveTheServerServingAndStoppable) {
  CapturedLog log;
  TServerSettings s = Settings(1000);
  s.transport.maxConnectionsPerAddress = 100;
  TServerClass server(s, std::make_unique<EchoBackend>(), log.Sink());
  ASSERT_TRUE(server.StartServer());
  // Bursts from one address, each past the address's limit and the last ones
  // past the total, of half-sent requests with some idle sockets and whole
  // requests among them. The connections that hold the address's room close,
  // on another thread, while the burst opens, so that connections end while
  // newer ones look among them for room.
  for (int round = 0; round < 8; ++round) {
    std::vector<std::unique_ptr<RawClient>> held, burst;
    for (int i = 0; i < 100; ++i) {
      held.push_back(std::make_unique<RawClient>(server.Port()));
      held.back()->Send(i % 10 == 3 && round % 2 ? kGood : "GET /GetJson HTTP/1.1\r\nHost: x\r\n");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::thread closer([&held] {
      while (!held.empty()) {
        held.pop_back();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
    for (int i = 0; i < (round < 6 ? 300 : 1100); ++i) {
      burst.push_back(std::make_unique<RawClient>(server.Port()));
      if (i % 16 == 1) burst.back()->Send(kGood);
      else if (i % 16 != 2) burst.back()->Send("GET /GetJson HTTP/1.1\r\nHost: x\r\n");
    }
    closer.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 3 ? 20 : 300));
  }
  // Another address is served as soon as the server has taken the bursts'
  // connections off its accept queue (a full queue of closed connections
  // took 30 s under ThreadSanitizer on a machine at load 24, and the whole
  // test 90 s at load 20: the bound is five minutes); the bursts' own
  // address once the server has seen its connections end (a client tries
  // again after a 503).
  RawClient other(server.Port(), "127.0.0.2");
  other.Send(kGood);
  EXPECT_EQ(StatusOfRaw(other.ReadResponse(300000)), 200);
  EXPECT_EQ(StatusAfterRetries(server.Port(), nullptr, std::chrono::seconds(120)), 200);
  // The bound tells a hung stop from a slow one; a stop under the race
  // detector on a busy machine takes seconds.
  StopWithin(server, std::chrono::seconds(60));
  EXPECT_FALSE(server.Active());
}

// Opens Count connections from Address; half-open ones send the start of a
// request and never its end.
std::vector<std::unique_ptr<RawClient>> Open(int port, const std::string& address, int count, bool halfOpen) {
  std::vector<std::unique_ptr<RawClient>> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(std::make_unique<RawClient>(port, address.c_str()));
    if (halfOpen) out.back()->Send("GET /GetJson?JType=1 HTTP/1.1\r\nHost: x\r\n");
  }
  return out;
}

TEST(Robustness, HalfOpenAndIdleConnectionsCannotKeepANewAddressOut) {
  struct Case {
    const char* name;
    int addresses;  // hostile addresses, 127.0.0.10 on
    int each;       // connections of each
    bool halfOpen;
    bool atOnce;    // the newcomer is served at its first try
  };
  // Limits: 40 in all, 10 of one address.
  const std::vector<Case> cases = {
      {"half-open from one address", 1, 60, true, true},
      {"idle from one address", 1, 60, false, true},
      {"half-open from many addresses", 6, 10, true, false},
      {"idle from many addresses", 6, 10, false, false},
      {"idle and half-open from many addresses, past their limits", 8, 15, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    TServerSettings s = Settings(40);
    s.transport.maxConnectionsPerAddress = 10;
    // Time-outs far past the newcomer's tries: no hostile connection ends
    // by them while the newcomer tries.
    s.transport.idleTimeoutMs = 60000;
    s.transport.readTimeoutMs = 50000;
    TServerClass server(s, std::make_unique<EchoBackend>(), log.Sink());
    ASSERT_TRUE(server.StartServer());
    std::vector<std::unique_ptr<RawClient>> hostile;
    for (int a = 0; a < c.addresses; ++a) {
      auto more = Open(server.Port(), "127.0.0." + std::to_string(10 + a), c.each, c.halfOpen || a % 2);
      for (auto& m : more) hostile.push_back(std::move(m));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The newcomer tries again after each 503, as a client would.
    auto t0 = std::chrono::steady_clock::now();
    int status = 0, tries = 0;
    while (status != 200 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(40)) {
      RawClient newcomer(server.Port(), "127.0.0.99");
      newcomer.Send(kGood);
      status = StatusOfRaw(newcomer.ReadResponse(10000));
      ++tries;
      if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(status, 200);
    // Served before any of the hostile connections timed out: within the
    // idle time-out and the read time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(s.transport.idleTimeoutMs));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(s.transport.readTimeoutMs));
    if (c.atOnce) {
      EXPECT_EQ(tries, 1);
    }
  }
}

TEST(Robustness, KeepAliveClientsWithinTheLimitsLoseNoRequest) {
  CapturedLog log;
  TServerSettings s = Settings(40);
  s.transport.maxConnectionsPerAddress = 10;
  TServerClass server(s, std::make_unique<EchoBackend>(), log.Sink());
  ASSERT_TRUE(server.StartServer());
  const int port = server.Port();
  // A keep-alive client with as many connections as its address may have,
  // each used by a thread with short pauses between requests, while other
  // addresses open bursts of idle and half-open connections past their own
  // limits and the total, and close them.
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0}, lost{0};
  std::vector<std::unique_ptr<RawClient>> mine;
  for (int i = 0; i < 10; ++i) mine.push_back(std::make_unique<RawClient>(port, "127.0.0.20"));
  std::vector<std::thread> users;
  for (int i = 0; i < 10; ++i)
    users.emplace_back([&, i] {
      for (int n = 0; !stop; ++n) {
        if (!mine[i]->Send(kGood) || StatusOfRaw(mine[i]->ReadResponse(30000)) != 200) {
          ++lost;
          return;
        }
        ++answered;
        std::this_thread::sleep_for(std::chrono::milliseconds((i * 7 + n * 13) % 40));
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A connection of the client past its address's limit is refused, as a
  // new connection; those it has keep going.
  RawClient extra(port, "127.0.0.20");
  extra.Send(kGood);
  EXPECT_EQ(StatusOfRaw(extra.ReadResponse(10000)), 503);
  std::atomic<int> rounds{0};
  std::thread flood([&] {
    for (int round = 0; !stop; ++round, ++rounds) {
      std::vector<std::unique_ptr<RawClient>> held;
      for (int a = 0; a < 6; ++a) {
        auto more = Open(port, "127.0.0." + std::to_string(30 + a), 14, (a + round) % 2);
        for (auto& m : more) held.push_back(std::move(m));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(round % 3 ? 300 : 1300));
    }
  });
  // Four seconds at least, and on a busy machine until the client has had
  // its answers through a few rounds of the flood (or a request is lost).
  const auto t0 = std::chrono::steady_clock::now();
  const auto spent = [&] { return std::chrono::steady_clock::now() - t0; };
  while (lost == 0 && spent() < std::chrono::seconds(120) &&
         (spent() < std::chrono::seconds(4) || answered < 150 || rounds < 4))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop = true;
  for (auto& t : users) t.join();
  flood.join();
  EXPECT_EQ(lost.load(), 0);
  EXPECT_GT(answered.load(), 100);
  for (auto& c : mine) EXPECT_FALSE(c->PeerClosed(0));
}

// A backend whose requests wait until the test lets them go.
class GateBackend : public EchoBackend {
 public:
  std::size_t Process(int jtype, const TParamList& params, int maxRecords, const TLogSink& log,
                      const std::string& profile, std::string& answer) override {
    {
      std::unique_lock<std::mutex> lock(m_);
      ++waiting_;
      cv_.notify_all();
      cv_.wait(lock, [this] { return open_; });
    }
    return EchoBackend::Process(jtype, params, maxRecords, log, profile, answer);
  }
  void WaitFor(int n) {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait_for(lock, std::chrono::seconds(60), [&] { return waiting_ >= n; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int waiting_ = 0;
  bool open_ = false;
};

TEST(Robustness, RequestsPastTheWorkersAndTheirQueueGet503AtOnce) {
  CapturedLog log;
  TServerSettings s = Settings(100);
  s.transport.workerThreads = 2;
  s.transport.maxQueuedRequests = 1;
  auto backend = std::make_unique<GateBackend>();
  GateBackend* gate = backend.get();
  TServerClass server(s, std::move(backend), log.Sink());
  ASSERT_TRUE(server.StartServer());
  // Two requests run (and wait); of two more, one waits for a worker and the
  // other is refused at once. Which is which is the order in which the
  // server reads them: on two connections a busy machine may read the
  // later one first.
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(std::make_unique<RawClient>(server.Port()));
    held.back()->Send(kGood);
    gate->WaitFor(i + 1);
  }
  RawClient third(server.Port()), fourth(server.Port());
  third.Send(kGood);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  fourth.Send(kGood);
  std::string answer = fourth.ReadResponse(5000);
  RawClient* queued = &third;
  if (answer.empty()) {
    answer = third.ReadResponse(5000);
    queued = &fourth;
  }
  EXPECT_EQ(StatusOfRaw(answer), 503);
  EXPECT_EQ(ErrorMsgOf(answer.substr(answer.find("\r\n\r\n") + 4)), "Слишком много запросов, повторите позже"_cp);
  gate->Open();
  for (auto& c : held) EXPECT_EQ(StatusOfRaw(c->ReadResponse(10000)), 200);
  EXPECT_EQ(StatusOfRaw(queued->ReadResponse(10000)), 200);
  // With the queue free again, requests are served.
  RawClient later(server.Port());
  later.Send(kGood);
  EXPECT_EQ(StatusOfRaw(later.ReadResponse(10000)), 200);
}

TEST(Robustness, SlowClientIsCutOff) {
  CapturedLog log;
  // The idle time-out is far away: only the read time-out can cut the client.
  TServerSettings s = Settings(100);
  s.transport.idleTimeoutMs = 120000;
  TServerClass server(s, std::make_unique<EchoBackend>(), log.Sink());
  ASSERT_TRUE(server.StartServer());
  RawClient slow(server.Port());
  const std::string request = kGood;
  auto t0 = std::chrono::steady_clock::now();
  bool cut = false;
  // One byte every 400 ms, never the whole request; the read time-out is
  // 1.5 s for the whole request.
  for (std::size_t i = 0; i + 1 < request.size(); ++i) {
    if (!slow.Send(request.substr(i, 1)) || slow.PeerClosed(400)) {
      cut = true;
      break;
    }
  }
  EXPECT_TRUE(cut);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
  // The stream closes the socket as its timer fires; the log line follows.
  EXPECT_TRUE(log.ContainsWithin("request not received in time", std::chrono::seconds(20)));
}

}  // namespace
