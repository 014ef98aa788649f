// Service management over a stand-in systemctl and journalctl on PATH (CI
// has no systemd): unit files, states, start types, removal, the system log,
// the install command line and the owner of a TCP port.
#include "jsongate/service/ServiceControl.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "support/TestEnv.h"

using namespace koru;
using namespace koru::test;

namespace {

// Runs the service-control functions against a throwaway folder tree with no real service
// involved. SetUp puts the two scripts first on PATH and names the unit and state folders in
// environment variables; the tests then install JsonGate and drive it by name. Results are read
// back from return values, the text of the unit file and the commands recorded in state/calls.
// Files put into the state folder steer the scripts, so they must be written before the call that
// should notice them. The tests after the fixture's own check text and argument mapping and query
// a real loopback socket.
class FakeSystemd : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirs(dir / "bin");
    MakeDirs(dir / "units");
    MakeDirs(dir / "state");
    std::string src = SourceDir() + "/tests/jsongate/service/";
    // The links let a PATH lookup of the plain command names find the scripts. create_symlink
    // throws when the link exists, so this relies on the folder being new.
    std::filesystem::create_symlink(src + "fake-systemctl", dir / "bin/systemctl");
    std::filesystem::create_symlink(src + "fake-journalctl", dir / "bin/journalctl");
    // The value is copied because a later setenv may invalidate the pointer getenv returned; the
    // null check is needed because a string cannot be built from null.
    oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir / "bin" + ":" + oldPath).c_str(), 1);
    setenv("KORU_SYSTEMD_UNIT_DIR", (dir / "units").c_str(), 1);
    setenv("FAKE_SYSTEMD_STATE", (dir / "state").c_str(), 1);
    // Makes Install go through systemctl even where systemd is not running;
    // WithoutSystemdOnlyTheFileIsWritten unsets it to reach the other path.
    setenv("KORU_SYSTEMD", "1", 1);
  }
  // The environment belongs to the whole process and outlives the fixture, so it is put back here,
  // which gtest does even after a fatal assertion in the test body.
  void TearDown() override {
    setenv("PATH", oldPath.c_str(), 1);
    unsetenv("KORU_SYSTEMD_UNIT_DIR");
    unsetenv("FAKE_SYSTEMD_STATE");
    unsetenv("KORU_SYSTEMD");
  }
  // No file means no command has been recorded yet; the empty string lets callers search the
  // result without a check of their own.
  std::string Calls() {
    return std::filesystem::exists(dir / "state/calls") ? ReadFile(dir / "state/calls") : std::string();
  }
  // The program path holds a blank on purpose, so that the quoting of ExecStart is exercised; the
  // one dependency is what the After= and Wants= lines are checked for.
  bool Install(int startType = kStartAutomatic) {
    return InstallService("/opt/koru bin/jsongate", "JsonGate", "ВЕЛК Служба JSON API"_cp, startType,
                          {"firebird3.0"});
  }

  TempDir dir;
  std::string oldPath;
};

TEST_F(FakeSystemd, NotInstalledService) {
  EXPECT_EQ(GetServiceStatus("JsonGate"), kServiceNotInstalled);
  std::string text;
  GetServiceStatusText(GetServiceStatus("JsonGate"), text);
  EXPECT_EQ(text, "НЕ УСТАНОВЛЕНА"_cp);
  EXPECT_EQ(GetServiceStartType("JsonGate"), -1);
  EXPECT_FALSE(RunService("JsonGate", nullptr));
  EXPECT_FALSE(StopService("JsonGate", nullptr));
  EXPECT_EQ(UninstallService("JsonGate", nullptr), -1);
  // Preset so that the check below proves the call clears its output and does not merely leave it
  // alone.
  std::string name = "x";
  GetServiceDisplayName("JsonGate", name);
  EXPECT_EQ(name, "");
}

