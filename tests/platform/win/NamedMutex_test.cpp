// Named mutexes across threads and processes.
#include "platform/win/NamedMutex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/win/RootPath.h"
#include "platform/win/SharedMemory.h"
#include "support/TestEnv.h"

using namespace koru;

// Exercises named mutexes between threads and forked processes, then the lock files that stand for
// them on disk. The first tests follow one name through creation, ownership, the owner's death and
// release. The later ones prepare the lock folder under a temporary root, call Create, and compare
// the error text and the modes and bytes left behind. Cases that need a second account run only as
// root and are otherwise reported as skipped.
TEST(NamedMutex, SecondOpenerSeesAlreadyExists) {
  test::ScopedKoruRoot root;
  // Starts as true so that the false expected below can only have been written by Create.
  bool exists = true;
  auto a = NamedMutex::Create("Global\\JsonGateWindow", &exists);
  EXPECT_FALSE(exists);
  // Taken before the fork, since getpid in the child would give the child's own pid.
  const pid_t parent = getpid();
  pid_t child = fork();
  if (child == 0) {
    test::EndWithTest(parent);
    bool e = false;
    auto b = NamedMutex::Create("Global\\JsonGateWindow", &e);
    // The child's finding travels in its exit code, 0 when the name already existed. _exit also
    // keeps the child from running the test program's own exit handlers.
    _exit(e ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The child has exited, so this was the last holder of the name; the next Create must find it
  // new again.
  a.reset();
  auto c = NamedMutex::Create("Global\\JsonGateWindow", &exists);
  EXPECT_FALSE(exists);
}

TEST(NamedMutex, LockOfKilledProcessIsTakenOverAsAbandoned) {
  test::ScopedKoruRoot root;
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  const pid_t parent = getpid();
  pid_t child = fork();
  if (child == 0) {
    test::EndWithTest(parent);
    auto m = NamedMutex::Create("held");
    m->Wait();
    // The byte is sent only after Wait has returned, so the parent's read doubles as proof that
    // the child owns the mutex. Sent earlier, the parent could take the lock first.
    char c = 1;
    (void)!write(pipefd[1], &c, 1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(pipefd[0], &c, 1), 1);
  auto m = NamedMutex::Create("held");
  EXPECT_EQ(m->Wait(50), WaitResult::Timeout);
  kill(child, SIGKILL);
  // Reaping the child makes sure it is gone before the next wait, which then meets a lock without
  // a living owner.
  waitpid(child, nullptr, 0);
  EXPECT_EQ(m->Wait(2000), WaitResult::Abandoned);
  m->Release();
  // Abandoned is reported once: after the new owner's Release the mutex is an ordinary free one.
  EXPECT_EQ(m->Wait(0), WaitResult::Acquired);
  m->Release();
  close(pipefd[0]);
  close(pipefd[1]);
}

TEST(NamedMutex, ExcludesThreadsAndIsRecursivePerThread) {
  test::ScopedKoruRoot root;
  auto m = NamedMutex::Create("counter");
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Each thread opens the name for itself, so exclusion must come from the name and not from
      // one shared object.
      auto own = NamedMutex::Create("counter");
      for (int i = 0; i < 200; ++i) {
        NamedMutexGuard g(*own);
        // A second guard in the same thread would wait for itself forever if the mutex were not
        // recursive.
        NamedMutexGuard again(*own);
        int v = counter;
        // Yielding between the read and the write invites lost updates: without exclusion two
        // threads could both read 5 and both store 6. With it, 4 threads of 200 rounds give 800.
        std::this_thread::yield();
        counter = v + 1;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 800);
  // The main thread never waited on this mutex, and a release by a thread that does not own it
  // throws.
  EXPECT_THROW(m->Release(), EOSError);
}

TEST(NamedMutex, UncreatableLockFolderIsAClearError) {
  test::TempDir dir;
  test::WriteFile(dir / "file", "x");
  SetKoruRoot(dir / "file");  // a file where the root folder should be
  try {
    NamedMutex::Create("x");
    ADD_FAILURE() << "no error";
  } catch (const EOSError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot create lock folder"), std::string::npos);
  }
  SetKoruRoot("");
}

namespace {

struct Mode {
  mode_t mode;
  uid_t uid;
  std::string bytes;
};
// Uses lstat, so a link is described itself and not its target. Bytes are read from regular files
// only, as reading a FIFO could block; a missing path gives mode 0 and the bytes "<missing>".
Mode ModeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {0, 0, "<missing>"};
  return {st.st_mode & 07777, st.st_uid, S_ISREG(st.st_mode) ? test::ReadFile(path) : std::string()};
}

// Only EOSError is turned into text; an exception of another type goes on to fail the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EOSError& e) {
    return e.what();
  }
  return "<no error>";
}

// The folder test below expects the message to call this uid "nobody", so the system's account
// list must map it to that name.
constexpr uid_t kNobody = 65534;

}  // namespace

