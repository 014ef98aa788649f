// Child processes for the multi-process tests of this folder: the test
// program runs itself again with a job name and arguments in the environment,
// and the test HelperProcess.Run of the child performs the job.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/TestEnv.h"

namespace koru::test {

using HelperJob = std::function<int(const std::vector<std::string>& args)>;

inline std::map<std::string, HelperJob>& HelperJobs() {
  static std::map<std::string, HelperJob> jobs;
  return jobs;
}

// Registers a job at static initialisation: KORU_HELPER_JOB(name) { ... }.
struct HelperJobRegistrar {
  HelperJobRegistrar(const std::string& name, HelperJob job) { HelperJobs()[name] = std::move(job); }
};
#define KORU_HELPER_JOB(name)                                                        \
  static int HelperJob_##name(const std::vector<std::string>& args);               \
  static ::koru::test::HelperJobRegistrar helperJobRegistrar_##name(#name, HelperJob_##name); \
  static int HelperJob_##name([[maybe_unused]] const std::vector<std::string>& args)

// Starts this test program as a child that runs the job with args; the child
// uses the install root kept by root. Returns its pid (-1 when it could not
// be started).
inline pid_t StartHelper(const std::string& root, const std::string& job, const std::vector<std::string>& args) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (s.rfind("KORU_", 0) != 0) env.push_back(s);
  }
  env.push_back("KORU_ROOT=" + root);
  env.push_back("KORU_HELPER_JOB=" + job);
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) joined += (i ? "\x1f" : "") + args[i];
  env.push_back("KORU_HELPER_ARGS=" + joined);
  std::vector<std::string> argv = {"/proc/self/exe", "--gtest_filter=HelperProcess.Run"};
  std::vector<char*> a, e;
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  for (auto& s : env) e.push_back(s.data());
  e.push_back(nullptr);
  // The helper ends with the test, however the test ends.
  return SpawnEndingWithTest(a.data(), e.data(), "/dev/null");
}

// The body of the test HelperProcess.Run of a folder's program: the job named
// by the environment with its arguments; -1 when this is no helper process.
inline int RunHelperJobFromEnv() {
  const char* job = std::getenv("KORU_HELPER_JOB");
  if (!job) return -1;
  std::vector<std::string> args;
  std::string joined = std::getenv("KORU_HELPER_ARGS") ? std::getenv("KORU_HELPER_ARGS") : "";
  std::size_t pos = 0;
  while (!joined.empty()) {
    std::size_t sep = joined.find('\x1f', pos);
    args.push_back(joined.substr(pos, sep == std::string::npos ? std::string::npos : sep - pos));
    if (sep == std::string::npos) break;
    pos = sep + 1;
  }
  auto it = HelperJobs().find(job);
  return it == HelperJobs().end() ? 99 : it->second(args);
}

// Waits for a helper; its exit code, or -1 when it did not exit normally.
inline int WaitHelper(pid_t pid) {
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace koru::test
