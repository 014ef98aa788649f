// The service installed by root for a root an ordinary account owns (an
// account made with useradd, the root on a path with blanks and Cyrillic
// letters): the unit is written and removed with nothing made in the root,
// the service started from the unit as systemd would start it runs as that
// account and answers; accounts that cannot use the root are refused with
// the reason and no unit.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "jsongate/http/HttpTestKit.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;
using namespace koru::test;
namespace fs = std::filesystem;

namespace {

std::string Bin(const std::string& name) { return BinaryDir() + "/bin/" + name; }

int Shell(const std::string& cmd) {
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// What systemd makes of a unit's lines: ExecStart's words, the Environment
// assignments and User, each unquoted and with "%%" and (in the command)
// "$$" read back as one character.
struct TUnit {
  std::vector<std::string> Exec;
  std::vector<std::string> Env;
  std::string User;
};

std::vector<std::string> SystemdWords(const std::string& line, bool command) {
  std::vector<std::string> words;
  std::string w;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == '\\' && quoted && i + 1 < line.size()) {
      w += line[++i];
    } else if (c == ' ' && !quoted) {
      if (any || !w.empty()) words.push_back(w);
      w.clear();
      any = false;
    } else if ((c == '%' || (command && c == '$')) && i + 1 < line.size() && line[i + 1] == c) {
      w += c;
      ++i;
    } else if (c == '%' || (command && c == '$')) {
      ADD_FAILURE() << "an unescaped " << c << " in: " << line;
      w += c;
    } else {
      w += c;
    }
  }
  if (any || !w.empty()) words.push_back(w);
  return words;
}

TUnit ReadUnit(const std::string& file) {
  TUnit u;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("ExecStart=", 0) == 0) u.Exec = SystemdWords(line.substr(10), true);
    else if (line.rfind("Environment=", 0) == 0)
      for (const std::string& e : SystemdWords(line.substr(12), false)) u.Env.push_back(e);
    else if (line.rfind("User=", 0) == 0) u.User = SystemdWords(line.substr(5), false).at(0);
  }
  return u;
}

// Owner and mode of every entry under a folder, itself included.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> t;
  auto add = [&](const std::string& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    t[p] = std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + std::to_string(st.st_mode);
  };
  add(root);
  for (const auto& e : fs::recursive_directory_iterator(root)) add(e.path().string());
  return t;
}

class ServiceInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root (useradd, a unit for another account)";
    const std::string tag = std::to_string(::getpid());
    owner_ = "koru-own" + tag;
    other_ = "koru-oth" + tag;
    homeless_ = "koru-nhm" + tag;
    ASSERT_EQ(Shell("/usr/sbin/useradd -m -s /bin/sh " + owner_), 0);
    made_.push_back(owner_);
    ASSERT_EQ(Shell("/usr/sbin/useradd -m -s /bin/sh " + other_), 0);
    made_.push_back(other_);
    // An ordinary account whose home was never made.
    ASSERT_EQ(Shell("/usr/sbin/useradd -M -s /bin/sh " + homeless_), 0);
    made_.push_back(homeless_);
    // Every account may pass the folder above the roots.
    parent_ = "/tmp/koru install " + Cp1251ToUtf8("Корень "_cp) + tag;
    fs::remove_all(parent_);
    ASSERT_TRUE(fs::create_directory(parent_));
    ::chmod(parent_.c_str(), 0755);
    root_ = parent_ + "/" + Cp1251ToUtf8("АЗС №1 root"_cp);
    MakeDirs(out / "units");
    MakeDirs(out / "state");
    MakeDirs(out / "bin");
    fs::create_symlink(SourceDir() + "/tests/jsongate/service/fake-systemctl", out / "bin/systemctl");
    oldPath_ = std::getenv("PATH");
    const char* r = std::getenv("KORU_ROOT");
    oldRoot_ = r ? r : "";
    setenv("PATH", (out / "bin" + ":" + oldPath_).c_str(), 1);
    setenv("KORU_SYSTEMD_UNIT_DIR", (out / "units").c_str(), 1);
    setenv("FAKE_SYSTEMD_STATE", (out / "state").c_str(), 1);
    setenv("KORU_SYSTEMD", "1", 1);
    setenv("KORU_ROOT", root_.c_str(), 1);
    setenv("KORU_JSONGATE_BIND", "127.0.0.1", 1);
    unsetenv("KORU_JSONGATE_USER");
  }
  void TearDown() override {
    if (service_ > 0) {
      ::kill(service_, SIGKILL);
      WaitProgram(service_);
    }
    if (!oldPath_.empty()) setenv("PATH", oldPath_.c_str(), 1);
    for (const char* v : {"KORU_SYSTEMD_UNIT_DIR", "FAKE_SYSTEMD_STATE", "KORU_SYSTEMD", "KORU_JSONGATE_BIND",
                          "KORU_JSONGATE_USER"})
      unsetenv(v);
    if (!oldRoot_.empty()) setenv("KORU_ROOT", oldRoot_.c_str(), 1);
    if (!parent_.empty()) fs::remove_all(parent_);
    for (const std::string& u : made_) Shell("/usr/sbin/userdel -r " + u + " 2>/dev/null");
  }

  // jsongate as root with the environment of the test; its output in a file.
  int JsonGate(const std::string& arg, std::string& said) {
    const int rc = RunProgram(TProgramRun{{Bin("jsongate"), arg}, out / "j.txt", out / "j.txt", {}});
    said = ReadFile(out / "j.txt");
    return rc;
  }
  // The root made and set up by its owner, as docs/install.md says.
  void SetUpOwnersRoot(int port) {
    ASSERT_TRUE(fs::create_directory(root_));
    const passwd* pw = ::getpwnam(owner_.c_str());
    ASSERT_NE(pw, nullptr);
    ASSERT_EQ(::chown(root_.c_str(), pw->pw_uid, pw->pw_gid), 0);
    ASSERT_EQ(Shell("printf 'Secret1\\n' | /usr/sbin/runuser -u " + owner_ + " -- " + ShellQuote(Bin("jsongate-setup")) +
                    " --mode 1 --port " + std::to_string(port) + " --user api >" + ShellQuote(out / "s.txt") + " 2>&1"),
              0)
        << ReadFile(out / "s.txt");
  }

  TempDir out;
  std::string owner_, other_, homeless_, parent_, root_, oldPath_, oldRoot_;
  std::vector<std::string> made_;
  pid_t service_ = 0;
};

