// Global mutexes and file mappings seen from two processes, and their errors.
#include "Library/KernelObjects.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/win/RootPath.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

// Runs body in a child process and returns its exit code.
template <class Body>
int InChild(Body body) {
  // The pid is taken before the fork: the child passes it to EndWithTest, and asking for it only
  // in the child could already name another process if the test had died in between.
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    test::EndWithTest(parent);
    // 99 stays as the exit code when body throws. The exception is swallowed so that it cannot
    // unwind into the child's copy of the test run, and no body here returns 99, so the caller's
    // check for 0 fails.
    int code = 99;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code; it gives -1, which also differs from the expected
  // 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// compare() clips the range to the length of s, so a text shorter than the prefix is simply
// unequal.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
bool EndsWith(const std::string& s, const std::string& suffix) {
  // The length test must come first: with a longer suffix the unsigned subtraction would wrap
  // round and compare() would throw out_of_range.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

TEST(KernelObjects, SecondProcessSeesAlreadyExists) {
  test::ScopedKoruRoot root;
  // 77 is neither 0 nor kErrorAlreadyExists, so a later 0 shows that the call itself wrote the
  // result.
  std::uint32_t err = 77;
  auto m = CreateGlobalMutex("JsonGateService", &err);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(m->Name(), "Global\\JsonGateService");
  // A failed expectation inside the child would not reach this process, so the child reports
  // through its exit code.
  EXPECT_EQ(InChild([] {
              std::uint32_t e = 0;
              auto other = CreateGlobalMutex("JsonGateService", &e);
              return e == kErrorAlreadyExists ? 0 : 1;
            }),
            0);
  auto again = CreateGlobalMutex("JsonGateService", &err);  // a second handle in this process
  EXPECT_EQ(err, kErrorAlreadyExists);
  // Both handles of this process have to go before the name counts as new again; closing only one
  // would leave the object in being.
  m.reset();
  again.reset();
  EXPECT_NE(CreateGlobalMutex("JsonGateService", &err), nullptr);
  EXPECT_EQ(err, 0u);
  EXPECT_NE(CreateGlobalMutex("NoErrorWanted"), nullptr);
}

TEST(KernelObjects, OverLongAndOddNamesStillNameOneObject) {
  test::ScopedKoruRoot root;
  // The length 3 is given for the last name because a plain literal would stop at the zero byte
  // and name "a" instead.
  for (const std::string& name : {std::string(3000, 'x'), "Отчет/..\\*?"_cp, std::string("a\0b", 3)}) {
    std::uint32_t err = 77;
    auto a = CreateGlobalMutex(name, &err);
    EXPECT_EQ(err, 0u);
    auto b = CreateGlobalMutex(name, &err);
    EXPECT_EQ(err, kErrorAlreadyExists);
    // The mapping takes the same name while both mutexes are open and still reports 0, so mutexes
    // and mappings do not collide by name.
    auto m = CreateGlobalFileMapping(kInvalidHandleValue, kPageReadWrite, 0, 16, name, &err);
    EXPECT_EQ(err, 0u);
  }
}

TEST(KernelObjects, MutexOfAKilledHolderIsTakenOver) {
  test::ScopedKoruRoot root;
  // The pipe tells the parent when the child holds the mutex. Without it the parent could get
  // there first, and the timeout below would not be seen.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    test::EndWithTest(parent);
    auto m = CreateGlobalMutex("IdGenLock");
    m->Wait();
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  auto m = CreateGlobalMutex("IdGenLock");
  // The child is asleep in pause() with the mutex held, so a short wait has to run out.
  EXPECT_EQ(m->Wait(50), WaitResult::Timeout);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // Abandoned still hands over the mutex, which is why Release follows. The kill and waitpid
  // before it make sure that the holder is gone.
  EXPECT_EQ(m->Wait(5000), WaitResult::Abandoned);
  m->Release();
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(KernelObjects, PlainNameWhenTheGlobalOneCannotBeMade) {
  test::ScopedKoruRoot root;
  // A folder where the global mutex's file would go makes the global create fail.
  test::MakeDirs(LockFolder() + "/" + KernelObjectFileName("Global\\Single") + ".ref");
  std::uint32_t err = 77;
  auto m = CreateGlobalMutex("Single", &err);
  ASSERT_NE(m, nullptr);
  // The name without "Global\" shows that the second attempt was used, and err is that attempt's
  // 0, not the failure of the first.
  EXPECT_EQ(m->Name(), "Single");
  EXPECT_EQ(err, 0u);
}

TEST(KernelObjects, LockFolderThatCannotBeMadeGivesTheContextChain) {
  test::ScopedKoruRoot root;
  // A regular file stands where a parent folder is needed, so making "file/sub" fails with
  // ENOTDIR, the system error looked for in the message below.
  test::WriteFile(root / "file", "not a folder");
  SetKoruRoot(root / "file/sub");
  try {
    CreateGlobalMutex("X");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "Exception");
    const std::string msg = e.Message();
    // The message is checked in three parts: the step and its error text at the start, the
    // system's reason somewhere inside, and the class mark at the end. Cp1251ToUtf8 only makes a
    // failure readable.
    EXPECT_TRUE(StartsWith(msg, "СозданиеМьютекса -> Ошибка создания объекта \"мьютекс\": "_cp)) << Cp1251ToUtf8(msg);
    EXPECT_NE(msg.find(SysErrorMessage(ENOTDIR)), std::string::npos) << Cp1251ToUtf8(msg);
    EXPECT_TRUE(EndsWith(msg, " <# Exception #>")) << Cp1251ToUtf8(msg);
  }
  try {
    CreateGlobalFileMapping(kInvalidHandleValue, kPageReadWrite, 0, 64, "Y");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    const std::string msg = e.Message();
    EXPECT_TRUE(StartsWith(msg, "СозданиеFileMapping -> Ошибка создания объекта \"FileMapping\": "_cp))
        << Cp1251ToUtf8(msg);
    EXPECT_TRUE(EndsWith(msg, " <# Exception #>"));
  }
  // The root goes back to the temporary folder before the scoped root object ends.
  SetKoruRoot(root.path());
}

TEST(KernelObjects, SharedMemoryHoldsTheSameBytesInTwoProcesses) {
  test::ScopedKoruRoot root;
  std::uint32_t err = 77;
  // The size comes as a high and a low half, here 0 and 4096.
  auto map = CreateGlobalFileMapping(kInvalidHandleValue, kPageReadWrite, 0, 4096, "IdGenMemory", &err);
  EXPECT_EQ(err, 0u);
  auto* mine = static_cast<char*>(map->MapView());
  std::strcpy(mine, "from parent");
  // The child's codes tell the failures apart: 1 means the mapping was not found as existing, 2
  // that the parent's bytes were not seen. It writes at offset 100, well past the 12 bytes of
  // "from parent" with its end mark, so both texts survive.
  EXPECT_EQ(InChild([] {
              std::uint32_t e = 0;
              auto other = CreateGlobalFileMapping(kInvalidHandleValue, kPageReadWrite, 0, 4096, "IdGenMemory", &e);
              if (e != kErrorAlreadyExists) return 1;
              auto* view = static_cast<char*>(other->MapView());
              if (std::strcmp(view, "from parent") != 0) return 2;
              std::strcpy(view + 100, "from child");
              return 0;
            }),
            0);
  EXPECT_STREQ(mine + 100, "from child");
  EXPECT_TRUE(SharedMemory::UnmapView(mine));
  // The address is no longer mapped, so a second unmap returns false instead of succeeding twice.
  EXPECT_FALSE(SharedMemory::UnmapView(mine));
  map.reset();
  // With every handle closed the mapping is gone: the next one is new and zeroed.
  map = CreateGlobalFileMapping(kInvalidHandleValue, kPageReadWrite, 0, 4096, "IdGenMemory", &err);
  EXPECT_EQ(err, 0u);
  auto* fresh = static_cast<char*>(map->MapView());
  EXPECT_EQ(fresh[0], 0);
  EXPECT_EQ(fresh[100], 0);
  SharedMemory::UnmapView(fresh);
}

TEST(KernelObjects, MappingLeftByAKilledProcessStartsFresh) {
  test::ScopedKoruRoot root;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    test::EndWithTest(parent);
    // The child is killed with the handle open and the view mapped, so none of its own cleanup
    // runs.
    auto m = CreateGlobalFileMapping(kInvalidHandleValue, kPageReadWrite, 0, 64, "Crashy");
    std::strcpy(static_cast<char*>(m->MapView()), "stale");
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  std::uint32_t err = 77;
  auto m = CreateGlobalFileMapping(kInvalidHandleValue, kPageReadWrite, 0, 64, "Crashy", &err);
  // The result must be 0, not kErrorAlreadyExists, and the first byte zero instead of the 's' of
  // "stale".
  EXPECT_EQ(err, 0u);
  auto* view = static_cast<char*>(m->MapView());
  EXPECT_EQ(view[0], 0);
  SharedMemory::UnmapView(view);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(KernelObjects, MappingOfAFileAndBadArguments) {
  test::ScopedKoruRoot root;
  const std::string path = root / "data.bin";
  test::WriteFile(path, "abc");
  int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // The file has 3 bytes and the mapping asks for 16, so the file grows: reading it back gives
  // "aXc" and 13 zero bytes.
  auto map = CreateGlobalFileMapping(fd, kPageReadWrite, 0, 16, "FileView");
  EXPECT_EQ(map->Size(), 16u);
  auto* view = static_cast<char*>(map->MapView(kFileMapAllAccess, 0, 16));
  EXPECT_EQ(std::string(view, 3), "abc");
  view[1] = 'X';
  SharedMemory::UnmapView(view);
  ::close(fd);
  EXPECT_EQ(test::ReadFile(path), std::string("aXc") + std::string(13, '\0'));

  // A paging-file mapping of size 0 is refused.
  EXPECT_THROW(CreateGlobalFileMapping(kInvalidHandleValue, kPageReadWrite, 0, 0, "Empty"), Exception);
  // A read-only mapping gives no writable view; a view past the end is refused.
  auto ro = SharedMemory::Create("", 128, kInvalidHandleValue, kPageReadOnly);
  EXPECT_THROW(ro->MapView(kFileMapWrite), EOSError);
  EXPECT_NE(ro->MapView(kFileMapRead), nullptr);
  // The view would end at 64 + 100 = 164, past the 128 bytes of the mapping.
  EXPECT_THROW(ro->MapView(kFileMapRead, 64, 100), EOSError);
  // A view at an offset inside a page.
  auto rw = SharedMemory::Create("", 8192);
  auto* whole = static_cast<char*>(rw->MapView());
  // The system maps only from page boundaries. With 4096-byte pages, 5000 lies 904 bytes into the
  // second page, so the returned address has to be moved on by that much to meet whole[5000].
  auto* part = static_cast<char*>(rw->MapView(kFileMapAllAccess, 5000, 10));
  part[0] = 'q';
  EXPECT_EQ(whole[5000], 'q');
}
