// Server file names and the sandbox file operations of the station-server
// stand-in, on real files.
#include "standins/stationserver/ServerFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/link/ServerPath.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;

TEST(ServerPath, NamesUnderTheRootSplitIntoParts) {
  struct Case {
    std::string name;
    std::vector<std::string> parts;
  } cases[] = {
      {"C:\\KORU\\FORMS\\WEBREP\\a.htm", {"FORMS", "WEBREP", "a.htm"}},
      {"c:\\koru\\INI\\Reports.set", {"INI", "Reports.set"}},
      {"C:/KORU/x", {"x"}},
      {"C:\\KORU\\", {}},
      {"FORMS\\\\REPORT\\b.frm", {"FORMS", "REPORT", "b.frm"}},
      {"Отчеты\\Сумма.htm"_cp, {"Отчеты"_cp, "Сумма.htm"_cp}},
      {"a..b\\...", {"a..b", "..."}},
  };
  for (const auto& c : cases) EXPECT_EQ(ServerNameParts(c.name), c.parts) << c.name;
}

TEST(ServerPath, NamesOutsideTheRootAreRefused) {
  const char* bad[] = {"",
                       "C:\\KORU\\..\\Windows\\win.ini",
                       "FORMS\\..\\..\\etc\\passwd",
                       "..",
                       ".\\x",
                       "C:\\KORUX\\a",
                       "D:\\data\\x.fdb",
                       "C:\\Windows\\win.ini",
                       "\\\\SRV\\C\\KORU\\x",
                       "/etc/passwd",
                       "\\x",
                       "C:x",
                       "a\\b:c",
                       "a\nb"};
  for (const char* name : bad) EXPECT_THROW(ServerNameParts(name), EServerPathError) << name;
}

class ServerFilesTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  TServerFiles files{dir.path()};
};

TEST_F(ServerFilesTest, WholeFilesAndBlocksRoundTrip) {
  std::string data;
  for (int i = 0; i < 3000; ++i) data += static_cast<char>(i * 7);
  files.MakeFolder("C:\\KORU\\FORMS\\WEBREP\\");
  ASSERT_TRUE(files.PutFile("C:\\KORU\\FORMS\\WEBREP\\a.bin", data).Ok);
  EXPECT_EQ(test::ReadFile(dir / "FORMS/WEBREP/a.bin"), data);
  EXPECT_TRUE(files.FileExists("forms\\webrep\\A.BIN"));  // any letter case
  EXPECT_FALSE(files.FileExists("FORMS\\WEBREP"));         // a folder is no file
  EXPECT_EQ(files.GetFile("FORMS\\WEBREP\\a.bin").Data, data);

  struct Case {
    std::int64_t offset;
    std::uint32_t size;
    std::size_t count;
    bool eof;
  } cases[] = {{0, 1000, 1000, false}, {2000, 1000, 1000, true}, {2500, 1000, 500, true}, {3000, 10, 0, true},
               {9000, 10, 0, true}};
  for (const auto& c : cases) {
    auto r = files.GetBlock("FORMS\\WEBREP\\a.bin", c.offset, c.size);
    ASSERT_TRUE(r.Ok) << c.offset;
    EXPECT_EQ(r.Data.size(), c.count) << c.offset;
    EXPECT_EQ(r.Eof, c.eof) << c.offset;
    EXPECT_EQ(r.Data, data.substr(std::min<std::size_t>(c.offset, data.size()), c.count)) << c.offset;
  }
}

TEST_F(ServerFilesTest, FailuresCarryWindowsCodes) {
  auto missing = files.GetBlock("nope.txt", 0, 10);
  EXPECT_FALSE(missing.Ok);
  EXPECT_EQ(missing.ErrorCode, 2);
  EXPECT_NE(missing.ErrorText.find("nope.txt"), std::string::npos);
  auto noFolder = files.PutFile("no\\such\\folder\\x.txt", "x");
  EXPECT_FALSE(noFolder.Ok);
  EXPECT_EQ(noFolder.ErrorCode, 2);
  EXPECT_FALSE(files.GetFile("C:\\KORU\\").Ok);
}

TEST_F(ServerFilesTest, SymbolicLinksOutOfTheRootAreRefused) {
  test::TempDir outside;
  test::WriteFile(outside / "secret.txt", "secret");
  ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "out").c_str()), 0);
  EXPECT_THROW(files.GetFile("out\\secret.txt"), EServerPathError);
  EXPECT_THROW(files.PutFile("out\\new.txt", "x"), EServerPathError);
  EXPECT_THROW(files.GetFile("C:\\KORU\\..\\x"), EServerPathError);
}
