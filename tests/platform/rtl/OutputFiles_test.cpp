// Named outputs: written over nothing or a plain regular file only.
#include "platform/rtl/OutputFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

std::string Refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const EFCreateError& e) {
    return Cp1251ToUtf8(e.Message());
  }
  return "<no error>";
}

std::size_t Entries(const std::string& dir) {
  auto it = std::filesystem::directory_iterator(dir);
  return static_cast<std::size_t>(std::distance(begin(it), end(it)));
}

}  // namespace

// What a careless or hostile caller may name as an output: each is refused
// by name and stays what it was; nothing else appears beside it.
TEST(OutputFiles, OnlyAPlainRegularFileIsReplaced) {
  test::TempDir outside;
  const std::string secret = outside / "secret";
  test::WriteFile(secret, "kept");
  ::chmod(secret.c_str(), 0600);
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* reason;
    bool needsRoot;
  } cases[] = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "it is a FIFO", false},
      {"device",
       [](const std::string& p) { ASSERT_EQ(::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); },
       "it is a device", true},
      {"folder", [](const std::string& p) { test::MakeDirs(p); }, "it is a folder", false},
      {"link", [&](const std::string& p) { ASSERT_EQ(::symlink(secret.c_str(), p.c_str()), 0); }, "it is a link",
       false},
      {"link to a device", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/null", p.c_str()), 0); },
       "it is a link", false},
      {"hard link", [&](const std::string& p) { ASSERT_EQ(::link(secret.c_str(), p.c_str()), 0); },
       "other hard links", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && ::geteuid() != 0) continue;
    test::TempDir dir;
    const std::string target = dir / "out.txt";
    c.make(target);
    struct stat before {};
    ASSERT_EQ(::lstat(target.c_str(), &before), 0);
    const std::string msg = Refusal([&] { WriteOutputFile(target, "report"); });
    EXPECT_NE(msg.find("Cannot write \"" + target + "\": "), std::string::npos) << msg;
    EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
    EXPECT_NE(Refusal([&] { CheckOutputTarget(target); }).find(c.reason), std::string::npos);
    struct stat after {};
    ASSERT_EQ(::lstat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(Entries(dir.path()), 1u);
  }
  EXPECT_EQ(test::ReadFile(secret), "kept");
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  if (::geteuid() != 0) GTEST_SKIP() << "a device node needs root";
}

TEST(OutputFiles, AFileIsReplacedWholeAndKeepsItsMode) {
  test::TempDir dir;
  const std::string target = dir / "out.txt";
  WriteOutputFile(target, "first");
  EXPECT_EQ(test::ReadFile(target), "first");
  ::chmod(target.c_str(), 0640);
  WriteOutputFile(target, "second");
  EXPECT_EQ(test::ReadFile(target), "second");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(dir.path()), 1u);
  // A folder that does not exist, or a file where the folder should be.
  EXPECT_NE(Refusal([&] { WriteOutputFile(dir / "no/such/out.txt", "x"); }).find("its folder does not exist"),
            std::string::npos);
  EXPECT_NE(Refusal([&] { WriteOutputFile(target + "/x", "x"); }).find("its folder is not a folder"),
            std::string::npos);
  // A writer that fills its part file itself.
  const std::string part = NewOutputPartFile(target);
  test::WriteFile(part, "third");
  PlaceOutputFile(part, target);
  EXPECT_EQ(test::ReadFile(target), "third");
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(dir.path()), 1u);
}

// A name is a database file's by its extension in any letter case, trailing
// dots and blanks left off as the system's own names do; nothing else is.
TEST(OutputFiles, ADatabaseIsKnownByTheExtensionOfItsName) {
  const struct {
    const char* name;
    bool database;
  } cases[] = {
      {"/r/DB/VELKMOVRA.FDB", true}, {"velkmovra.fdb", true},   {"/r/DB/VELKMOVRA.FDB.", true},
      {"x.Fdb . .", true},           {"/r/old.GDB", true},      {"/r/x.ib", true},
      {"/r/x.fdb.txt", false},       {"/r/FDB", false},         {"/r/.fdb", false},
      {"/r/x.fdb/", false},          {"/r/x.fdbk", false},      {"/r/x.ibx", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsDatabaseFileName(c.name), c.database) << c.name;
}

// A protected file, a database this process has open, or a file whose name
// is a database's is never replaced by any name: its own, with "./" inside,
// a hard link, a symbolic link; the refusal names the file and what it is,
// and it stays byte-identical. A lister registered again under its key
// replaces the first.
TEST(OutputFiles, ProtectedFilesAreRefusedByEveryName) {
  test::TempDir dir;
  test::MakeDirs(dir / "INI");
  const std::string key = dir / "INI/Key.set", listed = dir / "INI/Listed.set", held = dir / "held.FDB";
  test::WriteFile(key, "key");
  test::WriteFile(listed, "listed");
  test::WriteFile(held, "database");
  ProtectFile(key, "the test's key file");
  AddProtectedFiles("test", [](std::vector<TProtectedFile>&) {});
  AddProtectedFiles("test", [&](std::vector<TProtectedFile>& out) { out.push_back({listed, "a listed file"}); });
  const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::link(key.c_str(), (dir / "hard-key").c_str()), 0);
  ASSERT_EQ(::symlink(listed.c_str(), (dir / "soft-listed").c_str()), 0);
  ASSERT_EQ(::link(held.c_str(), (dir / "hard-held").c_str()), 0);
  const struct {
    std::string target, reason;
  } cases[] = {
      {key, "it is the test's key file " + key},
      {dir / "INI/./Key.set", "it is the test's key file " + key},
      {dir / "hard-key", "it is the test's key file " + key},
      {listed, "it is a listed file " + listed},
      {dir / "soft-listed", "it is a link to a listed file " + listed},
      {dir / "hard-held", "it is a database this program has open, " + held},
      {held, "its name is a database file's"},
      {dir / "new.gdb.", "its name is a database file's"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProtectedTargetReason(c.target), c.reason) << c.target;
    EXPECT_EQ(Refusal([&] { WriteOutputFile(c.target, "output"); }),
              "Cannot write \"" + c.target + "\": " + c.reason);
    EXPECT_NE(Refusal([&] { CheckProtectedTarget(c.target); }).find(c.reason), std::string::npos) << c.target;
  }
  ::close(fd);
  // Closed, the database's other name is only a file with another hard link.
  EXPECT_EQ(ProtectedTargetReason(dir / "hard-held"), "");
  EXPECT_NE(Refusal([&] { WriteOutputFile(dir / "hard-held", "output"); }).find("other hard links"),
            std::string::npos);
  EXPECT_EQ(test::ReadFile(key), "key");
  EXPECT_EQ(test::ReadFile(listed), "listed");
  EXPECT_EQ(test::ReadFile(held), "database");
  EXPECT_FALSE(std::filesystem::exists(dir / "new.gdb."));
  AddProtectedFiles("test", [](std::vector<TProtectedFile>&) {});
  EXPECT_EQ(ProtectedTargetReason(listed), "");
}

