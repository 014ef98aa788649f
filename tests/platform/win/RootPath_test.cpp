// Install-root mapping and the case-insensitive lookup.
#include "platform/win/RootPath.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/win/NamedMutex.h"
#include "platform/win/SharedMemory.h"
#include "support/TestEnv.h"

using namespace koru;
using koru::test::ScopedKoruRoot;

TEST(RootPath, MapsInstallRootAndFallsBackToAnyLetterCase) {
  ScopedKoruRoot root;
  koru::test::WriteFile(root / "FORMS/WEBREP/Сумма.html"_utf8, "x");
  EXPECT_EQ(MapPath("C:\\KORU\\INI\\cnf.set"), root.path() + "/INI/cnf.set");
  EXPECT_EQ(MapPath("c:\\koru\\forms\\webrep\\СУММА.HTML"_cp), root.path() + "/FORMS/WEBREP/Сумма.html"_utf8);
  EXPECT_EQ(RootPath("Forms\\WebRep"), root.path() + "/FORMS/WEBREP");
  EXPECT_EQ(MapPath("C:\\KORU"), root.path());
  EXPECT_EQ(MapPath("D:\\data\\x.fdb"), "/data/x.fdb");
  EXPECT_EQ(MapPath("rel\\a.txt"), "rel/a.txt");
}

// A wrong install root is refused by name, and nothing makes it on the way:
// neither the lock folder nor shared memory; only MakeKoruRoot does.
TEST(RootPath, AMissingRootIsRefusedNotMade) {
  koru::test::TempDir dir;
  koru::test::WriteFile(dir / "file", "x");
  struct Case {
    std::string root, words;
  } cases[] = {
      {dir / "no/root", "The install root " + dir / "no/root" + " does not exist (KORU_ROOT)"},
      {dir / "file", "The install root " + dir / "file" + " is not a folder (KORU_ROOT)"},
      {dir / "file/sub", "The install root " + dir / "file/sub" + " cannot be used (KORU_ROOT): "},
  };
  for (const Case& c : cases) {
    SetKoruRoot(c.root);
    try {
      RequireKoruRoot();
      ADD_FAILURE() << c.root;
    } catch (const EOSError& e) {
      EXPECT_EQ(e.Message().rfind(c.words, 0), 0u) << e.Message();
    }
    try {
      NamedMutex::Create("x");
      ADD_FAILURE() << c.root;
    } catch (const EOSError& e) {
      EXPECT_NE(e.Message().find("Cannot create lock folder " + c.root + "/Locks: " + c.words), std::string::npos)
          << e.Message();
    }
    EXPECT_THROW(SharedMemory::Create("IdGen", 64), EOSError);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "no"));
  SetKoruRoot(dir / "no/root");
  MakeKoruRoot();
  EXPECT_TRUE(std::filesystem::is_directory(dir / "no/root"));
  EXPECT_NO_THROW(RequireKoruRoot());
  EXPECT_NO_THROW(NamedMutex::Create("x"));
  // A root that cannot be made names the folder that could not be and why,
  // not that the root is missing.
  SetKoruRoot(dir / "file/a/root");
  try {
    MakeKoruRoot();
    ADD_FAILURE() << "made under a file";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message(), "The install root " + dir / "file/a/root" + " cannot be made (KORU_ROOT): " + dir / "file/a" +
                               ": Not a directory");
  }
  SetKoruRoot("");
}

