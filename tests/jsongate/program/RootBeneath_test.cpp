// Root's programs on a root whose files, deep down, another account owns or
// changes: the engine's modules and settings, a database, a key, every
// settings file, the root's own name and the root after the start. Every
// file is opened from the held root part by part and judged as it is opened,
// so each program refuses, naming the file; the files the account's links
// name keep their bytes, owner and mode; a refused run writes no output; no
// program hangs. The take-over by chown-ing what each refusal names is
// followed to its end.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "jsongate/http/HttpTestKit.h"
#include "support/TestEnv.h"

using namespace koru;
using namespace koru::test;
namespace fs = std::filesystem;

namespace {

int ShellRun(const std::string& cmd) {
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Owner, mode and (for files) bytes of every entry under a folder, itself
// included; the entries below a skipped folder name are left out.
std::map<std::string, std::string> BeneathTree(const std::string& root, const std::set<std::string>& skip = {}) {
  std::map<std::string, std::string> t;
  auto add = [&](const std::string& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    std::string v = std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + std::to_string(st.st_mode);
    // A database's pages are the engine's to change; its owner and mode are kept.
    if (S_ISREG(st.st_mode) && fs::path(p).extension() != ".FDB") v += " " + ReadFile(p);
    if (S_ISLNK(st.st_mode)) v += " -> " + fs::read_symlink(p).string();
    t[p] = v;
  };
  add(root);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    const std::string top = rel.substr(0, rel.find('/'));
    if (skip.count(top)) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    add(it->path().string());
  }
  return t;
}

// Runs a program to its end, bounded: its exit status (128 + a signal), or
// -1 when it had to be killed.
int RunFor(const std::vector<std::string>& args, const std::string& out, const std::vector<std::string>& env) {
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

// The first path below root that a text names ("<root>/INI/cnf.set: it
// ..."), or the part below the root a report's message names as such where
// the program keeps the root's path out of it ("FORMS: it ...").
std::string NamedBelow(const std::string& said, const std::string& root) {
  const std::size_t at = said.find(root + "/");
  if (at == std::string::npos) {
    for (const char* why : {": it ", ": others "}) {
      const std::size_t end = said.find(why);
      if (end == std::string::npos) continue;
      std::size_t begin = end;
      while (begin > 0 && said[begin - 1] != ' ' && said[begin - 1] != '"') --begin;
      const std::string rel = said.substr(begin, end - begin);
      if (!rel.empty() && rel[0] != '/' && fs::exists(fs::symlink_status(root + "/" + rel))) return root + "/" + rel;
    }
    // Named by its last part alone: the account's entry of that name.
    std::vector<std::string> names;
    for (const char* why : {": it ", ": others "})
      for (std::size_t end = said.find(why); end != std::string::npos; end = said.find(why, end + 1)) {
        std::size_t begin = end;
        while (begin > 0 && said[begin - 1] != ' ' && said[begin - 1] != '"' && said[begin - 1] != '/') --begin;
        if (begin < end) names.push_back(said.substr(begin, end - begin));
      }
    // "Cannot open file "PrxEx.FRM". it belongs ...": the quoted name.
    for (std::size_t close = said.find("\". it "); close != std::string::npos; close = said.find("\". it ", close + 1)) {
      const std::size_t open = said.rfind('"', close - 1);
      if (open == std::string::npos) continue;
      const std::string quoted = said.substr(open + 1, close - open - 1);
      names.push_back(quoted.substr(quoted.find_last_of("\\/") == std::string::npos ? 0 : quoted.find_last_of("\\/") + 1));
    }
    for (const std::string& name : names)
      for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0 || st.st_uid == 0) continue;
        const std::string n = e.path().filename().string();
        if (n.size() == name.size() && ::strncasecmp(n.c_str(), name.c_str(), n.size()) == 0) return e.path().string();
      }
    return {};
  }
  std::size_t end = at;
  while (end < said.size() && said[end] != ':' && said[end] != ',' && said[end] != ' ' && said[end] != '\n' &&
         said[end] != '"' && said[end] != ')')
    ++end;
  return said.substr(at, end - at);
}

