// Named cross-process mutexes in place of Windows kernel mutexes.
// A mutex is a lock file under <install root>/Locks held with flock, so a
// holder that dies releases it; the holder's pid kept in the file lets the
// next owner see that the previous one was abandoned. A mutex is recursive
// for the thread that owns it, as Windows mutexes are.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace koru {

inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr std::uint32_t kErrorAlreadyExists = 183;

enum class WaitResult { Acquired, Abandoned, Timeout };

class NamedMutex {
 public:
  // Creates or opens the mutex called name ("Global\..." names included).
  // alreadyExists, when given, is set when another handle, in this or
  // another process, already had the mutex open. Raises EOSError with the
  // system's text when the lock folder or file cannot be made.
  static std::unique_ptr<NamedMutex> Create(const std::string& name, bool* alreadyExists = nullptr);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Waits up to timeoutMs (kInfinite: for ever) for ownership.
  WaitResult Wait(std::uint32_t timeoutMs = kInfinite);
  // Gives up one level of ownership; raises EOSError when the calling thread
  // does not own the mutex.
  void Release();
  const std::string& Name() const { return name_; }

 private:
  NamedMutex(std::string name, int refFd, int lockFd);
  std::string name_;
  int refFd_;
  int lockFd_;
  std::mutex m_;
  std::condition_variable cv_;
  std::thread::id owner_;
  int depth_ = 0;
};

// Opens the mutex in the "Global\" namespace, falling back to the plain name;
// nullptr when neither can be opened (callers then run unlocked or retry).
std::unique_ptr<NamedMutex> CreateGlobalOrPlainMutex(const std::string& name);

// Holds a NamedMutex for one scope.
class NamedMutexGuard {
 public:
  explicit NamedMutexGuard(NamedMutex& m) : m_(m) { m_.Wait(); }
  ~NamedMutexGuard() { m_.Release(); }
  NamedMutexGuard(const NamedMutexGuard&) = delete;
  NamedMutexGuard& operator=(const NamedMutexGuard&) = delete;

 private:
  NamedMutex& m_;
};

// The folder of lock files (<install root>/Locks), created on demand inside
// an existing install root of the running account (a missing root, or one
// RootOwnershipProblem refuses, is never used). It is the running account's,
// 0700. A folder that is a link or of another account raises EOSError
// naming it ("Cannot create lock folder ...").
std::string LockFolder();
// The database engine's lock folder of the install root, <root>/Locks/Firebird
// (returned with a trailing slash), made and checked as the lock folder is:
// the embedded engines of every program of one install meet there, and
// never those of another install. What another account left in it (from a
// time it was open) is removed before it is returned.
std::string EngineLockFolder();
// Opens (making it when missing) the lock file fileName in the lock folder,
// read-write, close-on-exec: created 0600, never through a link. A link, a
// file that is not a regular file, one of another account, with other hard
// links or open to others raises EOSError naming it ("Cannot open lock file ...").
int OpenLockFile(const std::string& fileName);
// The mode of lock files and shared memory: 0600.
unsigned LockFileMode();
// Whether an object of this owner may hold the system's locks or shared
// memory: the running account's.
bool TrustedLockOwner(unsigned uid, unsigned gid);
// A file name for a kernel-object name: safe characters kept, others escaped,
// over-long names shortened with a hash.
std::string KernelObjectFileName(const std::string& name);
// The system's text for an errno value.
std::string SysErrorMessage(int err);

}  // namespace koru
