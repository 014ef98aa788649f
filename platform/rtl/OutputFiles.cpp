// Named outputs put in place only over nothing or a plain regular file.
#include "platform/rtl/OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  throw EFCreateError("Cannot write \"" + Utf8ToCp1251(path) + "\": " + why);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// What the target is, when something is there: true with its stat.
bool Target(const std::string& path, struct stat& st) {
  if (path.empty() || path.back() == '/') Refuse(path, "no file name");
  struct stat dir {};
  const std::string folder = FolderOf(path);
  if (::stat(folder.c_str(), &dir) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) Refuse(path, "its folder does not exist");
    Refuse(path, std::strerror(errno));
  }
  if (!S_ISDIR(dir.st_mode)) Refuse(path, "its folder is not a folder");
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    Refuse(path, std::strerror(errno));
  }
  if (S_ISLNK(st.st_mode)) Refuse(path, "it is a link");
  if (S_ISDIR(st.st_mode)) Refuse(path, "it is a folder");
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) Refuse(path, "it is a device");
  if (S_ISFIFO(st.st_mode)) Refuse(path, "it is a FIFO");
  if (S_ISSOCK(st.st_mode)) Refuse(path, "it is a socket");
  if (!S_ISREG(st.st_mode)) Refuse(path, "it is not a regular file");
  if (st.st_nlink > 1) Refuse(path, "the file has other hard links");
  return true;
}

// The mode a new file gets from open(0666): read from the process's status,
// since setting the umask to learn it would race with other threads.
mode_t DefaultMode() {
  mode_t mask = 022;
  if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "Umask:", 6) == 0) {
        mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
        break;
      }
    std::fclose(f);
  }
  return 0666 & ~mask;
}

}  // namespace

void CheckOutputTarget(const std::string& nativePath) {
  struct stat st {};
  Target(nativePath, st);
}

std::string NewOutputPartFile(const std::string& nativePath, const std::string& suffix) {
  CheckOutputTarget(nativePath);
  const std::string base = nativePath + ".part" + std::to_string(::getpid());
  for (int i = 0; i < 100; ++i) {
    const std::string part = (i == 0 ? base : base + "-" + std::to_string(i)) + suffix;
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return part;
    }
    if (errno != EEXIST) Refuse(nativePath, std::strerror(errno));
  }
  Refuse(nativePath, "no free name for its part file");
}

void PlaceOutputFile(const std::string& partPath, const std::string& nativePath) {
  auto fail = [&](const std::string& why) {
    ::unlink(partPath.c_str());
    Refuse(nativePath, why);
  };
  struct stat st {};
  bool replaces = false;
  try {
    replaces = Target(nativePath, st);
  } catch (...) {
    ::unlink(partPath.c_str());
    throw;
  }
  int fd = ::open(partPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail(std::strerror(errno));
  const mode_t mode = replaces ? (st.st_mode & 07777) : DefaultMode();
  bool ok = ::fchmod(fd, mode) == 0;
  if (ok && replaces && ::geteuid() == 0 && ::fchown(fd, st.st_uid, st.st_gid) != 0) ok = false;
  if (ok) ok = ::fsync(fd) == 0;
  const int err = errno;
  ::close(fd);
  if (!ok) fail(std::strerror(err));
  if (::rename(partPath.c_str(), nativePath.c_str()) != 0) fail(std::strerror(errno));
}

void WriteOutputFile(const std::string& nativePath, std::string_view bytes) {
  const std::string part = NewOutputPartFile(nativePath);
  int fd = ::open(part.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    ::unlink(part.c_str());
    Refuse(nativePath, std::strerror(err));
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(part.c_str());
      throw EWriteError("Cannot write \"" + Utf8ToCp1251(nativePath) + "\": " + std::strerror(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(part.c_str());
    throw EWriteError("Cannot write \"" + Utf8ToCp1251(nativePath) + "\": " + std::strerror(err));
  }
  PlaceOutputFile(part, nativePath);
}

}  // namespace koru
