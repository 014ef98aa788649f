// Test helpers: temporary folders and files.
#include "support/TestEnv.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/win/RootPath.h"

namespace koru::test {

TDateTime FarClock() {
  static const auto start = std::chrono::steady_clock::now();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return EncodeDateTime(2026, 6, 1, 23, 43, 0, 0) + secs / 86400.0;
}
ScopedFarClock::ScopedFarClock() { SetNowFunction(&FarClock); }
ScopedFarClock::~ScopedFarClock() { SetNowFunction(nullptr); }

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/koru-test-XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedKoruRoot::ScopedKoruRoot() { SetKoruRoot(dir_.path()); }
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
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << bytes;
}

void MakeDirs(const std::string& path) { std::filesystem::create_directories(path); }

pid_t StartProgram(const TProgramRun& run) {
  if (run.Args.empty()) return 0;
  std::vector<std::string> args = run.Args;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = run.Env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& mine : run.Env) replaced = replaced || mine.compare(0, name.size(), name) == 0;
    if (!replaced) env.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!run.Stdout.empty())
    posix_spawn_file_actions_addopen(&fa, 1, run.Stdout.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!run.Stderr.empty() && run.Stderr == run.Stdout) posix_spawn_file_actions_adddup2(&fa, 1, 2);
  else if (!run.Stderr.empty())
    posix_spawn_file_actions_addopen(&fa, 2, run.Stderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : 0;
}

int WaitProgram(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunProgram(const TProgramRun& run) {
  const pid_t pid = StartProgram(run);
  return pid == 0 ? -1 : WaitProgram(pid);
}

}  // namespace koru::test
