// Named outputs put in place only over nothing or a plain regular file.
#include "platform/rtl/OutputFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  throw EFCreateError("Cannot write \"" + Utf8ToCp1251(path) + "\": " + Utf8ToCp1251(why));
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The protected files: listers by key and files protected one by one.
struct TProtection {
  std::mutex Mutex;
  std::map<std::string, TProtectedLister> Listers;
  std::vector<TProtectedFile> Files;
};
TProtection& Protection() {
  static TProtection p;
  return p;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The name of an open descriptor's file, without the mark of a removed one.
std::string OpenFileName(int fd) {
  char buf[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string name(buf, static_cast<std::size_t>(n));
  const std::string deleted = " (deleted)";
  if (name.size() > deleted.size() && name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
    name.resize(name.size() - deleted.size());
  return name;
}

// A database this process has open that is the file of st: its name.
std::string OpenDatabase(const struct stat& st) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return {};
  const int own = ::dirfd(dir);
  std::string found;
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd == own) continue;
    struct stat open {};
    if (::fstat(static_cast<int>(fd), &open) != 0 || !S_ISREG(open.st_mode) || !SameFile(open, st)) continue;
    const std::string name = OpenFileName(static_cast<int>(fd));
    if (IsDatabaseFileName(name)) {
      found = name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// What the target is, when something is there: true with its stat.
bool Target(const std::string& path, struct stat& st) {
  if (path.empty() || path.back() == '/') Refuse(path, "no file name");
  if (const std::string why = ProtectedTargetReason(path); !why.empty()) Refuse(path, why);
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

void AddProtectedFiles(const std::string& key, TProtectedLister lister) {
  TProtection& p = Protection();
  std::lock_guard<std::mutex> lock(p.Mutex);
  p.Listers[key] = std::move(lister);
}

void ProtectFile(const std::string& nativePath, const std::string& what) {
  TProtection& p = Protection();
  std::lock_guard<std::mutex> lock(p.Mutex);
  for (const TProtectedFile& f : p.Files)
    if (f.Path == nativePath) return;
  p.Files.push_back({nativePath, what});
}

bool IsDatabaseFileName(std::string_view nativePath) {
  std::string_view name = nativePath.substr(nativePath.find_last_of('/') + 1);
  // The system's own file names ignore trailing dots and spaces.
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ext == "FDB" || ext == "GDB" || ext == "IB";
}

std::string ProtectedTargetReason(const std::string& nativePath) {
  if (IsDatabaseFileName(nativePath)) return "its name is a database file's";
  struct stat st {};
  if (::lstat(nativePath.c_str(), &st) != 0) return {};
  // A link is judged by the file it leads to.
  const bool link = S_ISLNK(st.st_mode);
  if (link && ::stat(nativePath.c_str(), &st) != 0) return {};
  const std::string it = link ? "it is a link to " : "it is ";
  std::vector<TProtectedFile> files;
  std::vector<TProtectedLister> listers;
  {
    TProtection& p = Protection();
    std::lock_guard<std::mutex> lock(p.Mutex);
    files = p.Files;
    for (const auto& [key, lister] : p.Listers) listers.push_back(lister);
  }
  for (const TProtectedLister& lister : listers) lister(files);
  for (const TProtectedFile& f : files) {
    struct stat known {};
    if (::stat(f.Path.c_str(), &known) == 0 && SameFile(known, st)) return it + f.What + " " + f.Path;
  }
  if (S_ISREG(st.st_mode))
    if (const std::string open = OpenDatabase(st); !open.empty()) return it + "a database this program has open, " + open;
  return {};
}

void CheckProtectedTarget(const std::string& nativePath) {
  if (const std::string why = ProtectedTargetReason(nativePath); !why.empty()) Refuse(nativePath, why);
}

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
  if (::rename(partPath.c_str(), nativePath.c_str()) != 0) {
    const int err = errno;
    ::unlink(partPath.c_str());
    const std::string why = std::strerror(err);
    if (replaces) throw EOutputReplaceError("Cannot write \"" + Utf8ToCp1251(nativePath) + "\": " + Utf8ToCp1251(why));
    Refuse(nativePath, why);
  }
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