class RootBeneath : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root (useradd, root's programs on a root another account reaches into)";
    account_ = "koru-bnt" + std::to_string(::getpid());
    ASSERT_EQ(ShellRun("/usr/sbin/useradd -M -s /usr/sbin/nologin " + account_), 0);
    made_ = true;
    const passwd* pw = ::getpwnam(account_.c_str());
    ASSERT_NE(pw, nullptr);
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
    ::chmod(dir_.path().c_str(), 0755);
    MakeDirs(dir_ / "private");
    ::chmod((dir_ / "private").c_str(), 0700);
    for (const char* name : {"one", "two"}) {
      WriteFile(dir_ / ("private/" + std::string(name)), std::string("root's own ") + name + "\n");
      ::chmod((dir_ / ("private/" + std::string(name))).c_str(), 0600);
    }
    victims_ = BeneathTree(dir_ / "private");
    MakeDirs(dir_ / "out");
  }
  void TearDown() override {
    if (made_) ShellRun("/usr/sbin/userdel " + account_ + " 2>/dev/null");
  }

  std::vector<std::string> Env(const std::string& root) const {
    return {"KORU_ROOT=" + root, "FIREBIRD_LOCK=", "FIREBIRD=", "KORU_BASEKIT_SETTINGS=", "QT_QPA_PLATFORM=offscreen",
            "KORU_JSONGATE_BIND=127.0.0.1"};
  }
  std::vector<std::string> SheetmillRun(const std::string& root) const {
    return {BinaryDir() + "/bin/sheetmill-run", root + "/HostValues.set", "0", "[1, 3]", dir_ / "out/r.txt",
            dir_ / "out/r.html"};
  }
  // A text form the shift report reads each time it is made.
  static std::string ShiftTemplate(const std::string& root) {
    const std::string f = root + "/FORMS/REPORT/PrxEx.frm";
    return fs::exists(f) ? f : std::string();
  }
  // Runs sheetmill-run on the root; what it said.
  int RunReport(const std::string& root, std::string& said) {
    fs::remove(dir_ / "out/r.txt");
    fs::remove(dir_ / "out/r.html");
    const int rc = RunFor(SheetmillRun(root), dir_ / "out/said.txt", Env(root));
    said = ReadFile(dir_ / "out/said.txt");
    return rc;
  }

  // A root of root's where the shift report runs: the station database,
  // the host values, the report engine's folder and the templates (made by a
  // first run).
  void MakeWorkingRoot(const std::string& root) {
    for (const char* d : {"INI", "DB", "LogFiles", "Firebird/Reports", "SSLKeys"}) MakeDirs(root + "/" + d);
    ::chmod(root.c_str(), 0755);
    ASSERT_EQ(RunFor({BinaryDir() + "/bin/koru-mkdb", "station", root + "/DB/VELKMOVRA.FDB", "--no-forced-writes"},
                     dir_ / "out/mkdb.txt", {"KORU_ROOT="}),
              0)
        << ReadFile(dir_ / "out/mkdb.txt");
    WriteFile(root + "/HostValues.set", "[Values]\r\n5=s:C:\\KORU\\DB\\\r\n46=i:3\r\n116=b:1\r\n");
    WriteFile(root + "/Firebird/Reports/firebird.conf", "ServerMode = SuperClassic\n");
    std::string said;
    ASSERT_EQ(RunReport(root, said), 0) << said;
    ASSERT_TRUE(fs::exists(root + "/Firebird/Reports/intl/libfbintl.so")) << said;
  }
  void GiveAll(const std::string& path) {
    for (const auto& e : fs::recursive_directory_iterator(path)) ASSERT_EQ(::lchown(e.path().c_str(), uid_, gid_), 0);
    ASSERT_EQ(::lchown(path.c_str(), uid_, gid_), 0);
  }
  std::string As() const { return "/usr/sbin/runuser -u " + account_ + " -- "; }

  TempDir dir_;
  std::string account_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool made_ = false;
  std::map<std::string, std::string> victims_;
};

