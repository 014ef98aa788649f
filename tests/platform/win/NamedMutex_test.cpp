// Named mutexes across threads and processes.
#include "platform/win/NamedMutex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/win/RootPath.h"
#include "support/TestEnv.h"

using namespace koru;

TEST(NamedMutex, SecondOpenerSeesAlreadyExists) {
  test::ScopedKoruRoot root;
  bool exists = true;
  auto a = NamedMutex::Create("Global\\JsonGateWindow", &exists);
  EXPECT_FALSE(exists);
  pid_t child = fork();
  if (child == 0) {
    bool e = false;
    auto b = NamedMutex::Create("Global\\JsonGateWindow", &e);
    _exit(e ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  a.reset();
  auto c = NamedMutex::Create("Global\\JsonGateWindow", &exists);
  EXPECT_FALSE(exists);
}

TEST(NamedMutex, LockOfKilledProcessIsTakenOverAsAbandoned) {
  test::ScopedKoruRoot root;
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t child = fork();
  if (child == 0) {
    auto m = NamedMutex::Create("held");
    m->Wait();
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
  waitpid(child, nullptr, 0);
  EXPECT_EQ(m->Wait(2000), WaitResult::Abandoned);
  m->Release();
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
      auto own = NamedMutex::Create("counter");
      for (int i = 0; i < 200; ++i) {
        NamedMutexGuard g(*own);
        NamedMutexGuard again(*own);
        int v = counter;
        std::this_thread::yield();
        counter = v + 1;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 800);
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
