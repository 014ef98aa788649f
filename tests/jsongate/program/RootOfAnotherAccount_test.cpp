// Root's programs on a root that another account owns or may change: an
// ordinary account's root whose Locks/ that account removed, a root of root's
// left 0777 whose settings that account replaced, one whose LogFiles/ is that
// account's, and one inside that account's folder. Each program (the service,
// its install for User=root, the setup, sheetmill-run, the station server,
// the workplace, the fixture builder writing into the root) refuses the root
// by name before it makes or reads anything: the root is left as it was, no
// Locks/, Registry/ or LogFiles/ of root's appears in it, and the files the
// account's links name (root's own, 0600) keep their bytes, owner and mode.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "jsongate/http/HttpTestKit.h"
#include "support/TestEnv.h"

using namespace koru;
using namespace koru::test;
namespace fs = std::filesystem;

namespace {

int RunShell(const std::string& cmd) {
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Owner, mode and (for files) bytes of every entry under a folder, itself included.
std::map<std::string, std::string> TreeWithBytes(const std::string& root) {
  std::map<std::string, std::string> t;
  auto add = [&](const std::string& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    std::string v = std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) v += " " + ReadFile(p);
    if (S_ISLNK(st.st_mode)) v += " -> " + fs::read_symlink(p).string();
    t[p] = v;
  };
  add(root);
  for (const auto& e : fs::recursive_directory_iterator(root)) add(e.path().string());
  return t;
}

// Runs a program as this process (root) to its end, bounded: its exit
// status (128 + a signal), or -1 when it had to be killed.
int RunBounded(const std::vector<std::string>& args, const std::string& out, const std::vector<std::string>& env) {
  const pid_t pid = StartProgram(TProgramRun{args, out, out, env});
  if (pid <= 0) return -1;
  int status = 0;
  for (int waited = 0; waited < 30000; waited += 10) {
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

class RootOfAnotherAccount : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root (useradd, root's programs on another account's root)";
    account_ = "koru-acc" + std::to_string(::getpid());
    ASSERT_EQ(RunShell("/usr/sbin/useradd -M -s /usr/sbin/nologin " + account_), 0);
    made_ = true;
    const passwd* pw = ::getpwnam(account_.c_str());
    ASSERT_NE(pw, nullptr);
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
    ::chmod(dir_.path().c_str(), 0755);
    // Root's private files the account's links name.
    MakeDirs(dir_ / "private");
    ::chmod((dir_ / "private").c_str(), 0700);
    for (const char* name : {"one", "two"}) {
      WriteFile(dir_ / ("private/" + std::string(name)), std::string("root's own ") + name + "\n");
      ::chmod((dir_ / ("private/" + std::string(name))).c_str(), 0600);
    }
    victims_ = TreeWithBytes(dir_ / "private");
    MakeDirs(dir_ / "units");
    MakeDirs(dir_ / "out");
  }
  void TearDown() override {
    if (made_) RunShell("/usr/sbin/userdel " + account_ + " 2>/dev/null");
  }

  // A root with what a station's programs read, and the account's links at
  // the log names.
  void MakeRoot(const std::string& root) {
    for (const char* d : {"INI", "DB", "LogFiles"}) MakeDirs(root + "/" + d);
    ASSERT_EQ(RunBounded({BinaryDir() + "/bin/koru-mkdb", "station", root + "/DB/VELKMOVRA.FDB", "--bare",
                          "--no-forced-writes"},
                         dir_ / "out/mkdb.txt", {"KORU_ROOT="}),
              0)
        << ReadFile(dir_ / "out/mkdb.txt");
    WriteFile(root + "/INI/JsonGate.set", "[Main]\r\nMode=1\r\n[Server]\r\nHTTPServerPort=" +
                                              std::to_string(FreeLoopbackPort()) + "\r\n");
    WriteFile(root + "/HostValues.set", "[Values]\r\n5=s:C:\\KORU\\DB\\\r\n46=i:3\r\n116=b:1\r\n");
    WriteFile(root + "/INI/StationLink.set", "[Link]\r\nKey=0123456789abcdef0123456789abcdef\r\n");
    ::chmod((root + "/INI/StationLink.set").c_str(), 0600);
    for (const auto& [name, target] : {std::pair<const char*, const char*>{"jsongate.log", "one"}, {"Reports.log", "two"},
                                       {"Basekit.log", "one"}})
      ASSERT_EQ(::symlink((dir_ / ("private/" + std::string(target))).c_str(), (root + "/LogFiles/" + name).c_str()), 0);
  }
  void GiveToAccount(const std::string& path) {
    for (const auto& e : fs::recursive_directory_iterator(path)) ASSERT_EQ(::lchown(e.path().c_str(), uid_, gid_), 0);
    ASSERT_EQ(::chown(path.c_str(), uid_, gid_), 0);
  }

  TempDir dir_;
  std::string account_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool made_ = false;
  std::map<std::string, std::string> victims_;
};

TEST_F(RootOfAnotherAccount, RootsProgramsRefuseItBeforeMakingOrReadingAnything) {
  struct TRoot {
    const char* Name;
    std::function<std::string()> Make;  // the root's path
    std::string Says;                   // what every refusal names
  };
  const std::string base = dir_.path();
  TRoot roots[] = {
      {"the account's root, its Locks removed",
       [&] {
         const std::string r = base + "/acct";
         MakeRoot(r);
         GiveToAccount(r);
         ::chmod(r.c_str(), 0700);
         return r;
       },
       "The install root " + base + "/acct belongs to the account " + account_},
      {"root's root left 0777, its settings the account's",
       [&] {
         const std::string r = base + "/open";
         MakeRoot(r);
         ::chmod(r.c_str(), 0777);
         (void)!::chown((r + "/INI/JsonGate.set").c_str(), uid_, gid_);
         return r;
       },
       "The install root " + base + "/open is open to other accounts for writing (mode 0777)"},
      {"root's root, LogFiles the account's",
       [&] {
         const std::string r = base + "/logs";
         MakeRoot(r);
         ::chmod(r.c_str(), 0700);
         GiveToAccount(r + "/LogFiles");
         return r;
       },
       "The install root's folder " + base + "/logs/LogFiles belongs to the account " + account_},
      {"root's root inside the account's folder",
       [&] {
         MakeDirs(base + "/theirs");
         const std::string r = base + "/theirs/koru";
         MakeRoot(r);
         ::chmod(r.c_str(), 0700);
         (void)!::chown((base + "/theirs").c_str(), uid_, gid_);
         return r;
       },
       "lies inside " + base + "/theirs, which belongs to the account " + account_},
  };
  for (TRoot& root : roots) {
    SCOPED_TRACE(root.Name);
    const std::string r = root.Make();
    ASSERT_FALSE(HasFatalFailure());
    const auto before = TreeWithBytes(r);
    const std::vector<std::string> env = {"KORU_ROOT=" + r, "FIREBIRD_LOCK=", "KORU_BASEKIT_SETTINGS=",
                                          "KORU_SYSTEMD_UNIT_DIR=" + dir_ / "units", "KORU_JSONGATE_USER=root",
                                          "QT_QPA_PLATFORM=offscreen", "KORU_JSONGATE_BIND=127.0.0.1"};
    const std::string bin = BinaryDir() + "/bin/";
    const std::vector<std::vector<std::string>> programs = {
        {bin + "jsongate", "--service"},
        {bin + "jsongate", "--install"},
        {bin + "jsongate-setup", "--port", "9999"},
        {bin + "sheetmill-run", r + "/HostValues.set", "35", "[14]", dir_ / "out/r.txt", dir_ / "out/r.html"},
        {bin + "station-server", "--root", r, "--port", "0", "--host-values", r + "/HostValues.set"},
        {bin + "koru-workplace"},
        {bin + "koru-mkdb", "station", r + "/DB/NEW.FDB", "--bare"},
    };
    for (const std::vector<std::string>& program : programs) {
      SCOPED_TRACE(program[0] + (program.size() > 1 ? " " + program[1] : std::string()));
      const int rc = RunBounded(program, dir_ / "out/said.txt", env);
      const std::string said = ReadFile(dir_ / "out/said.txt");
      EXPECT_NE(rc, -1) << "did not end: " << said;
      EXPECT_NE(rc, 0) << said;
      EXPECT_NE(said.find(root.Says), std::string::npos) << said;
      EXPECT_EQ(TreeWithBytes(r), before);
      EXPECT_EQ(TreeWithBytes(dir_ / "private"), victims_);
      EXPECT_FALSE(fs::exists(dir_ / "units/JsonGate.service"));
      EXPECT_FALSE(fs::exists(dir_ / "out/r.txt"));
    }
  }
}

// docs/install.md's "Several accounts", followed by a second account: the
// owner sets the root up and runs its service; the second account asks the
// service over HTTP with an API user of its own, and its programs, like
// root's, refuse the owner's root; the owner's service keeps its own log.
TEST_F(RootOfAnotherAccount, ASecondAccountUsesTheRootThroughItsService) {
  const std::string owner = "koru-own" + std::to_string(::getpid());
  ASSERT_EQ(RunShell("/usr/sbin/useradd -M -s /usr/sbin/nologin " + owner), 0);
  struct TGone {
    std::string Name;
    ~TGone() { RunShell("/usr/sbin/userdel " + Name + " 2>/dev/null"); }
  } gone{owner};
  const passwd* pw = ::getpwnam(owner.c_str());
  ASSERT_NE(pw, nullptr);
  const uid_t ownerUid = pw->pw_uid;
  const gid_t ownerGid = pw->pw_gid;
  const std::string root = dir_ / "station";
  MakeDirs(root);
  ASSERT_EQ(::chown(root.c_str(), ownerUid, ownerGid), 0);
  ASSERT_EQ(::chmod(root.c_str(), 0700), 0);
  const int port = FreeLoopbackPort();
  const std::string setup = ShellQuote(BinaryDir() + "/bin/jsongate-setup");
  const std::string as = "/usr/sbin/runuser -u " + owner + " -- env KORU_ROOT=" + ShellQuote(root) + " ";
  ASSERT_EQ(RunShell("printf 'Secret1\\n' | " + as + setup + " --mode 1 --port " + std::to_string(port) +
                     " --user api >" + ShellQuote(dir_ / "out/s.txt") + " 2>&1"),
            0)
      << ReadFile(dir_ / "out/s.txt");
  ASSERT_EQ(RunShell("printf 'Secret2\\n' | " + as + setup + " --user api2 >" + ShellQuote(dir_ / "out/s.txt") + " 2>&1"), 0)
      << ReadFile(dir_ / "out/s.txt");
  const pid_t service = StartProgram(TProgramRun{
      {"/usr/bin/setpriv", "--reuid=" + std::to_string(ownerUid), "--regid=" + std::to_string(ownerGid), "--clear-groups",
       "--", BinaryDir() + "/bin/jsongate", "--service"},
      dir_ / "out/svc.txt",
      dir_ / "out/svc.txt",
      {"KORU_ROOT=" + root, "HOME=" + root, "KORU_JSONGATE_BIND=127.0.0.1", "FIREBIRD_LOCK=", "FIREBIRD=",
       "KORU_BASEKIT_SETTINGS="}});
  ASSERT_GT(service, 0);
  // Kills the service if the test leaves early; only ever this one process.
  struct TStop {
    pid_t Pid;
    ~TStop() {
      if (Pid <= 0) return;
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, nullptr, 0);
    }
  } stop{service};
  // The second account asks the service with its own API user.
  const std::string curl = "/usr/sbin/runuser -u " + account_ + " -- curl -s --max-time 10 -o /dev/null -w '%{http_code}' ";
  const std::string url = "'http://127.0.0.1:" + std::to_string(port) + "/GetJson?JType=999'";
  std::string code;
  for (int i = 0; i < 200; ++i) {
    RunShell(curl + "-u api2:Secret2 " + url + " >" + ShellQuote(dir_ / "out/code.txt") + " 2>/dev/null");
    code = ReadFile(dir_ / "out/code.txt");
    if (code != "000") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(code, "422") << ReadFile(dir_ / "out/svc.txt");  // heard and answered: an unknown request type
  RunShell(curl + "-u api2:wrong " + url + " >" + ShellQuote(dir_ / "out/code.txt") + " 2>/dev/null");
  EXPECT_EQ(ReadFile(dir_ / "out/code.txt"), "401");
  // Its programs on the owner's root are refused, as root's are.
  const std::string log = root + "/LogFiles/jsongate.log";
  struct stat before {};
  ASSERT_EQ(::stat(log.c_str(), &before), 0);
  for (const std::string& who : {std::string("/usr/sbin/runuser -u ") + account_ + " -- ", std::string()}) {
    SCOPED_TRACE(who.empty() ? "root" : account_);
    const int rc = RunShell(who + "env KORU_ROOT=" + ShellQuote(root) + " " +
                            ShellQuote(BinaryDir() + "/bin/sheetmill-run") + " /dev/null 35 '[14]' /tmp/never.txt " +
                            "/tmp/never.html >" + ShellQuote(dir_ / "out/run.txt") + " 2>&1");
    EXPECT_EQ(rc, 2);
    EXPECT_NE(ReadFile(dir_ / "out/run.txt").find("The install root " + root + " belongs to the account " + owner),
              std::string::npos)
        << ReadFile(dir_ / "out/run.txt");
  }
  EXPECT_FALSE(fs::exists("/tmp/never.txt"));
  // The owner's service still has its log, its own and closed, and writes it.
  RunShell(curl + "-u api:Secret1 " + url + " >/dev/null 2>&1");
  struct stat after {};
  ASSERT_EQ(::stat(log.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, ownerUid);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_GT(after.st_size, before.st_size);
  ::kill(service, SIGTERM);
  int status = -1;
  bool ended = false;
  for (int waited = 0; waited < 10000 && !ended; waited += 10) {
    ended = ::waitpid(service, &status, WNOHANG) == service;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended) stop.Pid = 0;  // reaped: nothing left to kill
  EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(dir_ / "out/svc.txt");
}

}  // namespace
