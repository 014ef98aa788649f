// A real other account for the tests of what another account can do to
// root's programs: made with useradd, removed with userdel; a child that
// runs as it; and a record of files (owner, mode, bytes, link targets) to
// show they stayed as they were.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/TestEnv.h"

namespace koru::test {

class TOtherAccount {
 public:
  // Makes the account; Made() false when the test does not run as root.
  TOtherAccount() {
    if (::geteuid() != 0) return;
    name_ = "koru-oth" + std::to_string(::getpid());
    if (Shell("/usr/sbin/useradd -M -s /usr/sbin/nologin " + name_ + " 2>/dev/null") != 0) return;
    const passwd* pw = ::getpwnam(name_.c_str());
    if (!pw) return;
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
    made_ = true;
  }
  ~TOtherAccount() {
    StopAll();
    if (made_) Shell("/usr/sbin/userdel " + name_ + " 2>/dev/null");
  }
  TOtherAccount(const TOtherAccount&) = delete;
  TOtherAccount& operator=(const TOtherAccount&) = delete;

  bool Made() const { return made_; }
  uid_t Uid() const { return uid_; }
  gid_t Gid() const { return gid_; }

  // Gives a file, folder or link (not followed) to the account.
  void Give(const std::string& path) const {
    if (::lchown(path.c_str(), uid_, gid_) != 0) std::abort();
  }
  // Runs f in a child as the account until Stop (f loops); its pid.
  pid_t Run(const std::function<void()>& f) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      EndWithTest(parent);
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0) ::_exit(3);
      f();
      ::_exit(0);
    }
    if (pid > 0) children_.push_back(pid);
    return pid;
  }
  // Ends the account's children this object started.
  void StopAll() {
    for (pid_t pid : children_) {
      if (pid <= 0) continue;
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
    children_.clear();
  }

  static int Shell(const std::string& cmd) {
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

 private:
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool made_ = false;
  std::vector<pid_t> children_;
};

// Swaps a and b (RENAME_EXCHANGE) until the child is stopped.
inline void ExchangeForever(const std::string& a, const std::string& b) {
  for (;;) ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), 2 /* RENAME_EXCHANGE */);
}

// Owner, mode and (for files) bytes, (for links) the target of every entry
// under a folder, itself included.
inline std::map<std::string, std::string> TreeOf(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> t;
  auto add = [&](const std::string& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    std::string v = std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) v += " " + ReadFile(p);
    if (S_ISLNK(st.st_mode)) v += " -> " + fs::read_symlink(p).string();
    t[p] = v;
  };
  add(root);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    add(it->path().string());
  return t;
}

}  // namespace koru::test
