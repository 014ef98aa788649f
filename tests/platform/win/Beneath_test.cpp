// Opening below a held folder: every part is judged as it is opened, and
// what stands at a name of another account's making is refused by that name.
#include "platform/win/Beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

// An owner test that takes only a uid no file here has, to stand for
// "another account's" without needing a second account.
bool NobodysOnly(const struct stat& st) { return st.st_uid == 65534; }

}  // namespace

TEST(Beneath, EachPartIsJudgedAndTheRefusalNamesIt) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> plant;  // given the held folder
    const char* rel;
    bool folder;
    const char* part;  // the part named, empty when the open succeeds
    const char* why;
  } cases[] = {
      {"a file of ours", [](const std::string&) {}, "INI/cnf.set", false, "", ""},
      {"a folder of ours", [](const std::string&) {}, "INI", true, "", ""},
      {"a linked folder",
       [](const std::string& r) {
         std::filesystem::rename(r + "/INI", r + "/INI.real");
         ASSERT_EQ(::symlink("INI.real", (r + "/INI").c_str()), 0);
       },
       "INI/cnf.set", false, "INI", "it is a link"},
      {"a linked file",
       [](const std::string& r) {
         std::filesystem::remove(r + "/INI/cnf.set");
         ASSERT_EQ(::symlink("/etc/passwd", (r + "/INI/cnf.set").c_str()), 0);
       },
       "INI/cnf.set", false, "INI/cnf.set", "it is a link"},
      {"a hard-linked file",
       [](const std::string& r) { ASSERT_EQ(::link((r + "/INI/cnf.set").c_str(), (r + "/other").c_str()), 0); },
       "INI/cnf.set", false, "INI/cnf.set", "it has other links"},
      {"a folder others may write", [](const std::string& r) { ::chmod((r + "/INI").c_str(), 0777); }, "INI/cnf.set",
       false, "INI", "others may write it"},
      {"a file others may write", [](const std::string& r) { ::chmod((r + "/INI/cnf.set").c_str(), 0666); },
       "INI/cnf.set", false, "INI/cnf.set", "others may write it"},
      {"a FIFO", [](const std::string& r) { ASSERT_EQ(::mkfifo((r + "/INI/pipe").c_str(), 0600), 0); }, "INI/pipe",
       false, "INI/pipe", "it is not a regular file"},
      {"a file where a folder is asked", [](const std::string&) {}, "INI/cnf.set/x", false, "INI/cnf.set",
       "it is not a folder"},
      {"a name that climbs out", [](const std::string&) {}, "INI/../../etc/passwd", false, "INI/../../etc/passwd",
       "the name leaves its folder"},
      {"an absolute name", [](const std::string&) {}, "/etc/passwd", false, "/etc/passwd",
       "the name leaves its folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string root = dir.path();
    ASSERT_EQ(::mkdir((root + "/INI").c_str(), 0700), 0);
    test::WriteFile(root + "/INI/cnf.set", "[Main]\n");
    ::chmod((root + "/INI/cnf.set").c_str(), 0600);
    c.plant(root);
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(rootFd, 0);
    TBeneathOpen result;
    const int fd = c.folder ? OpenFolderBeneath(rootFd, c.rel, result) : OpenFileBeneath(rootFd, c.rel, O_RDONLY, 0, result);
    ::close(rootFd);
    if (*c.part == 0) {
      EXPECT_GE(fd, 0) << BeneathText(result);
    } else {
      EXPECT_LT(fd, 0);
      EXPECT_EQ(result.Part, c.part);
      EXPECT_EQ(result.Why, c.why);
    }
    if (fd >= 0) ::close(fd);
  }
}

// Another account's folder on the way is refused, and a file made below a
// judged folder is made there exclusively, never through a link planted at
// its name.
TEST(Beneath, AnotherAccountsPartAndMakingAFile) {
  test::TempDir dir;
  const std::string root = dir.path();
  ASSERT_EQ(::mkdir((root + "/LogFiles").c_str(), 0700), 0);
  const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(rootFd, 0);
  TBeneathOpen result;
  EXPECT_LT(OpenFolderBeneath(rootFd, "LogFiles", result, NobodysOnly), 0);
  EXPECT_EQ(result.Part, "LogFiles");
  EXPECT_EQ(result.Why.rfind("it belongs to another account (uid ", 0), 0u) << result.Why;

  const int made = OpenFileBeneath(rootFd, "LogFiles/new.log", O_WRONLY | O_CREAT | O_APPEND, 0600, result);
  ASSERT_GE(made, 0) << BeneathText(result);
  EXPECT_TRUE(result.Made);
  ::close(made);
  ASSERT_EQ(::symlink((root + "/target").c_str(), (root + "/LogFiles/planted.log").c_str()), 0);
  EXPECT_LT(OpenFileBeneath(rootFd, "LogFiles/planted.log", O_WRONLY | O_CREAT | O_TRUNC, 0600, result), 0);
  EXPECT_EQ(result.Why, "it is a link");
  EXPECT_FALSE(std::filesystem::exists(root + "/target"));
  ::close(rootFd);
}

// Names in any letter case, as the Windows-form names of the system give
// them: a part matches an entry that differs only in case (Cyrillic too),
// the exact entry first; the match is judged like any part, and without the
// option only the exact name is opened.
TEST(Beneath, AnyCaseNamesFindTheEntryAndJudgeIt) {
  test::TempDir dir;
  const std::string root = dir.path();
  ASSERT_EQ(::mkdir((root + "/Forms").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((root + "/Forms/Отчеты"_utf8).c_str(), 0700), 0);
  test::WriteFile(root + "/Forms/Отчеты/Смена.html"_utf8, "shift");
  test::WriteFile(root + "/Forms/Отчеты/a.frm"_utf8, "lower");
  test::WriteFile(root + "/Forms/Отчеты/A.frm"_utf8, "upper");
  ASSERT_EQ(::symlink("a.frm", (root + "/Forms/Отчеты/Link.frm"_utf8).c_str()), 0);
  const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(rootFd, 0);
  struct Case {
    std::string rel;
    TBeneathNames names;
    const char* bytes;  // what is read, or empty when refused
    const char* why;
  } cases[] = {
      {"FORMS/ОТЧЕТЫ/смена.HTML"_utf8, TBeneathNames::AnyCase, "shift", ""},
      {"FORMS/ОТЧЕТЫ/смена.HTML"_utf8, TBeneathNames::Exact, "", "No such file or directory"},
      {"forms/отчеты/A.frm"_utf8, TBeneathNames::AnyCase, "upper", ""},
      {"forms/отчеты/a.frm"_utf8, TBeneathNames::AnyCase, "lower", ""},
      {"forms/отчеты/LINK.FRM"_utf8, TBeneathNames::AnyCase, "", "it is a link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    TBeneathOpen result;
    const int fd = OpenFileBeneath(rootFd, c.rel, O_RDONLY, 0, result, {}, c.names);
    if (*c.bytes == 0) {
      EXPECT_LT(fd, 0);
      EXPECT_EQ(result.Why, c.why);
      continue;
    }
    ASSERT_GE(fd, 0) << BeneathText(result);
    char buf[16] = {};
    EXPECT_EQ(::read(fd, buf, sizeof buf - 1), static_cast<ssize_t>(std::strlen(c.bytes)));
    EXPECT_STREQ(buf, c.bytes);
    ::close(fd);
  }
  ::close(rootFd);
}