// A root is one account's: the root, its folders and every folder above it
// are judged for the running account before anything is made or read, and
// each refusal names the folder and why. Folders of another account are
// nobody's (65534), which needs root.
TEST(RootPath, ARootAnotherAccountOwnsOrMayWriteIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "folders of another account need root";
  constexpr uid_t kNobody = 65534;
  struct Case {
    const char* name;
    std::function<void(const std::string& base, const std::string& root)> make;
    const char* says;  // '' : the root may be used
  } cases[] = {
      {"own", [](const std::string&, const std::string&) {}, ""},
      {"sticky-above",
       [](const std::string& base, const std::string&) { ::chmod(base.c_str(), 01777); }, ""},
      {"root-of-another",
       [](const std::string&, const std::string& root) { (void)!::chown(root.c_str(), kNobody, kNobody); },
       "The install root ROOT belongs to the account nobody: run "},
      {"root-open",
       [](const std::string&, const std::string& root) { ::chmod(root.c_str(), 0777); },
       "The install root ROOT is open to other accounts for writing (mode 0777)"},
      {"root-group-writable",
       [](const std::string&, const std::string& root) { ::chmod(root.c_str(), 02770); },
       "is open to other accounts for writing (mode 2770)"},
      {"above-open",
       [](const std::string& base, const std::string&) { ::chmod(base.c_str(), 0777); },
       "lies inside BASE, which other accounts may write (mode 0777)"},
      // A root in an account's home: the hint names who may run there.
      {"above-of-another",
       [](const std::string& base, const std::string&) {
         ::chmod(base.c_str(), 0755);
         (void)!::chown(base.c_str(), kNobody, kNobody);
       },
       "lies inside BASE, which belongs to the account nobody (mode 0755), who may replace it: run PROG as that "
       "account (runuser -u nobody -- PROG ...)"},
      {"ini-of-another",
       [](const std::string&, const std::string& root) {
         test::MakeDirs(root + "/INI");
         (void)!::chown((root + "/INI").c_str(), kNobody, kNobody);
       },
       "The install root's folder ROOT/INI belongs to the account nobody"},
      {"logfiles-a-link",
       [](const std::string& base, const std::string& root) {
         test::MakeDirs(base + "/elsewhere");
         (void)!::symlink((base + "/elsewhere").c_str(), (root + "/LogFiles").c_str());
       },
       "The install root's folder ROOT/LogFiles is a link"},
      {"registry-open",
       [](const std::string&, const std::string& root) {
         test::MakeDirs(root + "/Registry");
         ::chmod((root + "/Registry").c_str(), 0775);
       },
       "ROOT/Registry is open to other accounts for writing (mode 0775)"},
      {"engine-folder-lower-case",
       [](const std::string&, const std::string& root) {
         test::MakeDirs(root + "/locks/firebird");
         (void)!::chown((root + "/locks/firebird").c_str(), kNobody, kNobody);
       },
       "ROOT/locks/firebird belongs to the account nobody"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::string base = dir / "base", root = base + "/koru";
    test::MakeDirs(root);
    ::chmod(root.c_str(), 0700);
    c.make(base, root);
    SetKoruRoot(root);
    std::string says = c.says;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"ROOT", root}, {"BASE", base}, {"PROG", program_invocation_short_name}})
      for (std::size_t at; (at = says.find(from)) != std::string::npos;) says.replace(at, from.size(), to);
    const std::string why = RootOwnershipProblem(0);
    if (says.empty()) {
      EXPECT_EQ(why, "");
      EXPECT_NO_THROW(RequireKoruRoot());
    } else {
      EXPECT_NE(why.find(says), std::string::npos) << why;
      EXPECT_THROW(RequireKoruRoot(), EOSError);
      // Nothing is made in it on the way.
      EXPECT_THROW(NamedMutex::Create("x"), EOSError);
      EXPECT_FALSE(std::filesystem::exists(root + "/Locks"));
    }
    SetKoruRoot("");
  }
  // A root still to be made is judged by the folder it would be made in.
  test::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  test::MakeDirs(dir / "theirs");
  ASSERT_EQ(::chown((dir / "theirs").c_str(), kNobody, kNobody), 0);
  SetKoruRoot(dir / "theirs/new/koru");
  EXPECT_NE(RootOwnershipProblem(0).find("would be made inside " + dir / "theirs" + ", which belongs to the account nobody"),
            std::string::npos)
      << RootOwnershipProblem(0);
  EXPECT_THROW(MakeKoruRoot(), EOSError);
  EXPECT_FALSE(std::filesystem::exists(dir / "theirs/new"));
  // A database's folders inside the root are judged alike.
  SetKoruRoot(dir.path());
  test::MakeDirs(dir / "DB/ST1");
  ::chmod((dir / "DB/ST1").c_str(), 0777);
  EXPECT_NE(RootFileFolderProblem(dir / "DB/ST1/VELKMOVRA.FDB", 0).find(dir / "DB/ST1 is open to other accounts"),
            std::string::npos);
  EXPECT_EQ(RootFileFolderProblem("/elsewhere/x.fdb", 0), "");
  SetKoruRoot("");
}
