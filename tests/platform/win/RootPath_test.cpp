// Install-root mapping and the case-insensitive lookup.
#include "platform/win/RootPath.h"

#include <gtest/gtest.h>

#include <filesystem>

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