// The take-over, followed as an operator would: root's report run on an
// account's root, and each refusal's file given to root, one by one. Every
// refusal names a file or folder that is still the account's; the run goes
// through only once nothing it opens (the settings, the engine's folder down
// to its character set module, the database, its folders) is.
TEST_F(RootBeneath, ATakeOverByTheRefusalsEndsOnlyWhenNothingIsTheAccounts) {
  const std::string r = dir_ / "taken";
  MakeWorkingRoot(r);
  ASSERT_FALSE(HasFatalFailure());
  GiveAll(r);
  ::chmod(r.c_str(), 0700);
  std::vector<std::string> named;
  std::string said;
  int rc = -1;
  for (int step = 0; step < 400; ++step) {
    rc = RunReport(r, said);
    ASSERT_NE(rc, -1) << "did not end: " << said;
    if (rc == 0) break;
    // The refusal names the root itself or something in it, the account's.
    std::string path = NamedBelow(said, r);
    if (path.empty() && said.find("The install root " + r + " ") != std::string::npos) path = r;
    ASSERT_FALSE(path.empty()) << "step " << step << ": " << said;
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path << ": " << said;
    ASSERT_EQ(st.st_uid, uid_) << "named what is not the account's: " << said;
    ASSERT_EQ(::lchown(path.c_str(), 0, 0), 0);
    named.push_back(path.substr(r.size()));
  }
  ASSERT_EQ(rc, 0) << said;
  // What was named on the way: far more than the nine folders of the root's
  // own check, down to the engine's module and the database.
  const std::set<std::string> seen(named.begin(), named.end());
  EXPECT_EQ(seen.size(), named.size());  // each named once
  for (const char* must : {"", "/INI", "/Firebird", "/Firebird/Reports", "/LogFiles", "/DB", "/HostValues.set",
                           "/Firebird/Reports/firebird.conf", "/Firebird/Reports/intl", "/Firebird/Reports/intl/libfbintl.so",
                           "/DB/VELKMOVRA.FDB"})
    EXPECT_TRUE(seen.count(must)) << must << " never named; named: " << ::testing::PrintToString(named);
  // Nothing the run reads is the account's any more; what is left of the
  // account's is what this report does not read (the key folder of the
  // service; the templates of other reports, which the forms check at the
  // start names in the report log, and which a report reading one refuses:
  // see the next test), a mark file of other reports, and the lock files, which hold no content: a lock
  // file of another account's is refused as a lock (see docs/architecture.md).
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(r)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) == 0 && st.st_uid == uid_) left.push_back(e.path().string().substr(r.size()));
  }
  for (const std::string& l : left)
    EXPECT_TRUE(l.rfind("/SSLKeys", 0) == 0 || l.rfind("/FORMS", 0) == 0 || l.rfind("/Locks/", 0) == 0 ||
                l == "/INI/PredChecks.set")  // a mark the general reports read
        << l << " is the account's, yet the report ran; named: " << ::testing::PrintToString(named);
}