// What another account could plant in the lock folder under a lock file's
// name: each is refused with its name in the message, and the file outside
// the install root it points at keeps its mode and bytes.
TEST(LockFiles, PlantedObjectsAreRefusedAndTheirTargetsLeftAlone) {
  test::TempDir outside;
  const std::string secret = outside / "secret";
  test::WriteFile(secret, "root only");
  ::chmod(secret.c_str(), 0600);
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    std::function<void(const std::string&)> plant;
    const char* reason;
    bool needsRoot;
  } cases[] = {
      {"link", [&](const std::string& p) { ASSERT_EQ(::symlink(secret.c_str(), p.c_str()), 0); }, "it is a link",
       false},
      {"dangling link", [&](const std::string& p) { ASSERT_EQ(::symlink((outside / "new").c_str(), p.c_str()), 0); },
       "it is a link", false},
      {"hard link", [&](const std::string& p) { ASSERT_EQ(::link(secret.c_str(), p.c_str()), 0); },
       "it has other links", false},
      {"fifo", [&](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file", false},
      {"file of another account",
       [&](const std::string& p) {
         test::WriteFile(p, "");
         ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
       },
       "belongs to another account", true},
  };
  // A failed ASSERT inside plant returns from that lambda alone; the loop goes on, and the checks
  // after it still run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !root) continue;
    test::ScopedKoruRoot koru;
    // Built with the same functions the locks' names come from, since the object must stand
    // exactly where Create will look.
    const std::string planted = LockFolder() + "/" + KernelObjectFileName("Global\\JsonGateWindow") + ".ref";
    c.plant(planted);
    const std::string msg = ErrorOf([] { NamedMutex::Create("Global\\JsonGateWindow"); });
    EXPECT_NE(msg.find("Cannot open lock file " + planted + ": "), std::string::npos) << msg;
    EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
    // The mapping's lock files are refused the same way.
    const std::string mapLock = LockFolder() + "/map." + KernelObjectFileName("IdGen") + ".lck";
    c.plant(mapLock);
    const std::string mapMsg = ErrorOf([] { SharedMemory::Create("IdGen", 4096); });
    EXPECT_NE(mapMsg.find(mapLock), std::string::npos) << mapMsg;
    // Opening through the link and then setting the mode or truncating would show here, on the
    // file outside the root.
    const Mode m = ModeOf(secret);
    EXPECT_EQ(m.mode, 0600u);
    EXPECT_EQ(m.bytes, "root only");
    // The dangling link's target must stay missing: an open that followed the link while creating
    // would have made it.
    EXPECT_EQ(ModeOf(outside / "new").bytes, "<missing>");
  }
  if (!root) GTEST_SKIP() << "the file of another account needs root";
}