TEST_F(FakeSystemd, InstallWritesTheUnitAndReloads) {
  ASSERT_TRUE(Install());
  std::string unit = ReadFile(dir / "units/JsonGate.service");
  EXPECT_NE(unit.find("Description=" + Cp1251ToUtf8("ВЕЛК Служба JSON API"_cp) + "\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("ExecStart=\"/opt/koru bin/jsongate\" --service\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("After=network.target firebird3.0.service\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("Wants=firebird3.0.service\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("WantedBy=multi-user.target"), std::string::npos);
  // One search string spans both lines, so it matches only when the reload is recorded directly
  // before the enable.
  EXPECT_NE(Calls().find("daemon-reload\nenable JsonGate.service\n"), std::string::npos) << Calls();
  EXPECT_EQ(GetServiceStatus("JsonGate"), kServiceStopped);
  EXPECT_EQ(GetServiceStartType("JsonGate"), kStartAutomatic);
  std::string name;
  GetServiceDisplayName("JsonGate", name);
  // The name went in as CP1251, stands in the unit as UTF-8 and must come back as CP1251.
  EXPECT_EQ(name, "ВЕЛК Служба JSON API"_cp);
}

// The unit never runs the service as root by default: as the owner of the
// install root, or as the account KORU_JSONGATE_USER names (an account
// other than root gets the right to bind the default port 888); an account
// that does not exist writes no unit. The listening address is kept too.
TEST_F(FakeSystemd, TheUnitRunsAsTheRootsOwnerOrTheNamedAccount) {
  const char* oldRoot = std::getenv("KORU_ROOT");
  // Copied before setenv replaces the value. Afterwards oldRoot is only tested for null, which
  // tells a variable that was unset from one that was set but empty.
  const std::string savedRoot = oldRoot ? oldRoot : "";
  MakeDirs(dir / "root");
  setenv("KORU_ROOT", (dir / "root").c_str(), 1);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "root").c_str(), &st), 0);
  // The expected account is looked up, not assumed, so the first case fits whoever runs the tests:
  // under root it expects User=root and no capability line, under another account that account's
  // name and the line.
  const std::string owner = ::getpwuid(st.st_uid)->pw_name;
  struct Case {
    const char* account;  // KORU_JSONGATE_USER, nullptr: unset
    std::string user;     // the unit's User=, '' when no unit is written
    bool mayBindLowPorts;
  };
  const Case cases[] = {
      {nullptr, owner, owner != "root"},
      // A system account that does not own the root is refused.
      {"nobody", "", false},
      {"koru-no-such-account", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account ? c.account : "(unset)");
    // Without this the unit of an earlier case would still be there and the check that a refused
    // install writes none would fail.
    std::filesystem::remove(dir / "units/JsonGate.service");
    if (c.account) setenv("KORU_JSONGATE_USER", c.account, 1);
    else unsetenv("KORU_JSONGATE_USER");
    setenv("KORU_JSONGATE_BIND", "127.0.0.1", 1);
    if (c.user.empty()) {
      EXPECT_THROW(Install(), EOSError);
      EXPECT_FALSE(std::filesystem::exists(dir / "units/JsonGate.service"));
      continue;
    }
    EXPECT_EQ(ServiceAccount(), c.user);
    ASSERT_TRUE(Install());
    const std::string unit = ReadFile(dir / "units/JsonGate.service");
    EXPECT_NE(unit.find("\nUser=" + c.user + "\n"), std::string::npos) << unit;
    // Compares two truth values, so the line must be present when low ports may be bound and
    // absent when they may not.
    EXPECT_EQ(unit.find("AmbientCapabilities=CAP_NET_BIND_SERVICE\n") != std::string::npos, c.mayBindLowPorts) << unit;
    EXPECT_NE(unit.find("Environment=KORU_ROOT=" + (dir / "root") + "\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("Environment=KORU_JSONGATE_BIND=127.0.0.1\n"), std::string::npos) << unit;
  }
  unsetenv("KORU_JSONGATE_USER");
  unsetenv("KORU_JSONGATE_BIND");
  if (oldRoot) setenv("KORU_ROOT", savedRoot.c_str(), 1);
  else unsetenv("KORU_ROOT");
}

// Every value reaches systemd as it was given: '%' (a specifier) doubled,
// '$' doubled in the command line, words with blanks quoted; a value with a
// control character cannot be carried by a unit and writes none.
TEST_F(FakeSystemd, TheUnitsValuesAreEscapedOrRefused) {
  const char* oldRoot = std::getenv("KORU_ROOT");
  const std::string savedRoot = oldRoot ? oldRoot : "";
  // The folder name holds a blank, a percent sign and a dollar sign at once, and is converted to
  // UTF-8 as the native path.
  const std::string root = dir / Cp1251ToUtf8("корень 100%h $HOME"_cp);
  MakeDirs(root);
  setenv("KORU_ROOT", root.c_str(), 1);
  struct Case {
    const char* bind;
    const char* exe;
    std::string expect;  // a line of the unit; '' when it is refused
  };
  // The first case shows that the dollar sign is doubled only in the command line: in Environment=
  // "100%h $HOME" becomes "100%%h $HOME", and the blanks put the whole assignment in quotes. In
  // ExecStart= "a%i$X" becomes "a%%i$$X", unquoted because it has no blank. The refused values
  // cover a newline, which would begin a new line of the unit, a tab, and 0x7f, the control
  // character that lies above the printable range.
  const Case cases[] = {
      {"127.0.0.1", "/opt/koru/bin/jsongate", "Environment=\"KORU_ROOT=" + dir / Cp1251ToUtf8("корень 100%%h $HOME"_cp) + "\"\n"},
      {"127.0.0.1", "/opt/a%i$X/jsongate", "ExecStart=/opt/a%%i$$X/jsongate --service\n"},
      {"127.0.0.1\nExecStartPre=/bin/sh -c id", "/opt/koru/bin/jsongate", ""},
      {"127.0.0.1", "/opt/koru/bin/json\tgate", ""},
      {"127.0.0.1\x7f", "/opt/koru/bin/jsongate", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bind);
    std::filesystem::remove(dir / "units/JsonGate.service");
    setenv("KORU_JSONGATE_BIND", c.bind, 1);
    if (c.expect.empty()) {
      EXPECT_THROW(InstallService(c.exe, "JsonGate", "ВЕЛК Служба JSON API"_cp, kStartAutomatic, {}), EOSError);
      EXPECT_FALSE(std::filesystem::exists(dir / "units/JsonGate.service"));
      // A refusal must not leave a half-made file beside the unit either.
      EXPECT_FALSE(std::filesystem::exists(dir / "units/JsonGate.service.tmp"));
      continue;
    }
    ASSERT_TRUE(InstallService(c.exe, "JsonGate", "ВЕЛК Служба JSON API"_cp, kStartAutomatic, {}));
    const std::string unit = ReadFile(dir / "units/JsonGate.service");
    EXPECT_NE(unit.find(c.expect), std::string::npos) << unit;
  }
  unsetenv("KORU_JSONGATE_BIND");
  if (oldRoot) setenv("KORU_ROOT", savedRoot.c_str(), 1);
  else unsetenv("KORU_ROOT");
}

TEST_F(FakeSystemd, StartStopAndProgress) {
  ASSERT_TRUE(Install());
  WriteFile(dir / "state/JsonGate.service.slowstart", "");
  std::vector<int> seen;
  EXPECT_TRUE(RunService("JsonGate", [&](int s) { seen.push_back(s); }));
  // The callback hears of the pending state exactly once; that the service then runs is told by
  // the return value, not by a further call.
  EXPECT_EQ(seen, std::vector<int>{kServiceStartPending});
  EXPECT_EQ(GetServiceStatus("JsonGate"), kServiceRunning);
  EXPECT_TRUE(StopService("JsonGate", nullptr));
  EXPECT_EQ(GetServiceStatus("JsonGate"), kServiceStopped);
  // A service that fails at start is reported as not running.
  WriteFile(dir / "state/JsonGate.service.fail", "");
  EXPECT_FALSE(RunService("JsonGate", nullptr));
}

TEST_F(FakeSystemd, StartTypes) {
  ASSERT_TRUE(Install(kStartOnDemand));
  EXPECT_EQ(GetServiceStartType("JsonGate"), kStartOnDemand);
  for (int bad : {1, 5, 0, -1}) {
    SCOPED_TRACE(bad);
    try {
      SetServiceRunType("JsonGate", bad);
      // ADD_FAILURE, unlike FAIL, does not leave the test, so the remaining bad values are still
      // tried.
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "SetServiceRunType: Неправильное значение параметра AStartType"_cp);
    }
    EXPECT_EQ(GetServiceStartType("JsonGate"), kStartOnDemand);
  }
  // Beginning from on demand, this order sets automatic twice, once coming from disabled and once
  // from on demand.
  for (int t : {kStartDisabled, kStartAutomatic, kStartOnDemand, kStartAutomatic}) {
    SCOPED_TRACE(t);
    EXPECT_TRUE(SetServiceRunType("JsonGate", t));
    EXPECT_EQ(GetServiceStartType("JsonGate"), t);
  }
}

TEST_F(FakeSystemd, UninstallStopsARunningServiceFirst) {
  ASSERT_TRUE(Install());
  ASSERT_TRUE(RunService("JsonGate", nullptr));
  EXPECT_EQ(UninstallService("JsonGate", nullptr), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "units/JsonGate.service"));
  EXPECT_EQ(GetServiceStatus("JsonGate"), kServiceNotInstalled);
  std::string calls = Calls();
  // Install has already recorded a daemon-reload, hence rfind for the last one. If the stop were
  // missing, find would give npos, the largest value, and the comparison would fail; if removal
  // did not reload, the last reload would lie before the stop and it would fail too.
  EXPECT_LT(calls.find("stop --no-block JsonGate.service"), calls.rfind("daemon-reload")) << calls;
}