// Code, a key and a database of another account's at every depth, and the
// links, hard links, FIFOs and devices that stand where they were: each
// program refuses, naming the entry, and the files the links name are intact.
TEST_F(RootBeneath, CodeKeysAndDatabasesOfAnotherAccountAreRefusedAtEveryDepth) {
  const std::string r = dir_ / "deep";
  MakeWorkingRoot(r);
  ASSERT_FALSE(HasFatalFailure());
  ::chmod(r.c_str(), 0700);
  const std::string fb = r + "/Firebird/Reports";
  const std::string module = fb + "/intl/libfbintl.so";
  const std::string db = r + "/DB/VELKMOVRA.FDB";
  // The shift report's template, which the report reads each time.
  const std::string tmpl = ShiftTemplate(r);
  ASSERT_FALSE(tmpl.empty());
  const int port = FreeLoopbackPort();
  const std::string jsonSet = "[Main]\r\nMode=1\r\n[Server]\r\nHTTPServerPort=" + std::to_string(port) +
                              "\r\nHTTPServerSSL=1\r\nCertFile=C:\\KORU\\SSLKeys\\server.pfx\r\n";
  WriteFile(r + "/INI/JsonGate.set", jsonSet);
  ::chmod((r + "/INI/JsonGate.set").c_str(), 0600);
  WriteFile(r + "/SSLKeys/server.pfx", "not a key of anyone's");
  ::chmod((r + "/SSLKeys/server.pfx").c_str(), 0600);
  const std::vector<std::string> service = {BinaryDir() + "/bin/jsongate", "--service"};
  struct TCase {
    const char* What;
    std::function<void()> Plant, Undo;
    bool Service;       // the JSON service's start, else the report run
    std::string Names;  // the entry the refusal names
    std::string Why;
  };
  const std::string saved = dir_ / "saved";
  auto keep = [&](const std::string& f) { fs::copy_file(f, saved, fs::copy_options::overwrite_existing); };
  auto back = [&](const std::string& f) {
    fs::remove(f);
    fs::copy_file(saved, f);
    ::chmod(f.c_str(), 0644);
  };
  TCase cases[] = {
      {"the engine's character set module the account's", [&] { ASSERT_EQ(::chown(module.c_str(), uid_, gid_), 0); },
       [&] { ::chown(module.c_str(), 0, 0); }, false, module, "it belongs to another account"},
      {"the engine's character set folder the account's",
       [&] { ASSERT_EQ(::chown((fb + "/intl").c_str(), uid_, gid_), 0); }, [&] { ::chown((fb + "/intl").c_str(), 0, 0); },
       false, fb + "/intl", "it belongs to another account"},
      {"the module hard-linked from the account's folder",
       [&] {
         MakeDirs(dir_ / "theirs");
         ASSERT_EQ(::link(module.c_str(), (dir_ / "theirs/fbintl").c_str()), 0);
       },
       [&] { fs::remove(dir_ / "theirs/fbintl"); }, false, module, "it has other links"},
      {"the module replaced by a link",
       [&] {
         keep(module);
         fs::remove(module);
         ASSERT_EQ(::symlink((dir_ / "saved").c_str(), module.c_str()), 0);
         ASSERT_EQ(::lchown(module.c_str(), uid_, gid_), 0);
       },
       [&] { back(module); }, false, module, "it belongs to another account"},
      {"the engine's settings open to others", [&] { ::chmod((fb + "/firebird.conf").c_str(), 0666); },
       [&] { ::chmod((fb + "/firebird.conf").c_str(), 0644); }, false, fb + "/firebird.conf", "others may write it"},
      {"the engine's settings a FIFO",
       [&] {
         keep(fb + "/firebird.conf");
         fs::remove(fb + "/firebird.conf");
         ASSERT_EQ(::mkfifo((fb + "/firebird.conf").c_str(), 0644), 0);
       },
       [&] { back(fb + "/firebird.conf"); }, false, fb + "/firebird.conf", "it is not a regular file"},
      {"an engine link the account's", [&] { ASSERT_EQ(::lchown((fb + "/plugins").c_str(), uid_, gid_), 0); },
       [&] { ::lchown((fb + "/plugins").c_str(), 0, 0); }, false, fb + "/plugins", "it belongs to another account"},
      {"the database the account's", [&] { ASSERT_EQ(::chown(db.c_str(), uid_, gid_), 0); },
       [&] { ::chown(db.c_str(), 0, 0); }, false, db, "it belongs to another account"},
      {"the database a link",
       [&] {
         fs::rename(db, r + "/DB/real.FDB");
         ASSERT_EQ(::symlink("real.FDB", db.c_str()), 0);
       },
       [&] {
         fs::remove(db);
         fs::rename(r + "/DB/real.FDB", db);
       },
       false, db, "it is a link"},
      {"the database's folder the account's", [&] { ASSERT_EQ(::chown((r + "/DB").c_str(), uid_, gid_), 0); },
       [&] { ::chown((r + "/DB").c_str(), 0, 0); }, false, r + "/DB", "belongs to the account"},
      {"a report's template the account's",
       [&] { ASSERT_EQ(::chown(tmpl.c_str(), uid_, gid_), 0); }, [&] { ::chown(tmpl.c_str(), 0, 0); }, false, tmpl,
       "it belongs to another account"},
      {"a report's template hard-linked",
       [&] {
         MakeDirs(dir_ / "theirs");
         ASSERT_EQ(::link(tmpl.c_str(), (dir_ / "theirs/tmpl").c_str()), 0);
       },
       [&] { fs::remove(dir_ / "theirs/tmpl"); }, false, tmpl, "it has other links"},
      {"a report's template a link of the account's to another template",
       [&] {
         keep(tmpl);
         fs::remove(tmpl);
         ASSERT_EQ(::symlink("AktVozvr.frm", tmpl.c_str()), 0);
         ASSERT_EQ(::lchown(tmpl.c_str(), uid_, gid_), 0);
       },
       [&] { back(tmpl); }, false, tmpl, "it is a link"},
      {"the key the account's", [&] { ASSERT_EQ(::chown((r + "/SSLKeys/server.pfx").c_str(), uid_, gid_), 0); },
       [&] { ::chown((r + "/SSLKeys/server.pfx").c_str(), 0, 0); }, true, r + "/SSLKeys/server.pfx",
       "it belongs to another account"},
      {"the key's folder the account's", [&] { ASSERT_EQ(::chown((r + "/SSLKeys").c_str(), uid_, gid_), 0); },
       [&] { ::chown((r + "/SSLKeys").c_str(), 0, 0); }, true, r + "/SSLKeys", "it belongs to another account"},
      {"the key a link to root's private file",
       [&] {
         fs::rename(r + "/SSLKeys/server.pfx", dir_ / "key.pfx");
         ASSERT_EQ(::symlink((dir_ / "private/one").c_str(), (r + "/SSLKeys/server.pfx").c_str()), 0);
       },
       [&] {
         fs::remove(r + "/SSLKeys/server.pfx");
         fs::rename(dir_ / "key.pfx", r + "/SSLKeys/server.pfx");
       },
       true, r + "/SSLKeys/server.pfx", "it is a link"},
      {"the key a device",
       [&] {
         fs::rename(r + "/SSLKeys/server.pfx", dir_ / "key.pfx");
         ASSERT_EQ(::mknod((r + "/SSLKeys/server.pfx").c_str(), S_IFCHR | 0600, makedev(1, 5)), 0);  // /dev/zero
       },
       [&] {
         fs::remove(r + "/SSLKeys/server.pfx");
         fs::rename(dir_ / "key.pfx", r + "/SSLKeys/server.pfx");
       },
       true, r + "/SSLKeys/server.pfx", "it is not a regular file"},
  };
  // The key of root's own is read (and is no key): the start fails past the file.
  {
    const int rc = RunFor(service, dir_ / "out/svc.txt", Env(r));
    const std::string said = ReadFile(dir_ / "out/svc.txt");
    EXPECT_NE(rc, 0);
    EXPECT_NE(said.find("not a PKCS#12 file"), std::string::npos) << said;
  }
  for (TCase& c : cases) {
    SCOPED_TRACE(c.What);
    c.Plant();
    ASSERT_FALSE(HasFatalFailure());
    const std::set<std::string> own = {"LogFiles", "Locks", "Registry"};
    const auto before = BeneathTree(r, own);
    std::string said;
    int rc = -1;
    if (c.Service) {
      rc = RunFor(service, dir_ / "out/svc.txt", Env(r));
      said = ReadFile(dir_ / "out/svc.txt");
    } else {
      rc = RunReport(r, said);
    }
    EXPECT_NE(rc, -1) << "did not end: " << said;
    EXPECT_NE(rc, 0) << said;
    // Named by its path, or, where the report keeps the root's path out of
    // its message, by its own name.
    auto lower = [](std::string t) {
      for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return t;
    };
    EXPECT_NE(lower(said).find(lower(fs::path(c.Names).filename().string())), std::string::npos) << said;
    EXPECT_NE(said.find(c.Why), std::string::npos) << said;
    EXPECT_EQ(BeneathTree(r, own), before);
    EXPECT_EQ(BeneathTree(dir_ / "private"), victims_);
    c.Undo();
    std::string again;
    if (!c.Service) {
      EXPECT_EQ(RunReport(r, again), 0) << "undone, the report runs again: " << again;
    }
  }
}

