// Named outputs: written over nothing or a plain regular file only.
#include "platform/rtl/OutputFiles.h"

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
