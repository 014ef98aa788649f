// What another account or a careless operator may leave at the names the
// service and its setup open in an install root: a link, a hard link, a
// FIFO or another account's file at the service log, a FIFO or a link to
// /dev/zero at the database library's settings, a settings file nobody can
// read. The programs run as processes; every wait is bounded.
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
#include <thread>

#include "jsongate/Users.h"
#include "jsongate/http/HttpTestKit.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"
#include "support/TestEnv.h"

using namespace koru;
using namespace koru::test;

namespace {

// Bytes, owner and mode of a file (following a link), to see that nothing
// changed it.
struct PlantFileState {
  std::string bytes;
  mode_t mode = 0;
  uid_t uid = 0;
  bool operator==(const PlantFileState&) const = default;
};
PlantFileState PlantStateOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {"<missing>", 0, 0};
  return {ReadFile(path), st.st_mode & 07777, st.st_uid};
}

// Starts a program of the build with arguments, its standard output and
// error going to outFile.
pid_t StartBuilt(const std::string& program, const std::vector<std::string>& args, const std::string& outFile) {
  std::vector<std::string> all{BinaryDir() + "/bin/" + program};
  all.insert(all.end(), args.begin(), args.end());
  return StartProgram({all, outFile, outFile, {}});
}

class RootFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KORU_ROOT", root.path().c_str(), 1);
    ::setenv("KORU_JSONGATE_BIND", "127.0.0.1", 1);
    // The programs read the library's settings of the root itself.
    if (const char* b = std::getenv("KORU_BASEKIT_SETTINGS")) savedBasekit_ = b;
    ::unsetenv("KORU_BASEKIT_SETTINGS");
    MakeDirs(root / "INI");
    MakeDirs(root / "LogFiles");
  }
  void TearDown() override {
    ::unsetenv("KORU_JSONGATE_BIND");
    if (!savedBasekit_.empty()) ::setenv("KORU_BASEKIT_SETTINGS", savedBasekit_.c_str(), 1);
  }
  void WriteSettings(int port) {
    WriteFile(root / "INI/JsonGate.set", "[Main]\r\nMode=1\r\nDetailedLog=1\r\nDetailedQueryLog=1\r\n[Server]\r\nHTTPServerPort=" +
                                             std::to_string(port) + "\r\n");
    TUsers users;
    users.Items().push_back(EnabledUser("demo", "Dem0Secret"));
    SetModuleNameForSettings("JsonGate");
    users.SaveToSettings(GetModuleSetFileName());
    SetModuleNameForSettings("");
  }
  // Starts the service, waits until it answers (the request type table
  // needs no database) and asks it with the password in the query.
  pid_t StartServing(int port) {
    const pid_t pid = StartBuilt("jsongate", {"--service"}, out / "o.txt");
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    CurlResult ok;
    for (int i = 0; i < 200 && ok.status == 0; ++i) {
      ok = Curl({"-u", "demo:Dem0Secret", base + "/GetJson?JType=999"}, out / "h.txt");
      if (ok.status == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(ok.status, 422) << ok.body << ReadFile(out / "o.txt");
    EXPECT_EQ(Curl({base + "/GetJson?JType=1&Login=demo&Password=Dem0Secret%21"}, out / "h.txt").status, 401);
    return pid;
  }

  ScopedKoruRoot root;
  TempDir out;
  std::string savedBasekit_;
};

}  // namespace

// Another account's link at the service log (to a 0600 file of root's), a
// hard link to that file, a FIFO, or a file of that account: the service
// serves, stops on SIGTERM, says once on its output why its log is not
// written, and the file the link names keeps its bytes, owner and mode.
TEST_F(RootFiles, WhatIsPlantedAtTheServiceLogIsNeverWrittenThrough) {
  const bool asRoot = ::geteuid() == 0;
  const std::string victim = out / "victim";
  WriteFile(victim, "root only\n");
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  const PlantFileState before = PlantStateOf(victim);
  const std::string log = root / "LogFiles/jsongate.log";
  struct Case {
    const char* what;
    std::function<void()> plant;
    const char* reason;
  } cases[] = {
      {"link", [&] { ASSERT_EQ(::symlink(victim.c_str(), log.c_str()), 0); }, "it is a link"},
      {"hard link", [&] { ASSERT_EQ(::link(victim.c_str(), log.c_str()), 0); }, "it has other links"},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0); }, "it is not a regular file"},
      {"another account's file",
       [&] {
         WriteFile(log, "theirs\n");
         ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
       },
       "it belongs to another account (uid 65534, gid 65534)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "another account's file" && !asRoot) continue;
    std::filesystem::remove_all(log);
    c.plant();
    struct stat planted {};
    ASSERT_EQ(::lstat(log.c_str(), &planted), 0);
    const int port = FreeLoopbackPort();
    WriteSettings(port);
    const pid_t pid = StartServing(port);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(test::WaitProgramBounded(pid), 0);
    const std::string said = ReadFile(out / "o.txt");
    const std::string told = "log C:\\KORU\\LogFiles\\jsongate.log is not written: ";
    EXPECT_NE(said.find(told), std::string::npos) << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    EXPECT_EQ(said.find(told, said.find(told) + 1), std::string::npos) << "told more than once: " << said;
    EXPECT_EQ(said.find("Dem0Secret"), std::string::npos);
    EXPECT_EQ(PlantStateOf(victim), before);
    struct stat after {};
    ASSERT_EQ(::lstat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, planted.st_ino);
    EXPECT_EQ(after.st_mode, planted.st_mode);
    EXPECT_EQ(after.st_uid, planted.st_uid);
  }
  if (!asRoot) GTEST_SKIP() << "another account's file at the log's name needs root";
}