// Settings files of another account's, and what stands at their names, in
// a root of root's: the report run (host values, the library's and the
// office database's settings) and the service (its users) refuse, naming
// the file; nothing of that account's reaches root's programs.
TEST_F(RootBeneath, SettingsFilesOfAnotherAccountAreNeverRead) {
  const std::string r = dir_ / "settings";
  MakeWorkingRoot(r);
  ASSERT_FALSE(HasFatalFailure());
  ::chmod(r.c_str(), 0700);
  const int port = FreeLoopbackPort();
  const std::string setup = ShellQuote(BinaryDir() + "/bin/jsongate-setup");
  ASSERT_EQ(ShellRun("printf 'Secret1\\n' | env KORU_ROOT=" + ShellQuote(r) + " " + setup + " --mode 1 --port " +
                  std::to_string(port) + " --user demo >" + ShellQuote(dir_ / "out/s.txt") + " 2>&1"),
            0)
      << ReadFile(dir_ / "out/s.txt");
  WriteFile(r + "/INI/cnf.set", "[OFCDB]\r\nConnStr=C:\\KORU\\DB\\VELKMOVRA.FDB\r\n");
  WriteFile(r + "/INI/Basekit.set", "[Main]\r\nConnectType=0\r\n");
  const std::vector<std::string> service = {BinaryDir() + "/bin/jsongate", "--service"};
  struct TCase {
    const char* What;
    std::string File;  // the file planted on (kept aside and put back after)
    std::function<void(const std::string&)> Plant;
    bool Service;
    std::string Why;
  };
  auto theirs = [&](const std::string& f) { ASSERT_EQ(::chown(f.c_str(), uid_, gid_), 0); };
  auto fifo = [&](const std::string& f) {
    fs::remove(f);
    ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
  };
  auto hardLink = [&](const std::string& f) {
    MakeDirs(dir_ / "theirs");
    ASSERT_EQ(::link(f.c_str(), (dir_ / "theirs/copy").c_str()), 0);
  };
  auto device = [&](const std::string& f) {
    fs::remove(f);
    ASSERT_EQ(::mknod(f.c_str(), S_IFCHR | 0600, makedev(1, 5)), 0);
  };
  auto linkOut = [&](const std::string& f) {
    fs::remove(f);
    ASSERT_EQ(::symlink((dir_ / "private/two").c_str(), f.c_str()), 0);
    ASSERT_EQ(::lchown(f.c_str(), uid_, gid_), 0);
  };
  auto openToAll = [&](const std::string& f) { ::chmod(f.c_str(), 0666); };
  const std::string hv = r + "/HostValues.set", js = r + "/INI/JsonGate.set", cnf = r + "/INI/cnf.set",
                    bk = r + "/INI/Basekit.set";
  TCase cases[] = {
      {"the host values the account's", hv, theirs, false, "it belongs to another account"},
      {"the host values a FIFO", hv, fifo, false, "it is not a regular file"},
      {"the host values hard-linked", hv, hardLink, false, "it has other links"},
      {"the library's settings the account's", bk, theirs, false, "он принадлежит другой учетной записи"_utf8},
      {"the library's settings a device", bk, device, false, "это не обычный файл"_utf8},
      {"the service's users the account's", js, theirs, true, "он принадлежит другой учетной записи"_utf8},
      {"the service's users a link of the account's", js, linkOut, true, "это ссылка"_utf8},
      {"the service's users open to others", js, openToAll, true, "его могут изменять другие учетные записи"_utf8},
      {"the office database's settings the account's", cnf, theirs, false, "он принадлежит другой учетной записи"_utf8},
      {"the office database's settings a link", cnf, linkOut, false, "это ссылка"_utf8},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.What);
    fs::copy_file(c.File, dir_ / "saved", fs::copy_options::overwrite_existing);
    struct stat was {};
    ::stat(c.File.c_str(), &was);
    c.Plant(c.File);
    ASSERT_FALSE(HasFatalFailure());
    const std::set<std::string> own = {"LogFiles", "Locks", "Registry"};
    const auto before = BeneathTree(r, own);
    std::string said;
    int rc = -1;
    if (c.Service) {
      rc = RunFor(service, dir_ / "out/svc.txt", Env(r));
      said = ReadFile(dir_ / "out/svc.txt");
      if (fs::is_regular_file(r + "/LogFiles/jsongate.log")) said += ReadFile(r + "/LogFiles/jsongate.log");
    } else {
      rc = RunReport(r, said);
    }
    EXPECT_NE(rc, -1) << "did not end: " << said;
    EXPECT_NE(rc, 0) << said;
    EXPECT_NE(said.find(c.File), std::string::npos) << said;
    EXPECT_NE(said.find(c.Why), std::string::npos) << said;
    EXPECT_EQ(BeneathTree(r, own), before);
    EXPECT_EQ(BeneathTree(dir_ / "private"), victims_);
    if (fs::is_regular_file(r + "/LogFiles/jsongate.log")) {
      EXPECT_EQ(ReadFile(r + "/LogFiles/jsongate.log").find("Secret1"), std::string::npos);
    }
    fs::remove(dir_ / "theirs/copy");
    fs::remove(c.File);
    fs::copy_file(dir_ / "saved", c.File);
    ::chmod(c.File.c_str(), was.st_mode & 07777);
  }
}

