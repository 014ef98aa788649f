// The station link over real loopback sockets: signed calls, refused keys,
// replays sent with curl, a server that is down or never answers, and the
// checks of the 0600 link settings file.
#include "platform/link/StationLink.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>

#include "platform/link/LinkServer.h"
#include "platform/rtl/Cp1251.h"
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
  const std::string curl = "curl -s -o /dev/null -w '%{http_code}' --data-binary hello -H 'Content-Type:' -H '" +
                           std::string(kLinkTimeHeader) + ": " + time + "' -H '" + kLinkNonceHeader + ": " + nonce +
                           "' ";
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
