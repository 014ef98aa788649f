// Test helpers: private temporary folders, a sandboxed install root, files.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"

namespace koru::test {

// A fresh 0700 folder under $TMPDIR, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Points the install root at a fresh temporary folder for the scope.
class ScopedKoruRoot {
 public:
  ScopedKoruRoot();
  ~ScopedKoruRoot();
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }

 private:
  TempDir dir_;
};

// The clock of tests that keep report outputs: real seconds from a late
// evening far from every time of the fixtures, so that masking the print
// time in an output never meets a time of its data. Its hour has two digits,
// as the kept outputs' print times do.
TDateTime FarClock();
// Sets that clock for the scope.
class ScopedFarClock {
 public:
  ScopedFarClock();
  ~ScopedFarClock();
  ScopedFarClock(const ScopedFarClock&) = delete;
  ScopedFarClock& operator=(const ScopedFarClock&) = delete;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// Creates the folder and its parents.
void MakeDirs(const std::string& path);
// The source tree's root and the build tree's root.
std::string SourceDir();
std::string BinaryDir();

// A program started as a user starts it: Args[0] is its path; its standard
// output and error go to the named files (empty: this process's; the same
// name: one file for both); Env entries ("NAME=value") replace or add to
// this process's environment. It ends with the test process however that
// ends (killed when the thread that started it ends).
struct TProgramRun {
  std::vector<std::string> Args;
  std::string Stdout, Stderr;
  std::vector<std::string> Env;
};
// Its process id, or 0 when it could not be started.
pid_t StartProgram(const TProgramRun& run);
// Waits for it: its exit status, or 128 + the signal that ended it.
int WaitProgram(pid_t pid);
// Runs it to its end: its exit status, or -1 when it could not be started.
int RunProgram(const TProgramRun& run);
// Waits up to ms for it: its exit status (128 + the signal that ended it),
// or -1 when it still ran (it is killed then), so that no test hangs on a
// program that blocks.
int WaitProgramBounded(pid_t pid, int ms = 20000);

// What this process writes to its standard error stream while f runs.
std::string StderrOf(const std::function<void()>& f);

// The first call in a child a test forks itself: the kernel kills the child
// when the thread that forked it ends, however it ends (an abort, ctest's
// kill at its time-out), so that nothing the test started outlives it.
// parent is getpid() before the fork; when that process is already gone the
// child ends at once. Safe between fork and exec.
void EndWithTest(pid_t parent);
// Starts argv[0] with argv and envp as a child that ends with the test
// (EndWithTest), its standard output to stdoutFile when one is given.
// Its pid, or -1 when it could not be forked.
pid_t SpawnEndingWithTest(char* const argv[], char* const envp[], const char* stdoutFile = nullptr);

}  // namespace koru::test