// The root's own name another account's link (in a sticky folder, with the
// kernel's protection of such links off or not), the root repointed and the
// root made open to others while root's service runs: the service keeps the
// root it judged at its start and refuses what another account placed;
// the setup makes nothing through such a link.
TEST_F(RootBeneath, TheRootsOwnNameAndTheTimeAfterTheStart) {
  const std::string a = dir_ / "a", b = dir_ / "b";
  for (const std::string& r : {a, b}) {
    MakeWorkingRoot(r);
    ASSERT_FALSE(HasFatalFailure());
    ::chmod(r.c_str(), 0700);
  }
  const int port = FreeLoopbackPort(), portB = FreeLoopbackPort();
  const std::string setup = ShellQuote(BinaryDir() + "/bin/jsongate-setup");
  ASSERT_EQ(ShellRun("printf 'Secret1\\n' | env KORU_ROOT=" + ShellQuote(a) + " " + setup + " --mode 1 --port " +
                  std::to_string(port) + " --user demo >" + ShellQuote(dir_ / "out/s.txt") + " 2>&1"),
            0)
      << ReadFile(dir_ / "out/s.txt");
  ASSERT_EQ(ShellRun("printf 'Secret2\\n' | env KORU_ROOT=" + ShellQuote(b) + " " + setup + " --mode 1 --port " +
                  std::to_string(portB) + " --user evil >" + ShellQuote(dir_ / "out/s.txt") + " 2>&1"),
            0)
      << ReadFile(dir_ / "out/s.txt");
  // A sticky folder every account may write, as /tmp.
  const std::string open = dir_ / "sticky";
  MakeDirs(open);
  ::chmod(open.c_str(), 01777);

  // 1. The root's name a link of the account's: refused by every program,
  // and the setup makes nothing through it.
  {
    const std::string link = open + "/koru";
    ASSERT_EQ(::symlink(a.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), uid_, gid_), 0);
    const auto before = BeneathTree(a);
    fs::remove(dir_ / "out/r.txt");
    const std::vector<std::vector<std::string>> programs = {
        {BinaryDir() + "/bin/jsongate", "--service"},
        {BinaryDir() + "/bin/jsongate-setup", "--port", "9999"},
        {BinaryDir() + "/bin/sheetmill-run", link + "/HostValues.set", "35", "[14]", dir_ / "out/r.txt",
         dir_ / "out/r.html"},
    };
    for (const std::vector<std::string>& program : programs) {
      SCOPED_TRACE(program[0]);
      const int rc = RunFor(program, dir_ / "out/said.txt", Env(link));
      const std::string said = ReadFile(dir_ / "out/said.txt");
      EXPECT_NE(rc, -1);
      EXPECT_NE(rc, 0) << said;
      EXPECT_NE(said.find("The install root " + link + " is a link of the account " + account_), std::string::npos)
          << said;
      EXPECT_EQ(BeneathTree(a), before);
      EXPECT_FALSE(fs::exists(dir_ / "out/r.txt"));
    }
    // Pointing at a root not made yet: the setup makes no folder through it.
    fs::remove(link);
    ASSERT_EQ(::symlink((dir_ / "new").c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), uid_, gid_), 0);
    EXPECT_NE(RunFor({BinaryDir() + "/bin/jsongate-setup", "--port", "9999"}, dir_ / "out/said.txt", Env(link)), 0);
    EXPECT_FALSE(fs::exists(dir_ / "new")) << ReadFile(dir_ / "out/said.txt");
    fs::remove(link);
  }

  // 2. Root's service on a root named by root's own link, repointed at
  // another root after the start, then the root made open to all (chmod
  // 0777) and its LogFiles and INI swapped by the account for links.
  const std::string link = dir_ / "current";
  ASSERT_EQ(::symlink(a.c_str(), link.c_str()), 0);
  const pid_t svc = StartProgram(
      TProgramRun{{BinaryDir() + "/bin/jsongate", "--service"}, dir_ / "out/svc.txt", dir_ / "out/svc.txt", Env(link)});
  ASSERT_GT(svc, 0);
  struct TStop {
    pid_t Pid;
    ~TStop() {
      if (Pid <= 0) return;
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, nullptr, 0);
    }
  } stop{svc};
  const std::string url = "'http://127.0.0.1:" + std::to_string(port) + "/GetJson?JType=999'";
  auto ask = [&](const std::string& user) {
    ShellRun("curl -s --max-time 10 -o /dev/null -w '%{http_code}' -u " + user + " " + url + " >" +
          ShellQuote(dir_ / "out/code.txt") + " 2>/dev/null");
    return ReadFile(dir_ / "out/code.txt");
  };
  std::string code;
  for (int i = 0; i < 400 && (code = ask("demo:Secret1")) == "000"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(code, "422") << ReadFile(dir_ / "out/svc.txt");
  // Repointed: the service keeps its root; the other root is never touched.
  const auto rootB = BeneathTree(b);
  fs::remove(link);
  ASSERT_EQ(::symlink(b.c_str(), link.c_str()), 0);
  EXPECT_EQ(ask("demo:Secret1"), "422");
  EXPECT_EQ(ask("evil:Secret2"), "401");
  EXPECT_EQ(BeneathTree(b), rootB);
  // Made open to all after the start, and its folders swapped by the account.
  ASSERT_EQ(::chmod(a.c_str(), 0777), 0);
  MakeDirs(dir_ / "evil");
  fs::copy(b + "/INI", dir_ / "evil/INI", fs::copy_options::recursive);
  GiveAll(dir_ / "evil");
  ASSERT_EQ(ShellRun(As() + "mv " + ShellQuote(a + "/INI") + " " + ShellQuote(a + "/INI.old")), 0);
  ASSERT_EQ(ShellRun(As() + "ln -s " + ShellQuote(dir_ / "evil/INI") + " " + ShellQuote(a + "/INI")), 0);
  ASSERT_EQ(ShellRun(As() + "mv " + ShellQuote(a + "/LogFiles") + " " + ShellQuote(a + "/LogFiles.old")), 0);
  ASSERT_EQ(ShellRun(As() + "ln -s " + ShellQuote(dir_ / "private") + " " + ShellQuote(a + "/LogFiles")), 0);
  const auto evil = BeneathTree(dir_ / "evil");
  // The planted users are never taken (the users were read at the start);
  // the real user may still be answered from what the service read then,
  // or refused where a request needs a file of the root, never with data.
  {
    const std::string answer = ask("evil:Secret2");
    EXPECT_NE(answer, "200");
    EXPECT_NE(answer, "422");
  }
  EXPECT_NE(ask("demo:Secret1"), "200");
  EXPECT_EQ(BeneathTree(dir_ / "private"), victims_);
  EXPECT_EQ(BeneathTree(dir_ / "evil"), evil);
  EXPECT_EQ(BeneathTree(b), rootB);
  ::kill(svc, SIGTERM);
  EXPECT_GE(WaitProgramBounded(svc, 20000), 0) << ReadFile(dir_ / "out/svc.txt");
  stop.Pid = 0;
  EXPECT_EQ(ReadFile(dir_ / "out/svc.txt").find("Secret"), std::string::npos);
}

}  // namespace