// A FIFO at the database library's settings, INI/Basekit.set, held the
// service at its start for ever; a link to /dev/zero was read until memory
// ran out; a file too large is refused too. The start now ends at once
// with the file named, and serves nothing.
TEST_F(RootFiles, ALibrarySettingsFileThatIsNoRegularFileEndsTheServiceStartByName) {
  const std::string settings = root / "INI/Basekit.set";
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string reason;  // Windows-1251
  } cases[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0); }, "это не обычный файл"_cp},
      {"link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", settings.c_str()), 0); }, "это не обычный файл"_cp},
      {"too large",
       [&] {
         WriteFile(settings, "[Firebird]\r\nPort=0\r\n");
         ASSERT_EQ(::truncate(settings.c_str(), (16 << 20) + 1), 0);
       },
       "он больше 16777216 байт"_cp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(settings);
    c.plant();
    const int port = FreeLoopbackPort();
    WriteSettings(port);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(test::WaitProgramBounded(StartBuilt("jsongate", {"--service"}, out / "o.txt")), 1) << ReadFile(out / "o.txt");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    const std::string log = ReadFile(root / "LogFiles/jsongate.log");
    EXPECT_NE(log.find("Basekit: не удалось прочитать файл настроек "_cp + settings + ": " + c.reason), std::string::npos)
        << Cp1251ToUtf8(log);
    EXPECT_EQ(Curl({"-u", "demo:Dem0Secret", "http://127.0.0.1:" + std::to_string(port) + "/GetJson?JType=999"},
                   out / "h.txt")
                  .status,
              0);
  }
}

// chmod 000 INI/JsonGate.set, then jsongate-setup --user api2: the setup
// fails naming the file and leaves it as it was (it was taken as empty and
// replaced by a file holding only api2). Run as an account that cannot read
// the file: as nobody, on a root of nobody's, when the test runs as root.
TEST_F(RootFiles, SetupOnASettingsFileThatCannotBeReadFailsAndLeavesIt) {
  const std::string settings = root / "INI/JsonGate.set";
  WriteSettings(888);
  const std::string setup = BinaryDir() + "/bin/jsongate-setup";
  std::string as;
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no account nobody to run the setup as";
    // The whole root is nobody's (a root belongs to one account), so that
    // only the file's own mode stops the setup.
    ASSERT_EQ(::lchown(root.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    for (const auto& e : std::filesystem::recursive_directory_iterator(root.path()))
      ASSERT_EQ(::lchown(e.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0) << e.path();
    ASSERT_EQ(::chown(out.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    as = "setpriv --reuid=nobody --regid=" + std::to_string(nobody->pw_gid) + " --clear-groups -- ";
  }
  ASSERT_EQ(::chmod(settings.c_str(), 0), 0);
  struct stat st {};
  ASSERT_EQ(::stat(settings.c_str(), &st), 0);
  const std::string cmd = "printf 'pw2\\n' | timeout 30 " + as + ShellQuote(setup) + " --user api2 >" +
                          ShellQuote(out / "so.txt") + " 2>" + ShellQuote(out / "se.txt");
  const int rc = std::system(cmd.c_str());
  EXPECT_NE(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 0);
  const std::string said = ReadFile(out / "se.txt");
  EXPECT_NE(said.find("Не удалось прочитать файл настроек "_utf8 + settings + ": нет прав на чтение"_utf8), std::string::npos) << said;
  struct stat after {};
  ASSERT_EQ(::stat(settings.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, st.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0u);
  EXPECT_EQ(after.st_size, st.st_size);
  ASSERT_EQ(::chmod(settings.c_str(), 0600), 0);
  EXPECT_EQ(ReadFile(settings).find("api2"), std::string::npos);
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(root / "INI")) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"JsonGate.set"});
}