TEST_F(FakeSystemd, WithoutSystemdOnlyTheFileIsWritten) {
  unsetenv("KORU_SYSTEMD");
  // Where systemd really runs, it is detected without the variable, and the path tested here
  // cannot be reached.
  if (SystemdPresent()) GTEST_SKIP() << "this machine runs systemd";
  ASSERT_TRUE(Install());
  EXPECT_TRUE(std::filesystem::exists(dir / "units/JsonGate.service"));
  EXPECT_EQ(Calls().find("daemon-reload"), std::string::npos);
  // An unwritable folder is reported.
  setenv("KORU_SYSTEMD_UNIT_DIR", (dir / "missing/folder").c_str(), 1);
  // A folder that cannot be written gives false, whereas a refused account or value throws
  // EOSError.
  EXPECT_FALSE(Install());
}

TEST_F(FakeSystemd, LastSystemLogEvent) {
  std::string text = "x";
  // There is no journal file yet, and that is an exception; a journal without a matching entry
  // gives an empty text instead, as the last check shows.
  EXPECT_THROW(GetLastSystemLogEvent("Application", "JsonGate", kEventError, text), EOSError);
  // Each line is a service name, a priority and the message. For errors the fourth line must win:
  // it is the last with JsonGate and 3, while the third belongs to another service and the fifth
  // has priority 6.
  WriteFile(dir / "state/journal",
            "JsonGate 3 " + Cp1251ToUtf8("Ошибка запуска службы: первая"_cp) + "\n"
            "JsonGate 6 " + Cp1251ToUtf8("Служба успешно запущена."_cp) + "\n"
            "Other 3 not ours\n"
            "JsonGate 3 " + Cp1251ToUtf8("Ошибка запуска службы: вторая"_cp) + "\n"
            "JsonGate 6 later info\n");
  GetLastSystemLogEvent("Application", "JsonGate", kEventError, text);
  EXPECT_EQ(text, "Ошибка запуска службы: вторая"_cp);
  GetLastSystemLogEvent("Application", "JsonGate", kEventInformation, text);
  EXPECT_EQ(text, "later info");
  GetLastSystemLogEvent("Application", "JsonGate", kEventWarning, text);
  EXPECT_EQ(text, "");
}

