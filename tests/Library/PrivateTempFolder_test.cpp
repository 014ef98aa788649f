// The private temporary folder (answers spooled to a file, report temporary
// files) when another account, a real one made with useradd, made its fixed
// name first in the shared temporary folder: its folder, open or closed, or
// its link to a folder of root's. Nothing of that account's changes what the
// program gets: a folder of this user's alone (0700) of a name nobody can
// take, where a file is made and read back; the account's folder and the
// folder its link names keep their entries, owners and modes. A link that
// this user's own private folder holds is refused by name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "Library/Tools.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "support/OtherAccount.h"
#include "support/TestEnv.h"

using namespace koru;
using namespace koru::test;

namespace {

// TMPDIR set for the span of a case.
class TTmpDir {
 public:
  explicit TTmpDir(const std::string& dir) {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old, had_ = true;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TTmpDir() {
    if (had_) ::setenv("TMPDIR", saved_.c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

 private:
  std::string saved_;
  bool had_ = false;
};

}  // namespace

TEST(PrivateTempFolder, ANameTakenFirstChangesNothing) {
  TOtherAccount account;
  if (!account.Made()) GTEST_SKIP() << "needs root (useradd)";
  const std::string mine = "/koru-" + std::to_string(::getuid());
  TempDir rootOnly;  // root's folder the account's link names
  WriteFile(rootOnly / "keep.txt", "root's\n");
  struct TCase {
    const char* Name;
    std::function<void(const std::string& base)> Plant;
    bool Fixed;  // the fixed name is this user's and is used
  } cases[] = {
      {"nothing there", [](const std::string&) {}, true},
      {"the account's closed folder",
       [&](const std::string& base) {
         MakeDirs(base + mine);
         ::chmod((base + mine).c_str(), 0700);
         account.Give(base + mine);
       },
       false},
      {"the account's folder open to all",
       [&](const std::string& base) {
         MakeDirs(base + mine);
         ::chmod((base + mine).c_str(), 0777);
         account.Give(base + mine);
       },
       false},
      {"the account's link to a folder of root's",
       [&](const std::string& base) {
         ASSERT_EQ(::symlink(rootOnly.path().c_str(), (base + mine).c_str()), 0);
         account.Give(base + mine);
       },
       false},
      {"this user's folder left open to all",
       [&](const std::string& base) {
         MakeDirs(base + mine);
         ::chmod((base + mine).c_str(), 0777);
       },
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir base;
    ::chmod(base.path().c_str(), 01777);  // a shared temporary folder
    c.Plant(base.path());
    const auto planted = TreeOf(base.path() + mine);
    const auto rootsOwn = TreeOf(rootOnly.path());
    TTmpDir tmp(base.path());
    std::string dir;
    ASSERT_NO_THROW(dir = Cp1251ToUtf8(GetTempDir()));
    if (c.Fixed) {
      EXPECT_EQ(dir, base.path() + mine + "/");
    } else {
      EXPECT_EQ(dir.rfind(base.path() + mine + "-", 0), 0u) << dir;
      EXPECT_EQ(TreeOf(base.path() + mine), planted);
    }
    struct stat st {};
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The same folder for the rest of the process, and usable: a spool file
    // made and read back, a report's folder made below it.
    EXPECT_EQ(Cp1251ToUtf8(GetTempDir()), dir);
    std::string name = dir + "answer-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string big(1 << 20, 'x');
    EXPECT_EQ(::pwrite(fd, big.data(), big.size(), 0), static_cast<ssize_t>(big.size()));
    ::close(fd);
    EXPECT_EQ(ReadFile(name), big);
    const int reports = OpenPrivateTempFolder("Groven/VELKMOVRA/Reports");
    EXPECT_GE(reports, 0);
    if (reports >= 0) ::close(reports);
    EXPECT_EQ(TreeOf(rootOnly.path()), rootsOwn);
  }
}

// A link inside this user's own private folder (only this user could have
// put it there) is refused by name, and nothing is made where it leads.
TEST(PrivateTempFolder, ALinkBelowItIsRefused) {
  const std::string mine = "/koru-" + std::to_string(::getuid());
  TempDir outside;
  for (const char* below : {"/Groven", "/Groven/VELKMOVRA"}) {
    SCOPED_TRACE(below);
    TempDir base;
    const std::string link = base.path() + mine + below;
    MakeDirs(link.substr(0, link.find_last_of('/')));
    ::chmod((base.path() + mine).c_str(), 0700);
    ::chmod((base.path() + mine + "/Groven").c_str(), 0700);
    ASSERT_EQ(::symlink(outside.path().c_str(), link.c_str()), 0);
    TTmpDir tmp(base.path());
    try {
      ::close(OpenPrivateTempFolder("Groven/VELKMOVRA/Reports"));
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message(), "The temporary folder " + link + " is not a private folder of this user");
    }
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
  }
}
