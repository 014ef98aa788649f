// flock-based named mutexes.
#include "platform/win/NamedMutex.h"

#include <fcntl.h>
#include <dirent.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/win/OwnFiles.h"
#include "platform/win/RootPath.h"

namespace koru {

std::string SysErrorMessage(int err) {
  char buf[256];
  const char* s = ::strerror_r(err, buf, sizeof buf);
  return s;
}

namespace {

// Whether a lock folder or file may be trusted: the running account's own.
bool TrustedOwner(const struct stat& st) { return st.st_uid == ::geteuid(); }

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

std::string Owner(const struct stat& st) {
  return "uid " + std::to_string(st.st_uid) + ", gid " + std::to_string(st.st_gid);
}

[[noreturn]] void RefuseFolder(const std::string& dir, const std::string& why) {
  throw EOSError("Cannot create lock folder " + dir + ": " + why);
}

// Opens the lock folder (made when missing) and checks that no other
// account can reach into it: a real folder, not a link, of ours and closed
// to everyone else (one that others may write refuses the root: see
// RootOwnershipProblem). A folder of ours that others may read or pass is
// closed again.
int OpenLockFolder(const std::string& dir) {
  // A missing install root, or one that is not this account's, is refused,
  // never made here.
  try {
    RequireKoruRoot();
  } catch (const EOSError& e) {
    RefuseFolder(dir, e.Message());
  }
  // Inside the root the folder is made and opened from its held parent,
  // never again through the root's name.
  int parent = AT_FDCWD;
  std::string name = dir;
  if (std::string rel; InsideKoruRoot(dir, rel) && !rel.empty()) {
    const std::size_t slash = rel.rfind('/');
    TBeneathOpen how;
    parent = OpenKoruRootFolder(slash == std::string::npos ? "" : rel.substr(0, slash), how);
    if (parent < 0) RefuseFolder(dir, KoruRootRefusal(how));
    name = slash == std::string::npos ? rel : rel.substr(slash + 1);
  }
  if (::mkdirat(parent, name.c_str(), kFolderMode) != 0 && errno != EEXIST) {
    const int err = errno;
    if (parent >= 0) ::close(parent);
    RefuseFolder(dir, SysErrorMessage(err));
  }
  int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (parent >= 0) {
    const int err = errno;
    ::close(parent);
    errno = err;
  }
  if (fd < 0) {
    int err = errno;
    if (err == ELOOP || err == ENOTDIR) RefuseFolder(dir, "it is a link or not a folder");
    RefuseFolder(dir, SysErrorMessage(err));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    ::close(fd);
    RefuseFolder(dir, "it is not a folder");
  }
  if (!TrustedOwner(st)) {
    ::close(fd);
    RefuseFolder(dir, "it belongs to another account (" + Owner(st) + ")");
  }
  const mode_t tooOpen = st.st_mode & 07777 & ~kFolderMode;
  if (tooOpen != 0) {
    if (::fchmod(fd, st.st_mode & 07777 & kFolderMode) != 0) {
      ::close(fd);
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      RefuseFolder(dir, std::string("it is open to other accounts (mode ") + mode + ")");
    }
  }
  return fd;
}

}  // namespace

std::string LockFolder() {
  const std::string dir = KoruRoot() + "/Locks";
  ::close(OpenLockFolder(dir));
  return dir;
}

namespace {

// The account the engine gives its files to when it runs as root.
bool EngineAccount(uid_t& uid) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwnam_r("firebird", &pw, buf.data(), buf.size(), &found) != 0 || !found) return false;
  uid = found->pw_uid;
  return true;
}

[[noreturn]] void RefuseEngineFolder(const std::string& dir, const std::string& why) {
  throw EOSError(dir + ": " + why);
}

// The engine opens its files in its lock folder by name, following links,
// and when run as root gives them to its own account: whatever another
// account placed there would be opened, overwritten or handed over. An
// entry is the engine's when it is a regular file with no other links,
// of this account or (run as root) of the engine's account.
struct EntryVerdict {
  bool trusted = true;
  std::string why;
  bool folder = false;
};