TEST(ServiceControl, StatusTexts) {
  const std::pair<int, std::string> cases[] = {
      {-1, "ОШИБКА!"_cp},   {0, "НЕ УСТАНОВЛЕНА"_cp},         {1, "ОСТАНОВЛЕНА"_cp},
      {2, "СТАРТУЕТ"_cp},   {3, "ОСТАНАВЛИВАЕТСЯ"_cp},        {4, "РАБОТАЕТ"_cp},
      {5, "В ОЖИДАНИИ ПРОДОЛЖЕНИЯ"_cp}, {6, "В ОЖИДАНИИ ПАУЗЫ"_cp}, {7, "ПАУЗА"_cp},
      {8, "unchanged"},
  };
  for (const auto& [state, expected] : cases) {
    // Set anew for each state, since an unknown one such as 8 must leave the text as it was.
    std::string text = "unchanged";
    GetServiceStatusText(state, text);
    EXPECT_EQ(text, expected) << state;
  }
}

TEST(ServiceControl, InstallCommandLine) {
  // The switch may begin with a slash, a backslash, one dash or two, in either letter case, but
  // the word must match whole: "-installer" is not "install".
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"jsongate", "/INSTALL"}, true},   {{"jsongate", "-uninstall"}, true},
      {{"jsongate", "\\Install"}, true},  {{"jsongate", "--install"}, true},
      {{"jsongate", "install"}, false},   {{"jsongate", "--service"}, false},
      {{"jsongate", "-installer"}, false}, {{"jsongate"}, false},
      {{"/install"}, false},  // the program path itself is not a switch
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(IsInstallCommandLine(args), expected) << args.back();
}

TEST(ServiceControl, PortOwner) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and the system picks a free one at bind; getsockname below reads back
  // which, in network byte order.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::uint16_t port = ntohs(a.sin_port);
  std::string owner;
  EXPECT_TRUE(TCPPortsUsed(port, owner));
  // The closing bracket is part of the search, so PID 432 is not found within 4321.
  EXPECT_NE(owner.find(" (PID: " + std::to_string(getpid()) + ")"), std::string::npos) << owner;
  close(fd);
  // Once closed the port is no longer ours; on a busy machine another
  // process's outgoing connection may already hold it as its local port.
  if (TCPPortsUsed(port, owner)) {
    EXPECT_EQ(owner.find(" (PID: " + std::to_string(getpid()) + ")"), std::string::npos) << owner;
  }
}

}  // namespace
