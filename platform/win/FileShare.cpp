// Share modes over open-file-description locks.
#include "platform/win/FileShare.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win/IniFiles.h"
#include "platform/win/NamedMutex.h"
#include "platform/win/OwnFiles.h"

namespace koru {
namespace {
// Bit 62 is the highest that keeps a signed 64-bit offset positive; a lock may lie past the end of
// a file without growing it.
constexpr off_t kShareByte = static_cast<off_t>(1) << 62;
}

int ShareOpen(const std::string& nativePath, int flags, mode_t mode, TShareMode share, std::uint32_t* winError,
              std::string* why) {
  TOwnFileOpen how;
  int fd = OpenOwnFile(nativePath, flags, mode, how);
  if (fd < 0) {
    if (winError) *winError = how.Errno ? WinErrorOfErrno(how.Errno) : kErrorAccessDenied;
    if (why) *why = how.Why;
    errno = how.Errno ? how.Errno : EACCES;
    return -1;
  }
  struct flock fl {};
  // Read locks coexist, while a write lock excludes both kinds, so a DenyNone open also fails
  // while a DenyAll handle is held.
  fl.l_type = share == TShareMode::DenyAll ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareByte;
  fl.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    // Taken before close, which may overwrite errno.
    int err = errno;
    ::close(fd);
    if (winError) *winError = (err == EAGAIN || err == EACCES) ? kErrorSharingViolation : WinErrorOfErrno(err);
    if (why) *why = SysErrorMessage(err);
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace koru