// Protected places: nothing goes into a protected folder or below it,
// however it is reached ("./", a link to it, a folder below it), and a new
// name that differs from a protected file's or folder's only by letter case
// (Cyrillic too, by the Windows-1251 tables) or trailing dots and blanks is
// refused, also while the protected file is not there; nothing is made.
// Names that only begin like a protected one stay free.
TEST(OutputFiles, ProtectedPlacesAndOtherFormsOfProtectedNames) {
  test::TempDir dir;
  const std::string settings = dir / "Settings", cyr = dir / "Настройки"_utf8;
  test::MakeDirs(settings + "/sub");
  test::MakeDirs(cyr);
  test::MakeDirs(dir / "Settingsx");
  ASSERT_EQ(::symlink(settings.c_str(), (dir / "to-settings").c_str()), 0);
  const std::string runIni = dir / "run.ini", report = dir / "Отчёт.set"_utf8;  // neither is there
  AddProtectedFiles("places", [&](std::vector<TProtectedFile>& out) {
    out.push_back({settings, "the test's settings folder", true});
    out.push_back({cyr, "the test's Cyrillic folder", true});
    out.push_back({runIni, "the test's run file"});
    out.push_back({report, "the test's report settings"});
  });
  const std::string inSettings = "it is in the test's settings folder " + settings;
  const struct {
    std::string target, reason;
  } cases[] = {
      {settings + "/new.txt", inSettings},
      {settings + "/./new.txt", inSettings},
      {settings + "/sub/deep.txt", inSettings},
      {dir / "to-settings/new.txt", inSettings},
      {dir / "to-settings/../Settings/x", inSettings},
      {dir / "settings", inSettings},
      {dir / "SETTINGS. .", inSettings},
      {dir / "НАСТРОЙКИ"_utf8, "it is in the test's Cyrillic folder " + cyr},
      {cyr + "/x.html", "it is in the test's Cyrillic folder " + cyr},
      {dir / "RUN.INI", "its name is that of the test's run file " + runIni},
      {dir / "run.ini.", "its name is that of the test's run file " + runIni},
      {dir / "Run.Ini  . ", "its name is that of the test's run file " + runIni},
      {dir / "./RUN.ini", "its name is that of the test's run file " + runIni},
      {dir / "to-settings/../RUN.INI", "its name is that of the test's run file " + runIni},
      {dir / "ОТЧЁТ.SET"_utf8, "its name is that of the test's report settings " + report},
      {dir / "отчёт.set."_utf8, "its name is that of the test's report settings " + report},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProtectedTargetReason(c.target), c.reason) << c.target;
    EXPECT_EQ(Refusal([&] { WriteOutputFile(c.target, "output"); }), "Cannot write \"" + c.target + "\": " + c.reason);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(c.target))) << c.target;
  }
  EXPECT_EQ(Entries(settings), 1u);  // sub alone
  EXPECT_EQ(Entries(cyr), 0u);
  // Names that only begin or end like a protected one are outputs.
  for (const std::string& free :
       {dir / "run.ini.txt", dir / "xrun.ini", dir / "Settingsx/a.txt", dir / "Settings.txt", dir / "Отчет.set"_utf8}) {
    EXPECT_EQ(ProtectedTargetReason(free), "") << free;
    EXPECT_NO_THROW(WriteOutputFile(free, "output")) << free;
  }
  AddProtectedFiles("places", [](std::vector<TProtectedFile>&) {});
  EXPECT_EQ(ProtectedTargetReason(settings + "/new.txt"), "");
}
