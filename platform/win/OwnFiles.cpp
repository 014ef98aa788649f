// Opening files by name without following links (see OwnFiles.h).
#include "platform/win/OwnFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/rtl/Cp1251.h"
#include "platform/win/Beneath.h"
#include "platform/win/RootPath.h"
#include "platform/rtl/InputFiles.h"

namespace koru {

namespace {

int Refuse(int fd, TOwnFileOpen& result, std::string why) {
  if (fd >= 0) ::close(fd);
  result.Errno = 0;
  result.Why = std::move(why);
  return -1;
}

int Failed(TOwnFileOpen& result, int err) {
  result.Errno = err;
  result.Why = ErrnoText(err);
  errno = err;
  return -1;
}

}  // namespace

std::string FileOwnerText(const struct stat& st) {
  return "uid " + std::to_string(st.st_uid) + ", gid " + std::to_string(st.st_gid);
}

int OpenOwnFileAt(int dirFd, const std::string& name, int flags, mode_t mode, TOwnFileOpen& result,
                  const TOwnerTest& trusted) {
  result = {};
  // A file is cut only once it is known to be ours: O_TRUNC at the open
  // would cut whatever the name led to.
  const bool truncate = (flags & O_TRUNC) != 0;
  const bool create = (flags & O_CREAT) != 0;
  // Never follow a link, never wait for a FIFO's other end, never take a terminal.
  const int base = (flags & ~(O_TRUNC | O_CREAT | O_EXCL)) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = -1;
  for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
    if (create) {
      fd = ::openat(dirFd, name.c_str(), base | O_CREAT | O_EXCL, mode);
      if (fd >= 0) {
        result.Made = true;
        break;
      }
      if (errno != EEXIST) break;
    }
    fd = ::openat(dirFd, name.c_str(), base);
    if (fd < 0 && !(create && errno == ENOENT)) break;  // removed in between: make it again
  }
  if (fd < 0) {
    const int err = errno;
    // Opening a link with O_NOFOLLOW fails with ELOOP; a FIFO without a
    // reader, opened for writing only, with ENXIO.
    if (err == ELOOP) return Refuse(-1, result, "it is a link");
    if (err == ENXIO) return Refuse(-1, result, "it is not a regular file");
    return Failed(result, err);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Failed(result, err);
  }
  // A file system that ignored O_NOFOLLOW shows a link, or another file,
  // under the name.
  struct stat named {};
  if (::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(named.st_mode) ||
      named.st_dev != st.st_dev || named.st_ino != st.st_ino)
    return Refuse(fd, result, "the name no longer shows the file opened (a link, or replaced meanwhile)");
  if (!S_ISREG(st.st_mode)) return Refuse(fd, result, S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file");
  const bool ownerOk = trusted ? trusted(st) : st.st_uid == ::geteuid();
  if (!ownerOk) return Refuse(fd, result, "it belongs to another account (" + FileOwnerText(st) + ")");
  if (st.st_nlink != 1) return Refuse(fd, result, "it has other links");
  // Reads and writes of a regular file never wait anyway; the flag goes so
  // that the descriptor behaves as a plain one.
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0 && !(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  if (truncate && !result.Made && ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    ::close(fd);
    return Failed(result, err);
  }
  return fd;
}

int OpenOwnFile(const std::string& path, int flags, mode_t mode, TOwnFileOpen& result, const TOwnerTest& trusted) {
  result = {};
  // A file of the install root: opened from the held root, its folders
  // judged on the way (each root's or the account's, never a link, written
  // by nobody else); the file as the caller trusts it, and one that existed
  // written by nobody else.
  if (std::string rel; InsideKoruRoot(path, rel)) {
    const TOwnerTest owner = trusted ? trusted : TOwnerTest([](const struct stat& st) { return st.st_uid == ::geteuid(); });
    TBeneathOpen how;
    const int fd = OpenKoruRootFile(rel, flags, mode, how, [&](const struct stat& st) {
      return S_ISDIR(st.st_mode) ? OwnedByUsOrRoot(st) : owner(st);
    });
    const int err = errno;
    result.Made = how.Made;
    if (fd < 0) {
      result.Errno = how.Errno;
      const bool itself = !how.Part.empty() && (how.Part == rel || AnsiSameText(how.Part, rel));
      result.Why = itself ? how.Why : KoruRootRefusal(how);
      errno = err;
      return -1;
    }
    return fd;
  }
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return Refuse(-1, result, "it is a folder");
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return Failed(result, errno);
  const int fd = OpenOwnFileAt(dirFd, name, flags, mode, result, trusted);
  const int err = errno;
  ::close(dirFd);
  errno = err;
  return fd;
}

}  // namespace koru
