// Test helpers: temporary folders and files.
#include "support/TestEnv.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/win/RootPath.h"

namespace koru::test {

TDateTime FarClock() {
  // Fixed at the first call and shared by later scopes, so the clock runs on between them. A day
  // is 1.0: 60 seconds after that call it reads 23:44.
  static const auto start = std::chrono::steady_clock::now();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return EncodeDateTime(2026, 6, 1, 23, 43, 0, 0) + secs / 86400.0;
}
ScopedFarClock::ScopedFarClock() { SetNowFunction(&FarClock); }
// Clears the override instead of restoring an earlier one, so an inner scope's end also ends the
// outer scope's clock.
ScopedFarClock::~ScopedFarClock() { SetNowFunction(nullptr); }

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/koru-test-XXXXXX";
  // mkdtemp replaces the X's in place, hence the writable buffer; an unset or empty TMPDIR falls
  // back to /tmp.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload reports a failed removal without throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedKoruRoot::ScopedKoruRoot() { SetKoruRoot(dir_.path()); }
// The root is reset before the member dir_ is destroyed, so it does not point at a removed folder.
ScopedKoruRoot::~ScopedKoruRoot() { SetKoruRoot(""); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::path p(path);
  // A bare file name has an empty parent path, which is not passed to create_directories.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << bytes;
}

void MakeDirs(const std::string& path) { std::filesystem::create_directories(path); }

pid_t StartProgram(const TProgramRun& run) {
  if (run.Args.empty()) return 0;
  // execve wants writable char pointers. They point into these copies, which must not change once
  // argv is filled.
  std::vector<std::string> args = run.Args;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = run.Env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // The '=' is kept in the compared name, so an override of PATH does not also drop PATHEXT.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& mine : run.Env) replaced = replaced || mine.compare(0, name.size(), name) == 0;
    if (!replaced) env.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Everything the child needs is made before the fork: between fork and
  // exec it calls only what is safe in the child of a threaded process.
  const int outFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  // Opening one file twice would give two separate offsets, and the streams would overwrite each
  // other; dup2 shares one.
  const bool sameFile = !run.Stderr.empty() && run.Stderr == run.Stdout;
  const pid_t parent = ::getpid();
  // A failed exec writes its errno here; a started program closes it.
  int failed[2];
  // Close-on-exec is what signals success: a started program drops the write end and the parent
  // reads end of file.
  if (::pipe2(failed, O_CLOEXEC) != 0) return 0;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(failed[0]);
    ::close(failed[1]);
    return 0;
  }
  if (pid == 0) {
    // The program ends with the test however the test ends (an abort, a
    // kill at ctest's time-out): the kernel kills it when the thread that
    // started it ends, so a test starts it from its own thread.
    EndWithTest(parent);
    auto redirect = [&](const std::string& file, int to) {
      const int fd = ::open(file.c_str(), outFlags, 0600);
      // dup2 clears close-on-exec on the copy, so the stream survives exec. A failure here exits
      // with 127 without writing to the pipe, so the caller still gets a pid and sees 127 on
      // waiting.
      if (fd < 0 || ::dup2(fd, to) < 0) ::_exit(127);
      ::close(fd);
    };
    if (!run.Stdout.empty()) redirect(run.Stdout, 1);
    if (sameFile) {
      if (::dup2(1, 2) < 0) ::_exit(127);
    } else if (!run.Stderr.empty()) {
      redirect(run.Stderr, 2);
    }
    ::execve(argv[0], argv.data(), envp.data());
    // Saved at once, as later calls may change errno.
    const int err = errno;
    (void)!::write(failed[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(failed[1]);
  int err = 0;
  ssize_t got;
  // Blocks until exec succeeds or the child ends. The parent's own write end must be closed first,
  // or end of file would never come.
  while ((got = ::read(failed[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(failed[0]);
  if (got > 0) {
    // Reaps the failed child so that no zombie remains.
    WaitProgram(pid);
    return 0;
  }
  return pid;
}

int WaitProgram(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A program killed by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int WaitProgramBounded(pid_t pid, int ms) {
  // Counts sleeps, not clock time: ms = 50 polls at 0, 20 and 40. With ms at 0 or below the
  // program is killed without a poll.
  for (int waited = 0; waited < ms; waited += 20) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::usleep(20000);
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return -1;
}

std::string StderrOf(const std::function<void()>& f) {
  TempDir dir;
  const std::string file = dir / "stderr.txt";
  // Flushed on both sides of f, so buffered text lands in the stream that was current when it was
  // written.
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(fd, 2);
  ::close(fd);
  f();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  return ReadFile(file);
}

int RunProgram(const TProgramRun& run) {
  const pid_t pid = StartProgram(run);
  return pid == 0 ? -1 : WaitProgram(pid);
}

void EndWithTest(pid_t parent) {
  // The parent check must follow prctl: a parent that died before the call would send no signal,
  // but the child then has a different parent pid.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
}

pid_t SpawnEndingWithTest(char* const argv[], char* const envp[], const char* stdoutFile) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid < 0 ? -1 : pid;
  EndWithTest(parent);
  if (stdoutFile) {
    // Without O_CREAT or O_TRUNC the file must already exist and keeps its old length; a failure
    // shows only as exit status 127.
    const int fd = ::open(stdoutFile, O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(127);
  }
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

}  // namespace koru::test