TEST_F(ServiceInstall, RootInstallsTheUnitForTheOwnersRootAndTheServiceRunsAsTheOwner) {
  const int port = FreeLoopbackPort();
  SetUpOwnersRoot(port);
  const auto before = Tree(root_);
  std::string said;
  ASSERT_EQ(JsonGate("--install", said), 0) << said;
  EXPECT_NE(said.find("run as " + owner_), std::string::npos) << said;
  // Nothing made or changed in the root: no log, no lock folder of root's.
  EXPECT_EQ(Tree(root_), before);
  const TUnit unit = ReadUnit(out / "units/JsonGate.service");
  EXPECT_EQ(unit.User, owner_);
  ASSERT_EQ(unit.Exec.size(), 2u);
  EXPECT_EQ(unit.Exec[0], fs::canonical(Bin("jsongate")).string());
  EXPECT_EQ(unit.Exec[1], "--service");
  EXPECT_NE(std::find(unit.Env.begin(), unit.Env.end(), "KORU_ROOT=" + root_), unit.Env.end());

  // Started as systemd starts it: as User=, with its home and the unit's
  // environment.
  const passwd* pw = ::getpwnam(unit.User.c_str());
  ASSERT_NE(pw, nullptr);
  std::vector<std::string> env = unit.Env;
  env.push_back(std::string("HOME=") + pw->pw_dir);
  env.push_back("USER=" + unit.User);
  // Nothing of this test's own engine settings: systemd gives none.
  env.push_back("FIREBIRD_LOCK=");
  env.push_back("FIREBIRD=");
  std::vector<std::string> args = {"/usr/bin/setpriv", "--reuid=" + unit.User, "--regid=" + std::to_string(pw->pw_gid),
                                   "--init-groups", "--"};
  args.insert(args.end(), unit.Exec.begin(), unit.Exec.end());
  service_ = StartProgram(TProgramRun{args, out / "svc.txt", out / "svc.txt", env});
  ASSERT_GT(service_, 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  CurlResult r;
  for (int i = 0; i < 200; ++i) {
    r = Curl({"-u", "api:Secret1", base + "/GetJson?JType=999"}, out / "h.txt");
    if (r.status != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(r.status, 422) << r.body << ReadFile(out / "svc.txt");
  std::string status = ReadFile("/proc/" + std::to_string(service_) + "/status");
  EXPECT_NE(status.find("\nUid:\t" + std::to_string(pw->pw_uid) + "\t"), std::string::npos) << status;
  struct stat log {};
  ASSERT_EQ(::stat((root_ + "/LogFiles/jsongate.log").c_str(), &log), 0);
  EXPECT_EQ(log.st_uid, pw->pw_uid);

  // While it runs: install again says so, uninstall stops it first; both
  // leave the root as the service made it.
  WriteFile(out / "state/JsonGate.service.active", "active\n");
  const auto running = Tree(root_);
  ASSERT_EQ(JsonGate("--install", said), 0) << said;
  EXPECT_NE(said.find("the service is running"), std::string::npos) << said;
  ASSERT_EQ(JsonGate("--uninstall", said), 0) << said;
  EXPECT_NE(said.find("it was running and was stopped first"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(out / "units/JsonGate.service"));
  EXPECT_NE(ReadFile(out / "state/calls").find("stop --no-block JsonGate.service"), std::string::npos);
  EXPECT_EQ(Tree(root_), running);
  ::kill(service_, SIGTERM);
  EXPECT_EQ(WaitProgram(service_), 0) << ReadFile(out / "svc.txt");
  service_ = 0;
}

// An account that cannot use the root is refused with the reason; no unit
// is written and nothing is made in the root.
TEST_F(ServiceInstall, AccountsThatCannotUseTheRootAreRefused) {
  SetUpOwnersRoot(FreeLoopbackPort());
  ::chmod(root_.c_str(), 0700);
  const passwd* homeless = ::getpwnam(homeless_.c_str());
  ASSERT_NE(homeless, nullptr);
  // A second root, owned by the account without a home.
  const std::string homelessRoot = parent_ + "/" + Cp1251ToUtf8("без дома"_cp);
  ASSERT_TRUE(fs::create_directory(homelessRoot));
  ASSERT_EQ(::chown(homelessRoot.c_str(), homeless->pw_uid, homeless->pw_gid), 0);
  struct Case {
    std::string root, user;  // KORU_ROOT, KORU_JSONGATE_USER ('' unset)
    std::string reason;
  };
  const Case cases[] = {
      {root_, "daemon", "The account daemon is a system account (uid 1) that does not own the install root " + root_},
      {root_, other_, "The account " + other_ + " cannot run the service: The install root " + root_ +
                          " belongs to the account " + owner_},
      {root_, "koru-no-such-account", "Unknown account in KORU_JSONGATE_USER: koru-no-such-account"},
      {homelessRoot, "", "The account " + homeless_ + " has no home folder (/home/" + homeless_ + " does not exist)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user.empty() ? "(owner)" : c.user);
    setenv("KORU_ROOT", c.root.c_str(), 1);
    if (c.user.empty()) unsetenv("KORU_JSONGATE_USER");
    else setenv("KORU_JSONGATE_USER", c.user.c_str(), 1);
    const auto before = Tree(c.root);
    std::string said;
    EXPECT_EQ(JsonGate("--install", said), 1) << said;
    EXPECT_NE(said.find("JsonGate: " + c.reason), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(out / "units/JsonGate.service"));
    EXPECT_EQ(Tree(c.root), before);
  }
  // A program the account could not start (a folder above it closed to it,
  // or the program not its to run): the unit would never start.
  setenv("KORU_ROOT", root_.c_str(), 1);
  unsetenv("KORU_JSONGATE_USER");
  const std::string closed = parent_ + "/closed";
  ASSERT_TRUE(fs::create_directory(closed));
  const std::string program = closed + "/jsongate";
  fs::copy_file(Bin("jsongate"), program);
  const struct {
    unsigned folderMode, programMode;
    std::string reason;
  } programs[] = {
      {0700, 0755, "cannot run the program " + program + ": " + closed + " is closed to it (owner root, mode 0700)"},
      {0755, 0700, "cannot run the program " + program + " (owner root, mode 0700)"},
  };
  for (const auto& c : programs) {
    SCOPED_TRACE(c.reason);
    ASSERT_EQ(::chmod(closed.c_str(), c.folderMode), 0);
    ASSERT_EQ(::chmod(program.c_str(), c.programMode), 0);
    const auto before = Tree(root_);
    ASSERT_EQ(RunProgram(TProgramRun{{program, "--install"}, out / "j.txt", out / "j.txt", {}}), 1)
        << ReadFile(out / "j.txt");
    EXPECT_NE(ReadFile(out / "j.txt").find("JsonGate: The account " + owner_ + " " + c.reason), std::string::npos)
        << ReadFile(out / "j.txt");
    EXPECT_FALSE(fs::exists(out / "units/JsonGate.service"));
    EXPECT_EQ(Tree(root_), before);
  }
}

// The unit's account must own the whole root, which no other account may
// write: root's own service (KORU_JSONGATE_USER=root) too, for every kind of
// root another account could reach, as must any other account; a group root
// (KORU_GROUP) is refused by name, and so is a root path a unit cannot carry
// as systemd reads it (relative, or not UTF-8). No unit is written and the
// root is left as it was; the sound root of root's gets its unit.
TEST_F(ServiceInstall, AUnitIsWrittenOnlyForARootItsAccountAloneMayChange) {
  SetUpOwnersRoot(FreeLoopbackPort());
  // A root of root's, set up by root.
  const std::string rootsRoot = parent_ + "/" + Cp1251ToUtf8("корень root"_cp);
  ASSERT_EQ(Shell("printf 'Secret1\\n' | env KORU_ROOT=" + ShellQuote(rootsRoot) + " " + ShellQuote(Bin("jsongate-setup")) +
                  " --mode 1 --user api >" + ShellQuote(out / "s.txt") + " 2>&1"),
            0)
      << ReadFile(out / "s.txt");
  const passwd* oth = ::getpwnam(other_.c_str());
  ASSERT_NE(oth, nullptr);
  // A root whose name is not UTF-8, and the way to the root of root's from
  // the test's folder.
  const std::string latin1 = parent_ + "/r\xE9seau";
  ASSERT_TRUE(fs::create_directory(latin1));
  const std::string relative = fs::relative(rootsRoot, fs::current_path()).string();
  struct TCase {
    const char* Name;
    std::string Root, User, Group;                  // KORU_ROOT, KORU_JSONGATE_USER, KORU_GROUP ('' unset)
    std::function<void()> Make, Undo;               // what makes the root unsound, and back
    std::string Says;                               // '' : installed
  } cases[] = {
      {"owner removed Locks", root_, "root", "", [&] { fs::remove_all(root_ + "/Locks"); }, [] {},
       "The account root cannot run the service: The install root " + root_ + " belongs to the account " + owner_},
      {"root's root left 0777", rootsRoot, "root", "", [&] { ::chmod(rootsRoot.c_str(), 0777); },
       [&] { ::chmod(rootsRoot.c_str(), 0700); }, "The install root " + rootsRoot + " is open to other accounts for writing (mode 0777)"},
      {"INI another account's", rootsRoot, "root", "",
       [&] { (void)!::chown((rootsRoot + "/INI").c_str(), oth->pw_uid, oth->pw_gid); },
       [&] { (void)!::chown((rootsRoot + "/INI").c_str(), 0, 0); },
       "The install root's folder " + rootsRoot + "/INI belongs to the account " + other_},
      {"LogFiles open to the group", rootsRoot, "root", "",
       [&] { MakeDirs(rootsRoot + "/LogFiles"); ::chmod((rootsRoot + "/LogFiles").c_str(), 0770); },
       [&] { ::chmod((rootsRoot + "/LogFiles").c_str(), 0700); },
       "The install root's folder " + rootsRoot + "/LogFiles is open to other accounts for writing (mode 0770)"},
      {"above open to all", rootsRoot, "root", "", [&] { ::chmod(parent_.c_str(), 0777); },
       [&] { ::chmod(parent_.c_str(), 0755); }, "lies inside " + parent_ + ", which other accounts may write (mode 0777)"},
      {"group root", root_, "", "users", [] {}, [] {}, "KORU_GROUP=users is refused: a root belongs to one account"},
      {"relative", relative, "root", "", [] {}, [] {}, "KORU_ROOT=" + relative + " is not an absolute path"},
      {"not UTF-8", latin1, "root", "", [] {}, [] {}, "KORU_ROOT is not UTF-8 text"},
      {"root's sound root", rootsRoot, "root", "", [] {}, [] {}, ""},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Make();
    setenv("KORU_ROOT", c.Root.c_str(), 1);
    if (c.User.empty()) unsetenv("KORU_JSONGATE_USER");
    else setenv("KORU_JSONGATE_USER", c.User.c_str(), 1);
    if (c.Group.empty()) unsetenv("KORU_GROUP");
    else setenv("KORU_GROUP", c.Group.c_str(), 1);
    const auto before = Tree(fs::absolute(c.Root));
    std::string said;
    const int rc = JsonGate("--install", said);
    unsetenv("KORU_GROUP");
    // (The install on root's own root logs there.)
    if (!c.Says.empty()) {
      EXPECT_EQ(Tree(fs::absolute(c.Root)), before);
    }
    if (c.Says.empty()) {
      EXPECT_EQ(rc, 0) << said;
      EXPECT_EQ(ReadUnit(out / "units/JsonGate.service").User, "root");
      EXPECT_EQ(ReadFile(out / "units/JsonGate.service").find("KORU_GROUP"), std::string::npos);
    } else {
      EXPECT_EQ(rc, 1) << said;
      EXPECT_NE(said.find(c.Says), std::string::npos) << said;
      EXPECT_FALSE(fs::exists(out / "units/JsonGate.service"));
    }
    c.Undo();
  }
}

}  // namespace
