// flock-based named mutexes.
#include "platform/win/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/rtl/Exceptions.h"
#include "platform/win/RootPath.h"

namespace koru {

std::string SysErrorMessage(int err) {
  char buf[256];
  const char* s = ::strerror_r(err, buf, sizeof buf);
  return s;
}

std::string LockFolder() {
  std::string dir = KoruRoot() + "/Locks";
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    // Try to make the root itself, once, before giving up.
    int err = errno;
    if (err == ENOENT) {
      std::string root = KoruRoot();
      std::string partial;
      for (std::size_t i = 1; i <= root.size(); ++i) {
        if (i == root.size() || root[i] == '/') {
          partial = root.substr(0, i);
          ::mkdir(partial.c_str(), 0777);
        }
      }
      if (::mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST) return dir;
      err = errno;
    }
    throw EOSError("Cannot create lock folder " + dir + ": " + SysErrorMessage(err));
  }
  // Every account may take the locks.
  ::chmod(dir.c_str(), 01777);
  return dir;
}

std::string KernelObjectFileName(const std::string& name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (out.size() > 180) {
    std::size_t h = std::hash<std::string>{}(name);
    char tail[32];
    std::snprintf(tail, sizeof tail, "~%016zx", h);
    out = out.substr(0, 160) + tail;
  }
  if (!out.empty() && out[0] == '.') out[0] = '_';
  return out;
}

namespace {
int OpenLockFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw EOSError("Cannot open lock file " + path + ": " + SysErrorMessage(errno));
  ::fchmod(fd, 0666);
  return fd;
}
}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::Create(const std::string& name, bool* alreadyExists) {
  std::string base = LockFolder() + "/" + KernelObjectFileName(name);
  int refFd = OpenLockFile(base + ".ref");
  int lockFd;
  try {
    lockFd = OpenLockFile(base + ".lck");
  } catch (...) {
    ::close(refFd);
    throw;
  }
  // Every open handle holds a shared lock on the .ref file; an exclusive try
  // that fails means some other handle has it open.
  bool exists = ::flock(refFd, LOCK_EX | LOCK_NB) != 0;
  ::flock(refFd, LOCK_SH);
  if (alreadyExists) *alreadyExists = exists;
  return std::unique_ptr<NamedMutex>(new NamedMutex(name, refFd, lockFd));
}

std::unique_ptr<NamedMutex> CreateGlobalOrPlainMutex(const std::string& name) {
  try {
    return NamedMutex::Create("Global\\" + name);
  } catch (...) {
  }
  try {
    return NamedMutex::Create(name);
  } catch (...) {
  }
  return nullptr;
}

NamedMutex::NamedMutex(std::string name, int refFd, int lockFd)
    : name_(std::move(name)), refFd_(refFd), lockFd_(lockFd) {}

NamedMutex::~NamedMutex() {
  if (depth_ > 0) {
    std::int32_t zero = 0;
    (void)!::pwrite(lockFd_, &zero, sizeof zero, 0);
  }
  ::close(lockFd_);
  ::close(refFd_);
}

WaitResult NamedMutex::Wait(std::uint32_t timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto me = std::this_thread::get_id();
  const bool forever = timeoutMs == kInfinite;
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  std::unique_lock<std::mutex> lock(m_);
  if (owner_ == me) {
    ++depth_;
    return WaitResult::Acquired;
  }
  auto freeOfThreads = [&] { return owner_ == std::thread::id(); };
  if (forever) {
    cv_.wait(lock, freeOfThreads);
  } else if (!cv_.wait_until(lock, deadline, freeOfThreads)) {
    return WaitResult::Timeout;
  }
  owner_ = me;  // reserved against other threads while we poll the file lock
  lock.unlock();

  auto sleep = std::chrono::microseconds(200);
  while (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    if (!forever && Clock::now() >= deadline) {
      lock.lock();
      owner_ = std::thread::id();
      cv_.notify_one();
      return WaitResult::Timeout;
    }
    std::this_thread::sleep_for(sleep);
    if (sleep < std::chrono::milliseconds(5)) sleep *= 2;
  }
  std::int32_t previous = 0;
  bool abandoned = ::pread(lockFd_, &previous, sizeof previous, 0) == sizeof previous && previous != 0;
  std::int32_t pid = static_cast<std::int32_t>(::getpid());
  (void)!::pwrite(lockFd_, &pid, sizeof pid, 0);
  lock.lock();
  depth_ = 1;
  return abandoned ? WaitResult::Abandoned : WaitResult::Acquired;
}

void NamedMutex::Release() {
  std::lock_guard<std::mutex> lock(m_);
  if (owner_ != std::this_thread::get_id() || depth_ == 0)
    throw EOSError("Attempt to release mutex not owned by caller");
  if (--depth_ > 0) return;
  std::int32_t zero = 0;
  (void)!::pwrite(lockFd_, &zero, sizeof zero, 0);
  ::flock(lockFd_, LOCK_UN);
  owner_ = std::thread::id();
  cv_.notify_one();
}

}  // namespace koru
