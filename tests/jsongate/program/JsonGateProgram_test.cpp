// The jsongate program run as a process: the window face without a window,
// install and uninstall with a stand-in systemctl, the service face in the
// foreground with its single-instance lock and a clean stop on SIGTERM, and
// a start that fails on a missing certificate.
#include <gtest/gtest.h>
#include <pwd.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Library/KernelObjects.h"
#include "jsongate/Api.h"
#include "jsongate/SysInfo.h"
#include "jsongate/Users.h"
#include "jsongate/http/HttpTestKit.h"
#include "jsongate/service/InstanceSignal.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

using namespace koru;
using namespace koru::test;

namespace {

std::string Program() { return BinaryDir() + "/bin/jsongate"; }

// Starts the program with arguments, its output going to a file.
pid_t Start(const std::vector<std::string>& args, const std::string& outFile) {
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    EndWithTest(parent);
    // The stop signals as a service manager leaves them, whatever the
    // shell that started the tests did with them.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    FILE* f = freopen(outFile.c_str(), "w", stdout);
    (void)f;
    dup2(fileno(stdout), 2);
    std::vector<char*> argv;
    std::string prog = Program();
    argv.push_back(prog.data());
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid, int timeoutMs = 20000) {
  int status = 0;
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// The wait status of the program's end, or -1 when it was still running
// after TimeoutMs (it is killed then).
int WaitStatus(pid_t pid, int timeoutMs = 20000) {
  int status = 0;
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

std::string Ending(int status) {
  if (status == -1) return "still running";
  if (WIFSIGNALED(status)) return std::string("ended by ") + strsignal(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

int RunJsonGate(const std::vector<std::string>& args, const std::string& outFile, int timeoutMs = 20000) {
  return Wait(Start(args, outFile), timeoutMs);
}

// A socket listening on a free loopback port, and the port.
int ListeningSocket(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) return -1;
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

class Program_ : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KORU_ROOT", root.path().c_str(), 1);
    setenv("KORU_JSONGATE_BIND", "127.0.0.1", 1);
    MakeDirs(root / "INI");
  }
  void TearDown() override {
    unsetenv("KORU_JSONGATE_BIND");
    unsetenv("KORU_SYSTEMD_UNIT_DIR");
  }
  std::string Log() {
    std::string f = root / "LogFiles/jsongate.log";
    return std::filesystem::exists(f) ? ReadFile(f) : std::string();
  }
  void WriteSettings(int port, const std::string& extraServer = "") {
    WriteFile(root / "INI/JsonGate.set", "[Main]\r\nMode=1\r\nDetailedLog=1\r\nDetailedQueryLog=1\r\n[Server]\r\nHTTPServerPort=" +
                                             std::to_string(port) + "\r\n" + extraServer);
    TUsers users;
    users.Items().push_back(EnabledUser("demo", "Dem0Secret"));
    SetModuleNameForSettings("JsonGate");
    users.SaveToSettings(GetModuleSetFileName());
    SetModuleNameForSettings("");
  }

  ScopedKoruRoot root;
  TempDir out;
};

// The scripts' list of the request types is the table, a row a line: its
// JType, whether it reads a period, what shop mode answers, its name and its
// list parameters.
TEST_F(Program_, TypesListsTheRequestTypeTable) {
  ASSERT_EQ(RunJsonGate({"--types"}, out / "o.txt"), 0) << ReadFile(out / "o.txt");
  std::string expected;
  for (const auto& t : RequestTypes()) {
    std::string lists;
    for (const auto& n : t.Lists) lists += (lists.empty() ? "" : ",") + n;
    expected += std::to_string(t.JType) + "\t" + (t.Period == TPeriodRule::None ? "-" : "period") + "\t" +
                (t.Shop == TShopRule::Serves ? "all" : t.Shop == TShopRule::RefusedAtOnce ? "403" : "406") + "\t" +
                Cp1251ToUtf8(t.Name) + "\t" + (lists.empty() ? "-" : lists) + "\n";
  }
  EXPECT_EQ(ReadFile(out / "o.txt"), expected);
  EXPECT_NE(ReadFile(out / "o.txt").find("4\tperiod\t406\tСписок смен\tNUM,MOVRA\n"_utf8), std::string::npos);
}

TEST_F(Program_, WindowFaceRefusesABrokenSettingsFile) {
  // The window face opens the configuration window; a settings file it could
  // not save back intact stops it with a message instead.
  WriteFile(root / "INI/JsonGate.set", "[Main]\r\nMode=1\r\nthis is not a settings line\r\n");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunJsonGate({}, out / "o.txt"), 1);
  EXPECT_NE(ReadFile(out / "o.txt").find(Cp1251ToUtf8("Файл настроек поврежден"_cp)), std::string::npos);
  EXPECT_EQ(ReadFile(root / "INI/JsonGate.set"), "[Main]\r\nMode=1\r\nthis is not a settings line\r\n");
  std::string log = Log();
  EXPECT_NE(log.find(std::string(90 * 1, '\x85')), std::string::npos);  // 90 "…" in Windows-1251
  EXPECT_NE(log.find(std::string(30, '\\') + std::string(30, '\xA6') + std::string(30, '/')), std::string::npos);
  EXPECT_NE(log.find("ParamStr0: " + Program()), std::string::npos);
  EXPECT_NE(log.find("Системный часовой пояс: "_cp), std::string::npos);
  EXPECT_NE(log.find("Start as application..."), std::string::npos);
}

TEST_F(Program_, SecondWindowInstanceSignalsTheFirst) {
  // This process plays the open window: it holds the window face's lock and
  // listens for the message.
  SetKoruRoot(root.path());
  std::uint32_t lastError = 0;
  auto mutex = CreateGlobalMutex("JsonGate_Mutex_Application", &lastError);
  std::atomic<int> signals{0};
  TInstanceListener listener("JsonGateMutex_Service", [&] { ++signals; });
  EXPECT_EQ(RunJsonGate({}, out / "o.txt"), 0);
  for (int i = 0; i < 100 && signals == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(signals.load(), 1);
  EXPECT_NE(Log().find("Предотвращен повторный запуск!"_cp), std::string::npos);
}

TEST_F(Program_, InstallAndUninstall) {
  MakeDirs(out / "units");
  MakeDirs(out / "state");
  MakeDirs(out / "bin");
  std::filesystem::create_symlink(SourceDir() + "/tests/jsongate/service/fake-systemctl", out / "bin/systemctl");
  std::string oldPath = std::getenv("PATH");
  setenv("PATH", (out / "bin" + ":" + oldPath).c_str(), 1);
  setenv("KORU_SYSTEMD_UNIT_DIR", (out / "units").c_str(), 1);
  setenv("FAKE_SYSTEMD_STATE", (out / "state").c_str(), 1);
  setenv("KORU_SYSTEMD", "1", 1);
  EXPECT_EQ(RunJsonGate({"/INSTALL"}, out / "o.txt"), 0) << ReadFile(out / "o.txt");
  std::string unit = ReadFile(out / "units/JsonGate.service");
  // The program's path as one systemd word: quoted when it holds a blank
  // (a build tree below such a folder).
  std::string exe = std::filesystem::canonical(Program()).string();
  if (exe.find_first_of(" \t\"\\'") != std::string::npos) {
    std::string quoted = "\"";
    for (char c : exe) quoted += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    exe = quoted + "\"";
  }
  EXPECT_NE(unit.find("ExecStart=" + exe + " --service\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("Environment=KORU_ROOT=" + root.path() + "\n"), std::string::npos) << unit;
  EXPECT_NE(ReadFile(out / "state/calls").find("daemon-reload"), std::string::npos);
  EXPECT_NE(Log().find("Служба \"JsonGate\" установлена"_cp), std::string::npos);
  // Installing never reads the settings (there are none here).
  EXPECT_EQ(Log().find("TServerClass.Create"), std::string::npos);
  EXPECT_EQ(RunJsonGate({"-uninstall"}, out / "o.txt"), 0) << ReadFile(out / "o.txt");
  EXPECT_FALSE(std::filesystem::exists(out / "units/JsonGate.service"));
  EXPECT_NE(Log().find("Служба \"JsonGate\" удалена"_cp), std::string::npos);
  EXPECT_EQ(RunJsonGate({"--uninstall"}, out / "o.txt"), 1);  // nothing left to remove
  EXPECT_NE(ReadFile(out / "o.txt").find("JsonGate: no service is installed (there is no unit "), std::string::npos)
      << ReadFile(out / "o.txt");
  // Uninstalling reads nothing of the root: one removed meanwhile is not
  // needed, and nothing is made where it was.
  EXPECT_EQ(RunJsonGate({"--install"}, out / "o.txt"), 0) << ReadFile(out / "o.txt");
  const std::string gone = out / "removed root";
  setenv("KORU_ROOT", gone.c_str(), 1);
  EXPECT_EQ(RunJsonGate({"--uninstall"}, out / "o.txt"), 0) << ReadFile(out / "o.txt");
  EXPECT_FALSE(std::filesystem::exists(out / "units/JsonGate.service"));
  EXPECT_FALSE(std::filesystem::exists(gone));
  setenv("KORU_ROOT", root.path().c_str(), 1);
  setenv("PATH", oldPath.c_str(), 1);
  unsetenv("FAKE_SYSTEMD_STATE");
  unsetenv("KORU_SYSTEMD");
}

TEST_F(Program_, ServiceRunsUntilSigterm) {
  int port = FreeLoopbackPort();
  WriteSettings(port);
  pid_t pid = Start({"--service"}, out / "o.txt");
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  CurlResult ok;
  for (int i = 0; i < 200 && ok.status != 200; ++i) {
    ok = Curl({"-u", "demo:Dem0Secret", base + "/GetJson?JType=999"}, out / "h.txt");
    if (ok.status == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    else break;
  }
  EXPECT_EQ(ok.status, 422) << ok.body;  // the request type table answers; no database is needed
  EXPECT_NE(ReadFile(out / "o.txt").find("jsongate: the service listens on 127.0.0.1:" + std::to_string(port) +
                                         " (log: " + root / "LogFiles/jsongate.log" + ")"),
            std::string::npos)
      << ReadFile(out / "o.txt");
  EXPECT_EQ(Curl({base + "/GetJson?JType=1&Login=demo&Password=Dem0Secret%21"}, out / "h.txt").status, 401);
  // A second service instance ends at once.
  EXPECT_EQ(RunJsonGate({"--service"}, out / "o2.txt"), 1);
  kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 0);
  std::string log = Log();
  for (const std::string& line : {" ЗАПУСК СЛУЖБЫ "_cp, "HTTP сервер запущен. Порт: "_cp, " ОСТАНОВКА СЛУЖБЫ "_cp,
                                   "HTTP сервер остановлен"_cp, std::string("ServiceDestroy"),
                                   "Предотвращен повторный запуск!"_cp, "ServiceCreate. Версия: "_cp}) {
    EXPECT_NE(log.find(line), std::string::npos) << Cp1251ToUtf8(line);
  }
  EXPECT_EQ(log.find("Dem0Secret"), std::string::npos);
  EXPECT_EQ(log.find("ZGVtbzpEZW0wU2VjcmV0"), std::string::npos);  // base64 of demo:Dem0Secret
}

// Bursts of connections from one address past its limit and past the total,
// idle, half-sent and whole, held a moment and closed; then the service still
// answers and stops on SIGTERM within a few seconds.
TEST_F(Program_, ServiceSurvivesConnectionBurstsAndStopsOnSigterm) {
  int port = FreeLoopbackPort();
  WriteSettings(port, "MaxConnectionsPerAddress=100\r\n");
  pid_t pid = Start({"--service"}, out / "o.txt");
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  CurlResult ok;
  for (int i = 0; i < 200; ++i) {
    ok = Curl({"-u", "demo:Dem0Secret", base + "/GetJson?JType=999"}, out / "h.txt");
    if (ok.status != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(ok.status, 422) << ok.body;
  const std::string good = "GET /GetJson?JType=999 HTTP/1.1\r\nHost: x\r\nAuthorization: Basic ZGVtbzpEZW0wU2VjcmV0\r\n\r\n";
  for (int round = 0; round < 6; ++round) {
    std::vector<std::unique_ptr<RawClient>> held, burst;
    for (int i = 0; i < 100; ++i) {
      held.push_back(std::make_unique<RawClient>(port));
      held.back()->Send("GET /GetJson HTTP/1.1\r\nHost: x\r\n");
    }
    std::thread closer([&held] {
      while (!held.empty()) {
        held.pop_back();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
    for (int i = 0; i < 1100; ++i) {
      burst.push_back(std::make_unique<RawClient>(port));
      if (i % 16 == 1) burst.back()->Send(good);
      else if (i % 16 != 2) burst.back()->Send("GET /GetJson HTTP/1.1\r\nHost: x\r\n");
    }
    closer.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // Served once the service has seen the bursts end (a client tries again
  // after a 503).
  CurlResult after;
  for (int i = 0; i < 20 && after.status != 422; ++i) {
    after = Curl({"--max-time", "5", "-u", "demo:Dem0Secret", base + "/GetJson?JType=999"}, out / "h.txt");
    if (after.status != 422) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(after.status, 422) << after.body;
  kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid, 5000), 0);  // -1: it had to be killed
}

// The program's arguments without a display and with one: the usage and
// exit 2 instead of a window that cannot open.
TEST_F(Program_, UsageWithoutADisplay) {
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Saved> saved;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* v = std::getenv(name);
    saved.push_back({name, v ? v : "", v != nullptr});
    unsetenv(name);
  }
  struct Case {
    std::vector<std::string> args;
    bool display;
    int exit;
    std::string text;
  };
  const Case cases[] = {
      {{}, false, 2, "usage: jsongate"},
      {{"--help"}, false, 0, "--uninstall"},
      {{"--bogus"}, false, 2, "unknown argument: --bogus"},
      {{"--help"}, true, 0, "--service"},
      {{"window", "--bogus"}, true, 2, "unknown argument: window"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
    if (c.display) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    else unsetenv("QT_QPA_PLATFORM");
    EXPECT_EQ(RunJsonGate(c.args, out / "o.txt"), c.exit);
    EXPECT_NE(ReadFile(out / "o.txt").find(c.text), std::string::npos) << ReadFile(out / "o.txt");
  }
  // The usage comes whether or not the root exists, and makes none.
  unsetenv("QT_QPA_PLATFORM");
  setenv("KORU_ROOT", (out / "no root").c_str(), 1);
  EXPECT_EQ(RunJsonGate({}, out / "o.txt"), 2);
  EXPECT_NE(ReadFile(out / "o.txt").find("jsongate: no display for the configuration window"), std::string::npos)
      << ReadFile(out / "o.txt");
  EXPECT_FALSE(std::filesystem::exists(out / "no root"));
  setenv("KORU_ROOT", root.path().c_str(), 1);
  for (const auto& v : saved) {
    if (v.set) setenv(v.name, v.value.c_str(), 1);
    else unsetenv(v.name);
  }
}

// The usage needs no install root: --help (in any of its forms) prints it to
// standard output alone, ends with 0, writes no log and makes no root.
TEST_F(Program_, HelpNeedsNoRootAndWritesNoLog) {
  struct Case {
    std::string root;
    std::string arg;
  };
  const Case cases[] = {
      {out / "no-such-root", "--help"},
      {out / "no-such-root", "-h"},
      {out / "no-such-root", "/?"},
      {root.path(), "--HELP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root + " " + c.arg);
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM KORU_ROOT='" + c.root + "' '" +
                            Program() + "' '" + c.arg + "' >'" + (out / "stdout.txt") + "' 2>'" + (out / "stderr.txt") +
                            "'";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 0);
    const std::string usage = ReadFile(out / "stdout.txt");
    EXPECT_EQ(usage.rfind("usage: jsongate", 0), 0u) << usage;
    for (const char* named : {"KORU_ROOT", "KORU_JSONGATE_BIND", "888", "docs/install.md"})
      EXPECT_NE(usage.find(named), std::string::npos) << named;
    EXPECT_EQ(ReadFile(out / "stderr.txt"), "");
    EXPECT_FALSE(std::filesystem::exists(out / "no-such-root"));
    EXPECT_EQ(Log(), "");
  }
}

// A start that fails says why on the console and ends with a non-zero
// status: a port another program holds, the database utility library
// missing beside the program.
TEST_F(Program_, FailedStartsSayWhyOnTheConsole) {
  int port = 0;
  const int holder = ListeningSocket(port);
  ASSERT_GE(holder, 0);
  WriteSettings(port);
  EXPECT_EQ(RunJsonGate({"--service"}, out / "o.txt"), 1);
  EXPECT_NE(ReadFile(out / "o.txt").find(Cp1251ToUtf8("Ошибка запуска службы: HTTP ошибка запуска HTTP сервера. Порт: "_cp +
                                                      std::to_string(port))),
            std::string::npos)
      << ReadFile(out / "o.txt");
  ::close(holder);
  // The log holds logins and requests: only its owner may read it.
  struct stat st {};
  ASSERT_EQ(::stat((root / "LogFiles/jsongate.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The program copied alone into a folder of its own finds no Basekit.so.
  const std::string alone = out / "jsongate";
  std::filesystem::copy_file(Program(), alone);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    EndWithTest(parent);
    FILE* f = freopen((out / "o2.txt").c_str(), "w", stdout);
    (void)f;
    dup2(fileno(stdout), 2);
    execl(alone.c_str(), alone.c_str(), "--service", static_cast<char*>(nullptr));
    _exit(127);
  }
  EXPECT_EQ(Wait(pid), 1);
  EXPECT_NE(ReadFile(out / "o2.txt").find(Cp1251ToUtf8("Модуль Basekit.so не загружен."_cp)), std::string::npos)
      << ReadFile(out / "o2.txt");
}

// A start that fails begins nothing it would have to wait for: in server
// mode the station database is opened ahead only once the service listens.
// Here the database server (a socket of this test) takes connections and
// never answers; the start that fails on its port ends at once, and no
// connection reached that server.
TEST_F(Program_, FailedStartOpensNoStationConnection) {
  int port = 0, dbPort = 0;
  const int holder = ListeningSocket(port), silentServer = ListeningSocket(dbPort);
  ASSERT_GE(holder, 0);
  ASSERT_GE(silentServer, 0);
  ScopedBasekitSettings basekit(dbPort, "masterkey");
  WriteSettings(port);
  const auto t = std::chrono::steady_clock::now();
  EXPECT_EQ(RunJsonGate({"--service"}, out / "o.txt"), 1) << ReadFile(out / "o.txt");
  EXPECT_LT(std::chrono::steady_clock::now() - t, std::chrono::seconds(10));
  EXPECT_NE(ReadFile(out / "o.txt").find(Cp1251ToUtf8("HTTP ошибка запуска HTTP сервера. Порт: "_cp)), std::string::npos)
      << ReadFile(out / "o.txt");
  EXPECT_LT(::accept(silentServer, nullptr, nullptr), 0) << "the failed start connected to the database server";
  ::close(holder);
  ::close(silentServer);
}

// A root whose lock folder the program may not use (here a link, as a folder
// another account made is to an ordinary account) stops every face with the
// reason, before anything is made, and status 2; it ended in an abort on an
// uncaught exception.
TEST_F(Program_, AnUnusableLockFolderIsNamedNotAnAbort) {
  WriteSettings(FreeLoopbackPort());
  std::filesystem::remove_all(root / "Locks");
  MakeDirs(out / "elsewhere");
  ASSERT_EQ(::symlink((out / "elsewhere").c_str(), (root / "Locks").c_str()), 0);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--service"}, std::vector<std::string>{}}) {
    EXPECT_EQ(RunJsonGate(args, out / "o.txt"), 2);
    const std::string said = ReadFile(out / "o.txt");
    EXPECT_NE(said.find("jsongate: "), std::string::npos) << said;
    EXPECT_NE(said.find("The install root's folder " + root / "Locks" + " is a link"), std::string::npos) << said;
    EXPECT_EQ(said.find("terminate called"), std::string::npos) << said;
  }
  EXPECT_TRUE(std::filesystem::is_empty(out / "elsewhere"));
}

// jsongate-setup refuses a port or mode the service could not run with and
// leaves the settings as they were.
TEST_F(Program_, SetupRefusesBadPortAndMode) {
  const std::string setup = BinaryDir() + "/bin/jsongate-setup";
  const std::vector<std::vector<std::string>> bad = {
      {"--port", "99999"}, {"--port", "abc"}, {"--port", "0"}, {"--port", "-1"}, {"--mode", "7"}, {"--mode", "x"},
      {"--port"},          {"--bogus"}};
  for (const auto& args : bad) {
    std::vector<std::string> cmd = {setup};
    cmd.insert(cmd.end(), args.begin(), args.end());
    EXPECT_EQ(RunProgram(cmd).exitCode, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
  }
  EXPECT_FALSE(std::filesystem::exists(root / "INI/JsonGate.set"));
  EXPECT_EQ(RunProgram({setup, "--port", "8080", "--mode", "6"}).exitCode, 0);
  const std::string set = ReadFile(root / "INI/JsonGate.set");
  EXPECT_NE(set.find("HTTPServerPort=8080"), std::string::npos) << set;
  EXPECT_NE(set.find("Mode=6"), std::string::npos) << set;
}

// The service's helper programs answer --help on standard output with status
// 0, each option of the usage explained on a line of its own, and a wrong call
// on the error output, status 2, with a line naming what was wrong and then
// the usage pointing to --help; neither makes the install root.
TEST_F(Program_, HelperProgramsExplainTheirOptions) {
  struct Wrong {
    std::vector<std::string> args;
    std::string said;  // the first line after "program: "
  };
  struct Case {
    std::string program;
    std::vector<std::string> options;  // each explained on a line of its own
    std::vector<Wrong> wrong;
  };
  const Case cases[] = {
      {"jsongate-setup",
       {"--user LOGIN", "--profile NAME", "--port N", "--mode M", "--help"},
       {{{"--bogus"}, "unknown option: --bogus"},
        {{"--port"}, "--port needs a value"},
        {{"--user"}, "--user needs a value"},
        {{"--port", "8080", "--profile"}, "--profile needs a value"},
        {{"--port", "99999"}, "--port: \"99999\" is not a whole number from 1 to 65535"},
        {{"--port", "x"}, "--port: \"x\" is not a whole number from 1 to 65535"},
        {{"--mode", "7"}, "--mode: \"7\" is not a working mode (1, 5, 6 or 0)"},
        {{"8080"}, "unexpected argument: 8080"},
        // A call that would set nothing: no option at all, a profile without its user.
        {{}, "nothing to write: give --user, --port or --mode"},
        {{"--profile", "x"}, "--profile names the field profile of --user LOGIN: give --user"},
        {{"--port", "8080", "--profile", ""}, "--profile names the field profile of --user LOGIN: give --user"}}},
      {"jsongate_screenshots",
       {"--help"},
       {{{}, "missing OUTDIR"}, {{"--bogus"}, "unknown option: --bogus"}, {{"a", "b"}, "unexpected argument: b"}}},
  };
  const std::string noRoot = out / "no root";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const auto run = [&](const std::vector<std::string>& args) {
      std::vector<std::string> all{BinaryDir() + "/bin/" + c.program};
      all.insert(all.end(), args.begin(), args.end());
      return koru::test::RunProgram(
          TProgramRun{all, out / "so.txt", out / "se.txt", {"KORU_ROOT=" + noRoot, "DISPLAY=", "QT_QPA_PLATFORM="}});
    };
    for (const char* form : {"--help", "-h"}) {
      EXPECT_EQ(run({form}), 0) << form << "\n" << ReadFile(out / "se.txt");
      const std::string help = ReadFile(out / "so.txt");
      EXPECT_EQ(ReadFile(out / "se.txt"), "");
      EXPECT_EQ(help.rfind("usage: " + c.program, 0), 0u) << help;
      for (const std::string& o : c.options) EXPECT_NE(help.find("\n  " + o), std::string::npos) << o << "\n" << help;
    }
    for (const Wrong& w : c.wrong) {
      SCOPED_TRACE(w.args.empty() ? std::string("(none)") : w.args[0]);
      EXPECT_EQ(run(w.args), 2);
      EXPECT_EQ(ReadFile(out / "so.txt"), "");
      const std::string err = ReadFile(out / "se.txt");
      EXPECT_EQ(err.rfind(c.program + ": " + w.said + "\nusage: " + c.program, 0), 0u) << err;
      EXPECT_NE(err.find(c.program + " --help"), std::string::npos) << err;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(noRoot));
}

// Run by root on a root another account owns, jsongate-setup names the owner
// and writes nothing: files of root's there would shut that account's
// service out of its own settings and locks.
TEST_F(Program_, SetupAsRootRefusesARootAnotherAccountOwns) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no account nobody";
  ASSERT_EQ(::chown(root.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const std::string cmd = ShellQuote(BinaryDir() + "/bin/jsongate-setup") + " --port 8080 2>" + ShellQuote(out / "se.txt");
  const int rc = std::system(cmd.c_str());
  ASSERT_EQ(::chown(root.path().c_str(), 0, 0), 0);
  EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 1);
  const std::string said = ReadFile(out / "se.txt");
  EXPECT_NE(said.find("belongs to the account nobody: run jsongate-setup as that account"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(root / "INI/JsonGate.set"));
  EXPECT_FALSE(std::filesystem::exists(root / "Firebird/firebird.conf"));
}

// Logins HTTP Basic cannot carry, an empty password and (as root) a missing
// root inside another account's tree are refused with the reason before
// anything is made; a root it makes has its settings folder closed to others.
TEST_F(Program_, SetupRefusesWhatItCannotWriteAndMakesNothing) {
  const std::string setup = BinaryDir() + "/bin/jsongate-setup";
  const std::string missing = out / "new root";
  setenv("KORU_ROOT", missing.c_str(), 1);
  auto run = [&](const std::string& args, const std::string& password) {
    const std::string cmd = "printf '%s\\n' " + ShellQuote(password) + " | " + ShellQuote(setup) + " " + args + " >" +
                            ShellQuote(out / "so.txt") + " 2>" + ShellQuote(out / "se.txt");
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  struct Case {
    std::string login, password;
    int status;
    std::string reason;
  };
  const Case cases[] = {
      {"demo:x", "pw", 2, "the login cannot be used: it holds a ':' (HTTP Basic ends the login there)"},
      {"de\tmo", "pw", 2, "the login cannot be used: it holds a control character (code 9)"},
      {" ", "pw", 2, "the login cannot be used: it is blank"},
      {std::string(10000, 'a'), "pw", 2, "the login cannot be used: it is longer than 256 bytes"},
      {"api", "", 1, "empty password (give it on standard input); nothing was written"},
      {"api", std::string(1025, 'p'), 1, "the password is longer than 1024 bytes; nothing was written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.login.substr(0, 20));
    EXPECT_EQ(run("--port 8080 --user " + ShellQuote(c.login), c.password), c.status);
    EXPECT_NE(ReadFile(out / "se.txt").find("jsongate-setup: " + c.reason), std::string::npos) << ReadFile(out / "se.txt");
    EXPECT_FALSE(std::filesystem::exists(missing));
  }
  ASSERT_EQ(run("--port 8080 --user api", "pw"), 0) << ReadFile(out / "se.txt");
  struct stat st {};
  ASSERT_EQ(::stat((missing + "/INI").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    MakeDirs(out / "theirs");
    ASSERT_EQ(::chown((out / "theirs").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    setenv("KORU_ROOT", (out / "theirs/a/root").c_str(), 1);
    EXPECT_EQ(run("--port 8080", ""), 1);
    EXPECT_NE(ReadFile(out / "se.txt").find("would be made inside " + out / "theirs" +
                                             ", which belongs to the account nobody: run jsongate-setup as that account"),
              std::string::npos)
        << ReadFile(out / "se.txt");
    EXPECT_TRUE(std::filesystem::is_empty(out / "theirs"));
  }
  setenv("KORU_ROOT", root.path().c_str(), 1);
}

// jsongate-setup says what it wrote into which file, and that a running
// service takes it at its next start; a profile name that no stored profile
// has is written as asked but warned about (the user then gets the default
// profile's fields); an existing one is not.
TEST_F(Program_, SetupSaysWhatItWroteAndWarnsOfAMissingProfile) {
  const std::string setup = BinaryDir() + "/bin/jsongate-setup";
  auto run = [&](const std::string& args) {
    const std::string cmd = "printf 'pw\\n' | " + ShellQuote(setup) + " " + args + " >" + ShellQuote(out / "so.txt") +
                            " 2>" + ShellQuote(out / "se.txt");
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  ASSERT_EQ(run("--port 8123 --mode 6 --user api --profile Nosuch"), 0) << ReadFile(out / "se.txt");
  const std::string said = ReadFile(out / "so.txt");
  for (const std::string& line : {"jsongate-setup: " + (root / "INI/JsonGate.set") + "\n",
                                  std::string("  [Server] HTTPServerPort=8123\n"), std::string("  [Main] Mode=6\n"),
                                  std::string("  [APIUsers] Users: added the enabled user api with the field profile \"Nosuch\"\n"),
                                  "jsongate-setup: " + (root / "Firebird") + "/firebird.conf written",
                                  std::string("at its next start (systemctl restart JsonGate)")})
    EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
  EXPECT_NE(ReadFile(out / "se.txt").find("warning: no field profile is named \"Nosuch\""), std::string::npos)
      << ReadFile(out / "se.txt");
  TUsers users;
  SetModuleNameForSettings("JsonGate");
  users.LoadFromSettings(GetModuleSetFileName());
  SetModuleNameForSettings("");
  ASSERT_NE(users.FindByLogin("api"), nullptr);
  EXPECT_EQ(users.FindByLogin("api")->Profile, "Nosuch");
  // The built-in profile exists; the user is replaced, the engine settings kept.
  ASSERT_EQ(run("--user api --profile " + ShellQuote(Cp1251ToUtf8("По умолчанию"_cp))), 0);
  EXPECT_EQ(ReadFile(out / "se.txt"), "");
  EXPECT_NE(ReadFile(out / "so.txt").find("Users: replaced the enabled user api"), std::string::npos);
  EXPECT_NE(ReadFile(out / "so.txt").find("firebird.conf kept as it was"), std::string::npos);
}

// A wrong KORU_ROOT is refused by the service with its name, and nothing is
// made there (no root, no lock folder, no log); the setup program, which
// installs the root, makes it.
TEST_F(Program_, AMissingRootIsRefusedAndOnlyTheSetupMakesIt) {
  const std::string missing = out / "no/root";
  setenv("KORU_ROOT", missing.c_str(), 1);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--service"}, std::vector<std::string>{}}) {
    EXPECT_EQ(RunJsonGate(args, out / "o.txt"), 2);
    EXPECT_NE(ReadFile(out / "o.txt").find("jsongate: The install root " + missing + " does not exist (KORU_ROOT)"),
              std::string::npos)
        << ReadFile(out / "o.txt");
    EXPECT_FALSE(std::filesystem::exists(out / "no"));
  }
  // A wrong call is named as such, not the root: the arguments come first.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--bogus"},
                                               std::vector<std::string>{"--service", "--bogus"},
                                               std::vector<std::string>{"--install", "--bogus"}}) {
    SCOPED_TRACE(args.back() + " after " + args.front());
    EXPECT_EQ(RunJsonGate(args, out / "o.txt"), 2);
    EXPECT_EQ(ReadFile(out / "o.txt").rfind("jsongate: unknown argument: --bogus\nusage: jsongate", 0), 0u)
        << ReadFile(out / "o.txt");
    EXPECT_FALSE(std::filesystem::exists(out / "no"));
  }
  EXPECT_EQ(RunProgram({BinaryDir() + "/bin/jsongate-setup", "--port", "8080"}).exitCode, 0);
  EXPECT_NE(ReadFile(missing + "/INI/JsonGate.set").find("HTTPServerPort=8080"), std::string::npos);
  setenv("KORU_ROOT", root.path().c_str(), 1);
}

TEST_F(Program_, MissingCertificateStopsTheStart) {
  WriteSettings(FreeLoopbackPort(), "HTTPServerSSL=1\r\nCertFile=C:\\KORU\\INI\\none.p12\r\n");
  EXPECT_EQ(RunJsonGate({"--service"}, out / "o.txt"), 1);
  EXPECT_NE(Log().find("Не найден файл сертификата: "_cp), std::string::npos) << Log();
}

// The service's settings file or its certificate made a FIFO: the start
// ends at once (the program is killed after the wait if it hangs) and says
// which file it refused.
TEST_F(Program_, AFifoForItsSettingsOrCertificateIsRefusedByName) {
  struct TCase {
    const char* Name;
    std::string Fifo;
    std::string Says;
  } cases[] = {
      {"settings", root / "INI/JsonGate.set", ": это не обычный файл"_utf8},
      {"certificate", root / "INI/cert.p12", ": cannot open the file: it is not a regular file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteSettings(FreeLoopbackPort(), "HTTPServerSSL=1\r\nCertFile=C:\\KORU\\INI\\cert.p12\r\n");
    std::filesystem::remove(c.Fifo);
    ASSERT_EQ(::mkfifo(c.Fifo.c_str(), 0600), 0);
    EXPECT_EQ(RunJsonGate({"--service"}, out / "o.txt", 60000), 1) << ReadFile(out / "o.txt");
    const std::string said = ReadFile(out / "o.txt") + Cp1251ToUtf8(Log());
    EXPECT_NE(said.find(c.Fifo + c.Says), std::string::npos) << said;
    std::filesystem::remove(c.Fifo);
  }
}

// A stop signal (SIGTERM, SIGINT, SIGQUIT) while the service serves stops it
// in order (exit 0) within the 5 s docs/install.md gives, also
// while the station database it opens ahead at its start is on a server
// that takes the connection and never answers: the end of the program used
// to wait for that connection for minutes.
TEST_F(Program_, AStopSignalWhileItServesStopsItInOrder) {
  struct TCase {
    const char* Name;
    int Signal;
    bool SilentDatabase;
  } cases[] = {
      {"SIGTERM", SIGTERM, false},
      {"SIGINT", SIGINT, false},
      {"SIGQUIT", SIGQUIT, false},
      {"SIGTERM, station database never answers", SIGTERM, true},
      {"SIGINT, station database never answers", SIGINT, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int dbPort = 0;
    const int silentServer = ListeningSocket(dbPort);
    ASSERT_GE(silentServer, 0);
    ScopedBasekitSettings basekit(c.SilentDatabase ? dbPort : 0, "masterkey");
    const int port = FreeLoopbackPort();
    WriteSettings(port);
    std::filesystem::remove(root / "LogFiles/jsongate.log");
    const pid_t pid = Start({"--service"}, out / "o.txt");
    int held = -1;
    if (c.SilentDatabase) {
      pollfd p{silentServer, POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, 60000), 1) << ReadFile(out / "o.txt");
      held = ::accept(silentServer, nullptr, nullptr);
      EXPECT_GE(held, 0);
    }
    CurlResult ok;
    for (int i = 0; i < 200; ++i) {
      ok = Curl({"--max-time", "5", "-u", "demo:Dem0Secret", "http://127.0.0.1:" + std::to_string(port) + "/GetJson?JType=999"},
                out / "h.txt");
      if (ok.status != 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(ok.status, 422) << ok.body;
    ASSERT_EQ(::kill(pid, c.Signal), 0);
    const auto stopped = std::chrono::steady_clock::now();
    const int status = WaitStatus(pid);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << Ending(status);
    // The stop's own bound is 5 s; a second more for the process's end.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(6));
    const std::string log = Log();
    for (const std::string& line : {" ОСТАНОВКА СЛУЖБЫ "_cp, "HTTP сервер остановлен"_cp, std::string("ServiceDestroy")})
      EXPECT_NE(log.find(line), std::string::npos) << Cp1251ToUtf8(line);
    if (held >= 0) ::close(held);
    ::close(silentServer);
  }
}

// A stop signal at moments spread over the start, from before the settings
// are read to the first moments of serving: every run ends, by the signal
// while it still starts or with exit 0 once it serves, and never has to be
// killed. A run that ends with 0 logged its orderly stop.
TEST_F(Program_, AStopSignalDuringTheStartEndsIt) {
  const int port = FreeLoopbackPort();
  WriteSettings(port);
  int ended[2] = {0, 0};  // by the signal, in order
  for (const int sig : {SIGTERM, SIGINT}) {
    for (const int delayMs : {0, 2, 5, 10, 20, 40, 80, 160, 320}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + " after " + std::to_string(delayMs) + " ms");
      std::filesystem::remove(root / "LogFiles/jsongate.log");
      const pid_t pid = Start({"--service"}, out / "o.txt");
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      ASSERT_EQ(::kill(pid, sig), 0);
      const int status = WaitStatus(pid);
      ASSERT_NE(status, -1) << ReadFile(out / "o.txt");
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), sig);
        ++ended[0];
      } else {
        EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(out / "o.txt");
        EXPECT_NE(Log().find("ServiceDestroy"), std::string::npos);
        ++ended[1];
      }
    }
  }
  EXPECT_EQ(ended[0] + ended[1], 18);
}

// The configuration window ends on SIGTERM and SIGINT at once, by the
// signal, as it always has.
TEST_F(Program_, TheWindowFaceEndsOnTheStopSignals) {
  WriteSettings(FreeLoopbackPort());
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    std::filesystem::remove(root / "LogFiles/jsongate.log");
    const pid_t pid = Start({}, out / "o.txt");
    for (int i = 0; i < 500 && Log().find("Start as application...") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the window is being made
    ASSERT_EQ(::kill(pid, sig), 0);
    const int status = WaitStatus(pid);
    EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == sig) << Ending(status);
  }
  unsetenv("QT_QPA_PLATFORM");
}

}  // namespace