EntryVerdict JudgeEntry(const struct stat& st, bool haveEngine, uid_t engineUid) {
  if (S_ISLNK(st.st_mode)) return {false, "a link"};
  if (S_ISDIR(st.st_mode)) return {false, "a folder", true};
  if (!S_ISREG(st.st_mode)) return {false, "not a regular file"};
  if (st.st_nlink != 1) return {false, "a file with other links"};
  const uid_t me = ::geteuid();
  if (st.st_uid == me) return {};
  if (me == 0 && haveEngine && st.st_uid == engineUid) return {};
  return {false, "another account's file (" + Owner(st) + ")"};
}

// Goes over every entry of the open engine folder. The folder is the
// account's alone, which no other account can add to once it is closed:
// what is not the engine's is removed (left from a time the folder was open
// to others); a folder inside it is refused by name.
void SweepEngineFolder(int fd, const std::string& dir) {
  uid_t engineUid = 0;
  const bool haveEngine = EngineAccount(engineUid);
  const int listFd = ::dup(fd);
  DIR* list = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (!list) {
    const int err = errno;
    if (listFd >= 0) ::close(listFd);
    RefuseEngineFolder(dir, "cannot read it: " + SysErrorMessage(err));
  }
  std::vector<std::pair<std::string, EntryVerdict>> untrusted;
  errno = 0;
  while (const struct dirent* e = ::readdir(list)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      const int err = errno;
      ::closedir(list);
      RefuseEngineFolder(dir, "cannot check " + name + ": " + SysErrorMessage(err));
    }
    EntryVerdict v = JudgeEntry(st, haveEngine, engineUid);
    if (!v.trusted) untrusted.emplace_back(name, v);
    errno = 0;
  }
  const int readErr = errno;
  ::closedir(list);
  if (readErr != 0) RefuseEngineFolder(dir, "cannot read it: " + SysErrorMessage(readErr));
  for (const auto& [name, v] : untrusted) {
    const std::string& what = v.why;
    if (v.folder) RefuseEngineFolder(dir, name + " is " + what + ", which the engine's folder never holds");
    if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT)
      RefuseEngineFolder(dir, name + " is " + what + " and cannot be removed: " + SysErrorMessage(errno));
  }
}

}  // namespace

std::string EngineLockFolder() {
  const std::string dir = KoruRoot() + "/Locks";
  const std::string engine = dir + "/Firebird";
  ::close(OpenLockFolder(dir));
  const int fd = OpenLockFolder(engine);
  try {
    SweepEngineFolder(fd, engine);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return engine + "/";
}

int OpenLockFile(const std::string& fileName) {
  const std::string dir = KoruRoot() + "/Locks";
  const std::string path = dir + "/" + fileName;
  const int dirFd = OpenLockFolder(dir);
  auto refuse = [&](int fd, const std::string& why) {
    if (fd >= 0) ::close(fd);
    ::close(dirFd);
    throw EOSError("Cannot open lock file " + path + ": " + why);
  };
  // Never through a link, never blocking on a FIFO: a regular file of ours
  // with no other links.
  TOwnFileOpen how;
  const int fd = OpenOwnFileAt(dirFd, fileName, O_RDWR | O_CREAT, kFileMode, how,
                               [](const struct stat& s) { return TrustedOwner(s); });
  if (fd < 0) refuse(-1, how.Errno ? SysErrorMessage(how.Errno) : how.Why);
  const bool made = how.Made;
  struct stat st {};
  if (::fstat(fd, &st) != 0) refuse(fd, SysErrorMessage(errno));
  // A file just made gets its mode whatever the umask left; one of ours that
  // an older version left open to all is closed again.
  const bool wrongMode = made ? (st.st_mode & 07777) != kFileMode : (st.st_mode & 07777 & ~kFileMode) != 0;
  if (wrongMode && ::fchmod(fd, kFileMode) != 0)
    refuse(fd, "it is open to other accounts");
  ::close(dirFd);
  return fd;
}

unsigned LockFileMode() { return kFileMode; }

bool TrustedLockOwner(unsigned uid, unsigned /*gid*/) { return uid == ::geteuid(); }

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

std::unique_ptr<NamedMutex> NamedMutex::Create(const std::string& name, bool* alreadyExists) {
  const std::string base = KernelObjectFileName(name);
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
