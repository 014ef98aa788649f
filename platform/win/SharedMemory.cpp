// Named file mappings over POSIX shared memory and mmap. Whether a named
// mapping is open anywhere is kept, like a named mutex, by shared flock locks
// on a file in the lock folder; creation and the last close run under an
// exclusive lock on a second file, so that "exists" and "fresh" never race.
#include "platform/win/SharedMemory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <mutex>

#include "platform/rtl/Exceptions.h"
#include "platform/win/NamedMutex.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace {

// Backs the mapping handles with one of three sources: a duplicate of the caller's file, anonymous
// memory, or a named object. Create picks the source and, for a named mapping, leaves a shared
// lock on refFd_ that lasts as long as the handle; the destructor tests that lock to learn whether
// it is the last holder. MapView checks each request against the size_ and writable_ that Create
// set, then records the view in a process-wide table. UnmapView works from that table alone, so a
// view can be released after its handle is gone.
[[noreturn]] void RaiseOS(const std::string& what, int err) {
  throw EOSError(what + ": " + SysErrorMessage(err));
}

int OpenLock(const std::string& fileName) { return OpenLockFile(fileName); }

// A shared-memory object another account made (or could write) under our
// name is not ours to use.
void CheckMappingOwner(int fd, const std::string& name, bool made) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) RaiseOS("Cannot open the mapping " + name, errno);
  const mode_t mode = static_cast<mode_t>(LockFileMode());
  // The mode test is skipped for an object just made, whose bits are put right below; an existing
  // one is refused for any permission bit beyond LockFileMode().
  if (!S_ISREG(st.st_mode) || !TrustedLockOwner(st.st_uid, st.st_gid) ||
      (!made && (st.st_mode & 07777 & ~mode) != 0))
    throw EOSError("Cannot open the mapping " + name + ": it belongs to another account or is open to others");
  // The umask may have cleared bits when the object was created, so the exact mode is set here.
  if (made && (st.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) RaiseOS("Cannot create the mapping " + name, errno);
}

// Holds an exclusive flock for one scope.
class FileLock {
 public:
  explicit FileLock(const std::string& path) : fd_(OpenLock(path)) {
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  // Closing the descriptor also drops the flock.
  ~FileLock() { ::close(fd_); }

 private:
  int fd_;
};

// What munmap needs: the page-aligned address and full length, since the pointer handed to the
// caller may lie further inside the first page.
struct View {
  void* base;
  std::size_t length;
};
std::mutex gViewsMutex;
std::map<void*, View>& Views() {
  static std::map<void*, View> v;
  return v;
}

}  // namespace

// Object names are shared by the whole system, so the hash of the root keeps equal mapping names
// under different roots apart. Processes meet in one object only when KoruRoot() gives them the
// same string.
std::string SharedMemoryObjectName(const std::string& name) {
  char root[24];
  std::snprintf(root, sizeof root, "%016zx", std::hash<std::string>{}(KoruRoot()));
  return std::string("/koru.") + root + "." + KernelObjectFileName(name);
}

