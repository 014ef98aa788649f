// Two install roots at once, one of them an ordinary account's, with no
// FIREBIRD_LOCK set: each root's JSON service answers from its station
// database while sheetmill-run makes a report on the same database, and the
// embedded engines of each root keep their locks in that root's own folder
// (<root>/Locks/Firebird, the ordinary account's own), never in the other's
// or the machine's /tmp/firebird.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "jsongate/SysInfo.h"
#include "jsongate/Users.h"
#include "jsongate/http/HttpTestKit.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"
#include "support/TestEnv.h"

extern char** environ;

using namespace koru;
using namespace koru::test;
namespace fs = std::filesystem;

namespace {

// Named for this process: copies of this program running at once each make
// and remove their own.
const std::string kUser = "koru-lock-" + std::to_string(::getpid());
const std::string kGroup = "koru-lgrp-" + std::to_string(::getpid());

// Runs an account tool; tried again for a few seconds while it fails, as it
// does while another program holds the account files locked.
int AccountTool(const std::vector<std::string>& args) {
  int rc = -1;
  for (int i = 0; i < 50 && rc != 0; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rc = RunProgram(TProgramRun{args, "/dev/null", "/dev/null", {}});
  }
  return rc;
}

// One install root for an account: its station database, the utility
// library's settings, the engine's settings and the service's port and user.
struct TInstall {
  std::string Root;
  uid_t Uid = 0;
  gid_t Gid = 0;
  int Port = 0;
  pid_t Service = 0;
  std::vector<std::string> Extra;  // more of the programs' environment

