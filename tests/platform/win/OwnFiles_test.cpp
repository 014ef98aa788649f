// Opening files the system writes by name: what another account can put at
// the name is refused by name, and what it leads to is left as it was.
#include "platform/win/OwnFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/TestEnv.h"

using namespace koru;

// Each open asked with O_CREAT and O_TRUNC (the most a writer asks): a
// link, a dangling link (whose target O_CREAT would have made), a second
// name of another file (which O_TRUNC would have cut), a FIFO (whose open
// for writing waits for a reader) and a folder are refused with the reason;
// the target keeps its bytes and nothing new appears. A missing name is
// made with the mode asked, and a file of ours is cut only then.
TEST(OwnFiles, WhatStandsAtTheNameIsRefusedAndWhatItLeadsToStays) {
  test::TempDir dir, outside;
  const std::string target = outside / "target";
  const std::string name = dir / "file";
  struct Case {
    const char* what;
    std::function<void()> plant;
    const char* reason;
  } cases[] = {
      {"link", [&] { ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0); }, "it is a link"},
      {"dangling link", [&] { ASSERT_EQ(::symlink((outside / "made").c_str(), name.c_str()), 0); }, "it is a link"},
      {"hard link", [&] { ASSERT_EQ(::link(target.c_str(), name.c_str()), 0); }, "it has other links"},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0); }, "it is not a regular file"},
  };
  for (const Case& c : cases) {
    for (const int access : {O_WRONLY, O_RDWR}) {
      SCOPED_TRACE(std::string(c.what) + (access == O_RDWR ? " read-write" : " write-only"));
      test::WriteFile(target, "theirs");
      std::filesystem::remove(name);
      c.plant();
      TOwnFileOpen how;
      const int fd = OpenOwnFile(name, access | O_CREAT | O_TRUNC | O_APPEND, 0600, how);
      EXPECT_EQ(fd, -1);
      if (fd >= 0) ::close(fd);
      EXPECT_EQ(how.Errno, 0);
      EXPECT_EQ(how.Why, c.reason);
      EXPECT_FALSE(how.Made);
      EXPECT_EQ(test::ReadFile(target), "theirs");
      EXPECT_FALSE(std::filesystem::exists(outside / "made"));
    }
  }
  std::filesystem::remove(name);
  test::MakeDirs(name);
  TOwnFileOpen how;
  EXPECT_EQ(OpenOwnFile(name, O_WRONLY | O_CREAT, 0600, how), -1);
  EXPECT_EQ(how.Errno, EISDIR);
  std::filesystem::remove(name);

  const mode_t old = ::umask(0);
  int fd = OpenOwnFile(name, O_WRONLY | O_CREAT | O_TRUNC, 0640, how);
  ::umask(old);
  ASSERT_GE(fd, 0) << how.Why;
  EXPECT_TRUE(how.Made);
  ASSERT_EQ(::write(fd, "ours", 4), 4);
  ::close(fd);
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  fd = OpenOwnFile(name, O_WRONLY | O_CREAT | O_TRUNC, 0600, how);
  ASSERT_GE(fd, 0) << how.Why;
  EXPECT_FALSE(how.Made);
  ::close(fd);
  EXPECT_EQ(test::ReadFile(name), "");
  // The descriptor does not stay non-blocking.
  fd = OpenOwnFile(name, O_WRONLY, 0, how);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  ::close(fd);
}

// A file of another account is refused unless the caller trusts its owner
// (the lock files trust the install's group).
TEST(OwnFiles, AnotherAccountsFileIsRefusedUnlessItsOwnerIsTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another account needs root";
  test::TempDir dir;
  const std::string name = dir / "file";
  test::WriteFile(name, "theirs");
  ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
  TOwnFileOpen how;
  EXPECT_EQ(OpenOwnFile(name, O_WRONLY | O_TRUNC, 0, how), -1);
  EXPECT_EQ(how.Why, "it belongs to another account (uid 65534, gid 65534)");
  EXPECT_EQ(test::ReadFile(name), "theirs");
  const int fd = OpenOwnFile(name, O_RDONLY, 0, how, [](const struct stat& st) { return st.st_gid == 65534; });
  EXPECT_GE(fd, 0) << how.Why;
  if (fd >= 0) ::close(fd);
}