std::unique_ptr<SharedMemory> SharedMemory::Create(const std::string& name, std::uint64_t size, int fileFd,
                                                   std::uint32_t protect, bool* alreadyExists) {
  std::unique_ptr<SharedMemory> m(new SharedMemory);
  m->name_ = name;
  m->writable_ = protect != kPageReadOnly;
  if (alreadyExists) *alreadyExists = false;
  if (fileFd == kInvalidHandleValue && size == 0)
    throw EOSError("The parameter is incorrect: a mapping of the paging file needs a size");

  if (fileFd != kInvalidHandleValue) {
    // The handle owns a duplicate, so its life does not depend on the caller keeping fileFd open.
    m->fd_ = ::fcntl(fileFd, F_DUPFD_CLOEXEC, 0);
    if (m->fd_ < 0) RaiseOS("Cannot map the file", errno);
    struct stat st {};
    if (::fstat(m->fd_, &st) != 0) RaiseOS("Cannot map the file", errno);
    std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
    if (size == 0) {
      if (fileSize == 0) throw EOSError("The mapped file is empty");
      size = fileSize;
    } else if (size > fileSize) {
      if (!m->writable_) throw EOSError("Not enough storage: the file is smaller than the mapping");
      if (::ftruncate(m->fd_, static_cast<off_t>(size)) != 0) RaiseOS("Cannot extend the mapped file", errno);
    }
    m->size_ = size;
  } else if (name.empty()) {
    m->fd_ = ::memfd_create("koru-mapping", MFD_CLOEXEC);
    if (m->fd_ < 0) RaiseOS("Cannot create the mapping", errno);
    if (::ftruncate(m->fd_, static_cast<off_t>(size)) != 0) RaiseOS("Cannot size the mapping", errno);
    m->size_ = size;
  }
  // A private mapping leaves refFd_ at -1, so the destructor has no lock file to deal with.
  if (name.empty()) return m;

  const std::string base = "map." + KernelObjectFileName(name);
  // Declared after m, so when something below throws, this lock is released before m's destructor
  // takes the same one; the other order would deadlock.
  FileLock guard(base + ".lck");
  m->refFd_ = OpenLock(base + ".ref");
  // The exclusive try fails while another handle holds its shared lock. When it succeeds, the lock
  // is turned into a shared one at the end, still under guard.
  const bool exists = ::flock(m->refFd_, LOCK_EX | LOCK_NB) != 0;
  if (fileFd == kInvalidHandleValue) {
    m->shmName_ = SharedMemoryObjectName(name);
    const int mode = m->writable_ ? O_RDWR : O_RDONLY;
    if (exists) {
      m->fd_ = ::shm_open(m->shmName_.c_str(), mode | O_CLOEXEC | O_NOFOLLOW, 0);
      if (m->fd_ < 0 && errno != ENOENT) RaiseOS("Cannot open the mapping " + name, errno);
      if (m->fd_ >= 0) CheckMappingOwner(m->fd_, name, false);
    }
    if (m->fd_ >= 0) {
      struct stat st {};
      if (::fstat(m->fd_, &st) != 0) RaiseOS("Cannot open the mapping " + name, errno);
      // The object's real size wins over the requested one: asking for 8192 bytes of an existing
      // 4096-byte mapping gives Size() 4096.
      m->size_ = static_cast<std::uint64_t>(st.st_size);
    } else {
      // Nobody holds it: what a crashed holder left behind is dropped.
      ::shm_unlink(m->shmName_.c_str());
      // Opened for writing even for a read-only mapping, because ftruncate needs it; writable_
      // still refuses write views.
      m->fd_ = ::shm_open(m->shmName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          static_cast<mode_t>(LockFileMode()));
      if (m->fd_ < 0) RaiseOS("Cannot create the mapping " + name, errno);
      CheckMappingOwner(m->fd_, name, true);
      if (::ftruncate(m->fd_, static_cast<off_t>(size)) != 0) {
        // Saved first, as shm_unlink may overwrite errno.
        int err = errno;
        ::shm_unlink(m->shmName_.c_str());
        RaiseOS("Cannot size the mapping " + name, err);
      }
      m->size_ = size;
    }
  }
  ::flock(m->refFd_, LOCK_SH);
  if (alreadyExists) *alreadyExists = exists;
  return m;
}

SharedMemory::~SharedMemory() {
  if (fd_ >= 0) ::close(fd_);
  if (refFd_ < 0) return;
  if (!shmName_.empty()) {
    try {
      // The same lock as in Create, so no opener can slip in between the last-holder test and the
      // unlink. If it cannot be taken, the exception must not leave the destructor.
      FileLock guard("map." + KernelObjectFileName(name_) + ".lck");
      if (::flock(refFd_, LOCK_EX | LOCK_NB) == 0) ::shm_unlink(shmName_.c_str());
      ::close(refFd_);
      return;
    } catch (const std::exception&) {
      // The lock folder is gone: just let go of this handle.
    }
  }
  ::close(refFd_);
}

void* SharedMemory::MapView(std::uint32_t desiredAccess, std::uint64_t offset, std::size_t bytes) {
  // The default kFileMapAllAccess contains the write bit (0x000F001F & 0x0002 is 2), so a
  // read-only mapping must be viewed with kFileMapRead.
  const bool write = (desiredAccess & kFileMapWrite) != 0;
  if (write && !writable_) throw EOSError("Access is denied: the mapping is read-only");
  if (offset > size_ || (bytes == 0 && offset == size_)) throw EOSError("The view lies outside the mapping");
  if (bytes == 0) bytes = static_cast<std::size_t>(size_ - offset);
  // Compared by subtraction, which cannot wrap because offset <= size_ is already known; offset +
  // bytes could.
  if (bytes > size_ - offset) throw EOSError("Not enough storage: the view lies outside the mapping");
  const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // mmap takes only page-aligned offsets. With 4096-byte pages, offset 5000 and 100 bytes give
  // start 4096 and length 1004, and the caller gets base + 904.
  const std::uint64_t start = offset / page * page;
  const std::size_t length = static_cast<std::size_t>(offset - start) + bytes;
  void* base = ::mmap(nullptr, length, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd_,
                      static_cast<off_t>(start));
  if (base == MAP_FAILED) RaiseOS("Cannot map a view of " + name_, errno);
  void* view = static_cast<char*>(base) + (offset - start);
  std::lock_guard<std::mutex> lock(gViewsMutex);
  Views()[view] = View{base, length};
  return view;
}

bool SharedMemory::UnmapView(void* view) {
  View v{};
  {
    std::lock_guard<std::mutex> lock(gViewsMutex);
    auto it = Views().find(view);
    if (it == Views().end()) return false;
    v = it->second;
    // Erased before munmap: once unmapped, the address may be handed to another thread's MapView,
    // whose new entry must not be lost.
    Views().erase(it);
  }
  return ::munmap(v.base, v.length) == 0;
}

}  // namespace koru