  std::vector<std::string> Env() const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      // The engine's folders and the account's home are the root's own.
      if (v.rfind("FIREBIRD", 0) == 0 || v.rfind("KORU_", 0) == 0 || v.rfind("HOME=", 0) == 0) continue;
      env.push_back(v);
    }
    env.push_back("KORU_ROOT=" + Root);
    env.push_back("KORU_BASEKIT_SETTINGS=" + Root + "/INI/Basekit.set");
    env.push_back("KORU_JSONGATE_BIND=127.0.0.1");
    env.push_back("HOME=" + Root);
    env.insert(env.end(), Extra.begin(), Extra.end());
    return env;
  }

  // Starts a program as the root's account, its output to a file of the root.
  pid_t Start(const std::vector<std::string>& args, const std::string& out) const {
    const std::vector<std::string> env = Env();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    EndWithTest(parent);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::fchown(fd, Uid, Gid);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    if (Uid != ::geteuid() && (::setgroups(0, nullptr) != 0 || ::setresgid(Gid, Gid, Gid) != 0 ||
                               ::setresuid(Uid, Uid, Uid) != 0))
      ::_exit(126);
    if (::chdir(Root.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
};

int WaitFor(pid_t pid, int timeoutMs) {
  int status = 0;
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

class EngineLockFolder : public ::testing::Test {
 protected:
  void TearDown() override {
    for (TInstall* i : {&mine_, &theirs_})
      if (i->Service > 0) {
        ::kill(i->Service, SIGTERM);
        WaitFor(i->Service, 10000);
      }
    if (madeUser_) AccountTool({"/usr/sbin/userdel", kUser});
    if (madeGroup_) AccountTool({"/usr/sbin/groupdel", kGroup});
  }

  // The install's group with the ordinary account as its member, made when missing.
  bool InstallGroup(gid_t& gid) {
    if (!::getgrnam(kGroup.c_str())) {
      if (AccountTool({"/usr/sbin/groupadd", "--system", kGroup}) != 0)
        return false;
      madeGroup_ = true;
    }
    if (AccountTool({"/usr/sbin/usermod", "-a", "-G", kGroup, kUser}) != 0)
      return false;
    const struct group* gr = ::getgrnam(kGroup.c_str());
    if (!gr) return false;
    gid = gr->gr_gid;
    return true;
  }

  // The account of the ordinary user's install, made when missing.
  bool OrdinaryAccount(uid_t& uid, gid_t& gid) {
    if (!::getpwnam(kUser.c_str())) {
      if (AccountTool({"/usr/sbin/useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kUser}) != 0)
        return false;
      madeUser_ = true;
    }
    const struct passwd* pw = ::getpwnam(kUser.c_str());
    if (!pw) return false;
    uid = pw->pw_uid;
    gid = pw->pw_gid;
    return true;
  }

  void Prepare(TInstall& in, const std::string& root, uid_t uid, gid_t gid) {
    in.Root = root;
    in.Uid = uid;
    in.Gid = gid;
    in.Port = FreeLoopbackPort();
    for (const char* d : {"INI", "LogFiles", "DB", "Firebird"}) MakeDirs(root + "/" + d);
    ASSERT_EQ(RunProgram(TProgramRun{{BinaryDir() + "/bin/koru-mkdb", "station", root + "/DB/VELKMOVRA.FDB", "--no-forced-writes"},
                          root + "/mkdb.txt", root + "/mkdb.txt", {"KORU_ROOT="}}),
              0)
        << ReadFile(root + "/mkdb.txt");
    WriteFile(root + "/INI/Basekit.set", "[Firebird]\r\nUser=SYSDBA\r\nPassword=\r\nPort=0\r\nLogFile=" + root +
                                             "/LogFiles/Basekit.log\r\n");
    // The engine settings the installation writes: the service's and the
    // report library's.
    MakeDirs(root + "/Firebird/Reports");
    WriteFile(root + "/Firebird/firebird.conf", "ServerMode = SuperClassic\n");
    WriteFile(root + "/Firebird/Reports/firebird.conf", "ServerMode = SuperClassic\n");
    WriteFile(root + "/INI/JsonGate.set", "[Main]\r\nMode=1\r\n[Server]\r\nHTTPServerPort=" +
                                              std::to_string(in.Port) + "\r\n");
    SetKoruRoot(root);
    TUsers users;
    users.Items().push_back(EnabledUser("demo", "Dem0Secret"));
    SetModuleNameForSettings("JsonGate");
    users.SaveToSettings(GetModuleSetFileName());
    SetModuleNameForSettings("");
    SetKoruRoot("");
    WriteFile(root + "/HostValues.set", "[Values]\r\n5=s:C:\\KORU\\DB\\\r\n46=i:3\r\n116=b:1\r\n");
    // The database made by the fixture builder (this account, outside any
    // install root) is the root's account's.
    for (const auto& e : fs::recursive_directory_iterator(root)) ASSERT_EQ(::lchown(e.path().c_str(), uid, gid), 0);
    ASSERT_EQ(::chown(root.c_str(), uid, gid), 0);
  }

  TempDir base_;
  TInstall mine_, theirs_;
  bool madeUser_ = false;
  bool madeGroup_ = false;
};

TEST_F(EngineLockFolder, TwoInstallsEachKeepTheirEnginesLocksInTheirOwnRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "an ordinary account's install needs root to make the account";
  uid_t uid = 0;
  gid_t gid = 0;
  ASSERT_TRUE(OrdinaryAccount(uid, gid)) << "useradd failed";
  ASSERT_EQ(::chmod(base_.path().c_str(), 0755), 0);
  Prepare(mine_, base_ / "root-a", ::geteuid(), ::getegid());
  Prepare(theirs_, base_ / "root-b", uid, gid);

  for (TInstall* in : {&mine_, &theirs_}) in->Service = in->Start({BinaryDir() + "/bin/jsongate", "--service"}, in->Root + "/service.txt");
  // Both services answer a request on their station database; one report
  // of each root is made at the same time on the same database.
  for (TInstall* in : {&mine_, &theirs_}) {
    SCOPED_TRACE(in->Root);
    const std::string url = "http://127.0.0.1:" + std::to_string(in->Port) + "/GetJson?JType=4&Debug";
    CurlResult r;
    for (int i = 0; i < 300; ++i) {
      r = Curl({"--max-time", "20", "-u", "demo:Dem0Secret", url}, in->Root + "/curl.txt");
      if (r.status != 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(r.status, 200) << r.body << ReadFile(in->Root + "/service.txt");
    EXPECT_NE(r.body.find(R"("DBFile":"C:\\KORU\\DB\\VELKMOVRA.FDB")"), std::string::npos) << r.body;
  }
  std::vector<std::pair<TInstall*, pid_t>> reports;
  for (TInstall* in : {&mine_, &theirs_})
    // The custom function call draws a key from the station database.
    reports.emplace_back(in, in->Start({BinaryDir() + "/bin/sheetmill-run", in->Root + "/HostValues.set", "35",
                                        "[17, 2, [1, null]]",
                                        in->Root + "/out.txt", in->Root + "/out.html"},
                                       in->Root + "/report.txt"));
  for (auto& [in, pid] : reports) {
    EXPECT_EQ(WaitFor(pid, 120000), 0) << ReadFile(in->Root + "/report.txt");
    EXPECT_FALSE(ReadFile(in->Root + "/out.txt").empty());
  }
  for (TInstall* in : {&mine_, &theirs_}) {
    SCOPED_TRACE(in->Root);
    // The service holds its engine's lock files from its own root's folder.
    const std::string folder = in->Root + "/Locks/Firebird";
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, in->Uid);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    int locks = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
      ++locks;
      ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
      // (The engine run by root gives its lock files to its own account.)
      if (in->Uid != 0) { EXPECT_EQ(st.st_uid, in->Uid) << e.path(); }
    }
    EXPECT_GT(locks, 0);
    const std::string maps = ReadFile("/proc/" + std::to_string(in->Service) + "/maps");
    EXPECT_NE(maps.find(folder + "/"), std::string::npos) << "the service maps no lock file of " << folder;
    const TInstall* other = in == &mine_ ? &theirs_ : &mine_;
    EXPECT_EQ(maps.find(other->Root + "/"), std::string::npos);
    EXPECT_EQ(maps.find("/tmp/firebird/"), std::string::npos);
  }
  for (TInstall* in : {&mine_, &theirs_}) {
    ::kill(in->Service, SIGTERM);
    EXPECT_EQ(WaitFor(in->Service, 10000), 0) << ReadFile(in->Root + "/service.txt");
    in->Service = 0;
  }
}

// A file the engine must never reach: its bytes, owner and mode.
struct TVictim {
  std::string Path, Bytes;
  uid_t Uid = 0;
  mode_t Mode = 0;
};

TVictim MakeVictim(const std::string& path, uid_t uid, gid_t gid) {
  TVictim v{path, "private " + path + "\n", uid, 0600};
  WriteFile(path, v.Bytes);
  EXPECT_EQ(::chown(path.c_str(), uid, gid), 0);
  EXPECT_EQ(::chmod(path.c_str(), 0600), 0);
  return v;
}

void ExpectUntouched(const TVictim& v) {
  struct stat st {};
  ASSERT_EQ(::stat(v.Path.c_str(), &st), 0) << v.Path;
  EXPECT_EQ(ReadFile(v.Path), v.Bytes) << v.Path;
  EXPECT_EQ(st.st_uid, v.Uid) << v.Path;
  EXPECT_EQ(st.st_mode & 07777, v.Mode) << v.Path;
}

// Links another account put at the engine's own lock names, before the
// program starts, in the ways a root's lock folder was left to it: a root of
// root's whose Locks an older version left 1777, the same root with the
// folders closed again after the links were planted, and a group root
// (2770, KORU_GROUP) of older versions. The program run as root never opens
// them: a folder another account may write, and KORU_GROUP, refuse the run
// by name before the engine starts; in a closed folder they are removed and
// the report is made.
TEST_F(EngineLockFolder, PlantedLinksNeverReachTheFilesTheyName) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting another account's links needs root to make the account";
  uid_t uid = 0;
  gid_t gid = 0;
  ASSERT_TRUE(OrdinaryAccount(uid, gid)) << "useradd failed";
  gid_t group = 0;
  ASSERT_TRUE(InstallGroup(group)) << "groupadd failed";
  ASSERT_EQ(::chmod(base_.path().c_str(), 0755), 0);

  struct TCase {
    const char* Name;
    bool Group;        // KORU_GROUP names the install's group (folders 2770)
    mode_t Folders;    // the mode of Locks and Locks/Firebird
    int Exit;          // 0: the report is made; sheetmill-run's refusal is 2
    const char* Says;  // what a refusal says
  } cases[] = {
      {"open-root", false, 01777, 2, "/Locks is open to other accounts for writing (mode 1777)"},
      {"closed-again", false, 0700, 0, ""},
      {"group-root", true, 02770, 2, "is refused: a root belongs to one account"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TInstall in;
    Prepare(in, base_ / c.Name, 0, 0);
    ASSERT_FALSE(HasFatalFailure());
    if (c.Group) in.Extra.push_back(std::string("KORU_GROUP=") + kGroup);
    // The files the links name: root's own, closed to all.
    const std::string safe = base_ / (std::string(c.Name) + "-private");
    MakeDirs(safe);
    ASSERT_EQ(::chmod(safe.c_str(), 0700), 0);
    const std::vector<TVictim> victims = {MakeVictim(safe + "/one", 0, 0), MakeVictim(safe + "/two", 0, 0)};
    for (const char* d : {"/Locks", "/Locks/Firebird"}) {
      const std::string dir = in.Root + d;
      MakeDirs(dir);
      if (c.Group) {
        ASSERT_EQ(::chown(dir.c_str(), 0, group), 0);
      }
      ASSERT_EQ(::chmod(dir.c_str(), c.Folders), 0);
    }
    const std::string folder = in.Root + "/Locks/Firebird";
    // The planter: the ordinary account (this process, as root, lends the
    // links that account's name).
    const std::pair<const char*, const TVictim*> planted[] = {{"fb_init", &victims[0]}, {"fb12_trace", &victims[1]}};
    for (const auto& [name, v] : planted) {
      const std::string at = folder + "/" + name;
      ASSERT_EQ(::symlink(v->Path.c_str(), at.c_str()), 0);
      ASSERT_EQ(::lchown(at.c_str(), uid, c.Group ? group : gid), 0);
    }
    // A FIFO and a file of the other account at names the engine may use.
    ASSERT_EQ(::mkfifo((folder + "/fb_event_x").c_str(), 0666), 0);
    ASSERT_EQ(::chown((folder + "/fb_event_x").c_str(), uid, gid), 0);
    WriteFile(folder + "/fb12_monitor_x", "theirs");
    ASSERT_EQ(::chown((folder + "/fb12_monitor_x").c_str(), uid, gid), 0);
    const auto entriesBefore = std::distance(fs::directory_iterator(folder), fs::directory_iterator());

    const pid_t pid = in.Start({BinaryDir() + "/bin/sheetmill-run", in.Root + "/HostValues.set", "35",
                                "[17, 2, [1, null]]", in.Root + "/out.txt", in.Root + "/out.html"},
                               in.Root + "/report.txt");
    const int exit = WaitFor(pid, 120000);
    const std::string said = ReadFile(in.Root + "/report.txt");
    EXPECT_EQ(exit, c.Exit) << said;
    EXPECT_NE(said.find(c.Group ? "KORU_GROUP=" + kGroup + " " + c.Says : std::string(c.Says)), std::string::npos)
        << said;
    for (const TVictim& v : victims) ExpectUntouched(v);
    if (c.Exit == 0) {
      EXPECT_FALSE(ReadFile(in.Root + "/out.txt").empty());
      // Nothing of the other account's is left in the folder.
      struct stat st {};
      ASSERT_EQ(::stat(folder.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
      for (const auto& e : fs::directory_iterator(folder)) {
        ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << e.path();
        EXPECT_NE(st.st_uid, uid) << e.path();
      }
    } else {
      // Refused before anything was made: the folder as it was, no output,
      // no log, no registry.
      EXPECT_FALSE(fs::exists(in.Root + "/out.txt"));
      EXPECT_TRUE(fs::is_symlink(folder + "/fb_init"));
      EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), entriesBefore);
      EXPECT_FALSE(fs::exists(in.Root + "/Registry"));
      EXPECT_TRUE(fs::is_empty(in.Root + "/LogFiles"));
    }
  }
}

}  // namespace