// The lock folder is the account's own and closed to others; a folder that
// is a link, another account's or open to others for writing refuses the
// root and is left as it was; one others may only read is closed.
TEST(LockFiles, TheFolderIsPrivate) {
  {
    test::ScopedKoruRoot koru;
    auto m = NamedMutex::Create("Single");
    EXPECT_EQ(ModeOf(koru / "Locks").mode, 0700u);
    EXPECT_EQ(ModeOf(koru / "Locks/Single.ref").mode, 0600u);
    EXPECT_EQ(ModeOf(koru / "Locks/Single.lck").mode, 0600u);
  }
  {
    test::ScopedKoruRoot koru;
    test::MakeDirs(koru / "Locks");
    ::chmod((koru / "Locks").c_str(), 0755);
    test::WriteFile(koru / "Locks/Old.lck", "");
    ::chmod((koru / "Locks/Old.lck").c_str(), 0644);
    auto m = NamedMutex::Create("Old");
    EXPECT_EQ(ModeOf(koru / "Locks").mode, 0700u);
    EXPECT_EQ(ModeOf(koru / "Locks/Old.lck").mode, 0600u);
  }
  // Each mode has a write bit for group or others: 0770 & 022 is 020, the other two give 022. The
  // sticky bit in 01777 does not excuse the folder.
  for (const mode_t open : {01777u, 0770u, 0722u}) {
    // The trace prints the mode in decimal: 01777 shows as 1023, 0770 as 504 and 0722 as 466.
    SCOPED_TRACE(open);
    test::ScopedKoruRoot koru;
    // The mode is set by a separate chmod because the umask would take bits away from one given at
    // creation.
    test::MakeDirs(koru / "Locks");
    ::chmod((koru / "Locks").c_str(), open);
    const std::string msg = ErrorOf([] { NamedMutex::Create("Open"); });
    EXPECT_NE(msg.find("Cannot create lock folder " + koru / "Locks" + ": The install root's folder " + koru / "Locks" +
                       " is open to other accounts for writing"),
              std::string::npos)
        << msg;
    EXPECT_NE(msg.find("other accounts use it through its servers"), std::string::npos) << msg;
    EXPECT_EQ(ModeOf(koru / "Locks").mode, open);
    EXPECT_EQ(ModeOf(koru / "Locks/Open.ref").bytes, "<missing>");
  }
  {
    test::TempDir outside;
    test::ScopedKoruRoot koru;
    ASSERT_EQ(::symlink(outside.path().c_str(), (koru / "Locks").c_str()), 0);
    const std::string msg = ErrorOf([] { NamedMutex::Create("x"); });
    EXPECT_NE(msg.find("Cannot create lock folder " + koru / "Locks" + ": The install root's folder " + koru / "Locks" +
                       " is a link"),
              std::string::npos)
        << msg;
    EXPECT_EQ(ModeOf(outside.path()).mode, 0700u);
    EXPECT_EQ(ModeOf(outside / "x.ref").bytes, "<missing>");
  }
  // Placed after the blocks above so that they run under any account; only the chown below needs
  // root.
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another account needs root";
  test::ScopedKoruRoot koru;
  // With mode 0700 the owner is the only thing left to refuse.
  test::MakeDirs(koru / "Locks");
  ::chmod((koru / "Locks").c_str(), 0700);
  ASSERT_EQ(::chown((koru / "Locks").c_str(), kNobody, kNobody), 0);
  const std::string msg = ErrorOf([] { NamedMutex::Create("x"); });
  EXPECT_NE(msg.find("Cannot create lock folder " + koru / "Locks" + ": The install root's folder " + koru / "Locks" +
                     " belongs to the account nobody"),
            std::string::npos)
      << msg;
  EXPECT_EQ(ModeOf(koru / "Locks").mode, 0700u);
}

// Another account can neither open nor hold a lock file, so it cannot stall
// the system's requests; the system's own processes still share the lock.
TEST(LockFiles, AnotherAccountCannotHoldALock) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another account needs root";
  // The root is opened to 0755 so that the other account can pass through it and is stopped at the
  // lock folder, not before.
  test::ScopedKoruRoot koru;
  ::chmod(koru.path().c_str(), 0755);
  auto m = NamedMutex::Create("Global\\Busy");
  const std::string file = LockFolder() + "/" + KernelObjectFileName("Global\\Busy") + ".lck";
  // With -n flock gives up at once when it cannot lock, and sleep runs only under a lock it holds.
  // A nonzero result in under 3 seconds therefore means the lock was never held.
  const std::string cmd = "setpriv --reuid=nobody --regid=nogroup --clear-groups -- flock -n '" + file +
                          "' sleep 3 2>/dev/null";
  const auto start = std::chrono::steady_clock::now();
  const int rc = std::system(cmd.c_str());
  EXPECT_NE(rc, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(m->Wait(0), WaitResult::Acquired);
  m->Release();
}

// A root is never shared through a group: KORU_GROUP, which older versions
// read, is refused by name with the way to share instead, and no lock
// folder is made.
TEST(LockFiles, TheInstallsGroupIsRefused) {
  test::ScopedKoruRoot koru;
  ::setenv("KORU_GROUP", "nogroup", 1);
  // The variable belongs to the whole process, so it is removed right after this call, before the
  // checks and later tests.
  const std::string msg = ErrorOf([] { NamedMutex::Create("Shared"); });
  ::unsetenv("KORU_GROUP");
  EXPECT_NE(msg.find("KORU_GROUP=nogroup is refused: a root belongs to one account"), std::string::npos) << msg;
  EXPECT_NE(msg.find("through its servers"), std::string::npos) << msg;
  // Has to come before the last Create, which makes the folder. That call uses the same name and
  // succeeds, so the variable alone caused the refusal.
  EXPECT_EQ(ModeOf(koru / "Locks").bytes, "<missing>");
  EXPECT_NO_THROW(NamedMutex::Create("Shared"));
}
