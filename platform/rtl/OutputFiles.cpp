// Named outputs put in place only over nothing or a plain regular file.
#include "platform/rtl/OutputFiles.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

// A path as the system compares names: every part without its trailing
// dots and blanks, in capitals by the Windows-1251 letter tables (a UTF-8
// name converted first).
std::string NameKey(const std::string& path) {
  std::string key;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(i, slash - i);
    const std::string whole = part;
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
    if (part.empty()) part = whole;
    if (IsValidUtf8(part)) part = Utf8ToCp1251(part);
    key += AnsiUpperCase(part);
    if (slash < path.size()) key += '/';
    i = slash + 1;
  }
  return key;
}

// The real path of a file or folder: its real folder and its own name when
// the name itself is no link; the path as given when its folder is missing.
std::string RealPlace(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::string folder = FolderOf(p);
  const std::string name = p.substr(p.find_last_of('/') + 1);
  char buf[PATH_MAX];
  struct stat st {};
  if (::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(p.c_str(), buf)) return buf;
  if (!::realpath(folder.c_str(), buf)) return p;
  const std::string real = buf;
  return real == "/" ? "/" + name : real + "/" + name;
}

// Whether key names the place folder or something under it.
bool Within(const std::string& key, const std::string& folder) {
  return key == folder || (key.size() > folder.size() && key.compare(0, folder.size(), folder) == 0 &&
                           (folder == "/" || key[folder.size()] == '/'));
}

// Why a new name at nativePath is a protected place or a protected name in
// another form, or empty.
std::string ProtectedPlaceReason(const std::string& nativePath, const std::vector<TProtectedFile>& files) {
  const std::string folder = FolderOf(nativePath);
  char buf[PATH_MAX];
  if (!::realpath(folder.c_str(), buf)) return {};
  const std::string real = buf;
  const std::string name = nativePath.substr(nativePath.find_last_of('/') + 1);
  const std::string key = NameKey((real == "/" ? "" : real) + "/" + name);
  for (const TProtectedFile& f : files) {
    const std::string place = RealPlace(f.Path);
    const std::string placeKey = NameKey(place);
    if (f.Folder && Within(key, placeKey)) return "it is in " + f.What + " " + place;
    if (!f.Folder && key == placeKey) return "its name is that of " + f.What + " " + place;
  }
  return {};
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
  std::vector<TProtectedFile> files;
  std::vector<TProtectedLister> listers;
  {
    TProtection& p = Protection();
    std::lock_guard<std::mutex> lock(p.Mutex);
    files = p.Files;
    for (const auto& [key, lister] : p.Listers) listers.push_back(lister);
  }
  for (const TProtectedLister& lister : listers) lister(files);
  struct stat st {};
  if (::lstat(nativePath.c_str(), &st) == 0) {
    // A link is judged by the file it leads to.
    const bool link = S_ISLNK(st.st_mode);
    if (!link || ::stat(nativePath.c_str(), &st) == 0) {
      const std::string it = link ? "it is a link to " : "it is ";
      for (const TProtectedFile& f : files) {
        struct stat known {};
        if (!f.Folder && ::stat(f.Path.c_str(), &known) == 0 && SameFile(known, st)) return it + f.What + " " + f.Path;
      }
      if (S_ISREG(st.st_mode))
        if (const std::string open = OpenDatabase(st); !open.empty())
          return it + "a database this program has open, " + open;
    }
  }
  return ProtectedPlaceReason(nativePath, files);
}

void CheckProtectedTarget(const std::string& nativePath) {
  if (const std::string why = ProtectedTargetReason(nativePath); !why.empty()) Refuse(nativePath, why);
}

void CheckOutputTarget(const std::string& nativePath) {
  struct stat st {};
  Target(nativePath, st);
}

// Removes the part files of nativePath ("<name>.part<PID>[-<n>]<suffix>")
// whose process is gone, when they are this account's own regular files with
// no other link: what a killed writer left. Another account's file, a link
// or a live process's part file stays.
void ClearStalePartFiles(const std::string& nativePath, const std::string& suffix) {
  const std::string folder = FolderOf(nativePath);
  const std::string prefix = nativePath.substr(nativePath.find_last_of('/') + 1) + ".part";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dfd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::size_t k = prefix.size();
    const std::size_t digits = k;
    while (k < name.size() && name[k] >= '0' && name[k] <= '9') ++k;
    if (k == digits || k - digits > 9) continue;
    const long pid = std::strtol(name.c_str() + digits, nullptr, 10);
    if (k < name.size() && name[k] == '-') {
      const std::size_t n = ++k;
      while (k < name.size() && name[k] >= '0' && name[k] <= '9') ++k;
      if (k == n) continue;
    }
    if (name.compare(k, std::string::npos, suffix) != 0) continue;
    if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) continue;
    ::unlinkat(dfd, name.c_str(), 0);
  }
  ::closedir(dir);
}

std::string NewOutputPartFile(const std::string& nativePath, const std::string& suffix) {
  CheckOutputTarget(nativePath);
  ClearStalePartFiles(nativePath, suffix);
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

std::mutex& OutputPlacementMutex() {
  static std::mutex* placing = new std::mutex;  // never destroyed: taken while the process ends
  return *placing;
}

void PlaceOutputFiles(const std::vector<std::pair<std::string, std::string>>& partsAndTargets) {
  auto removeParts = [&](std::size_t from) {
    for (std::size_t i = from; i < partsAndTargets.size(); ++i) ::unlink(partsAndTargets[i].first.c_str());
  };
  // Every target checked and every part file given its mode and written
  // through before the first is placed.
  std::vector<bool> replaces(partsAndTargets.size(), false);
  for (std::size_t i = 0; i < partsAndTargets.size(); ++i) {
    const auto& [part, target] = partsAndTargets[i];
    struct stat st {};
    try {
      replaces[i] = Target(target, st);
    } catch (...) {
      removeParts(0);
      throw;
    }
    int fd = ::open(part.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = fd >= 0;
    if (ok) ok = ::fchmod(fd, replaces[i] ? (st.st_mode & 07777) : DefaultMode()) == 0;
    if (ok && replaces[i] && ::geteuid() == 0) ok = ::fchown(fd, st.st_uid, st.st_gid) == 0;
    if (ok) ok = ::fsync(fd) == 0;
    const int err = errno;
    if (fd >= 0) ::close(fd);
    if (!ok) {
      removeParts(0);
      Refuse(target, std::strerror(err));
    }
  }
  // The renames themselves with the stop signals held back in this thread
  // and, in a program that takes them on a thread of its own, in the process.
  const std::lock_guard<std::mutex> placing(OutputPlacementMutex());
  sigset_t stop, old;
  sigemptyset(&stop);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGTSTP, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE})
    sigaddset(&stop, sig);
  pthread_sigmask(SIG_BLOCK, &stop, &old);
  for (std::size_t i = 0; i < partsAndTargets.size(); ++i) {
    const auto& [part, target] = partsAndTargets[i];
    if (::rename(part.c_str(), target.c_str()) != 0) {
      const int err = errno;
      removeParts(i);
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      const std::string why = std::strerror(err);
      if (replaces[i]) throw EOutputReplaceError("Cannot write \"" + Utf8ToCp1251(target) + "\": " + Utf8ToCp1251(why));
      Refuse(target, why);
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

namespace {

// Fills a part file made by NewOutputPartFile with the bytes of target's
// output; a failure is raised naming the target, the part left to the caller.
void FillOutputPartFile(const std::string& part, const std::string& target, std::string_view bytes) {
  int fd = ::open(part.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) Refuse(target, std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      throw EWriteError("Cannot write \"" + Utf8ToCp1251(target) + "\": " + std::strerror(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) throw EWriteError("Cannot write \"" + Utf8ToCp1251(target) + "\": " + std::strerror(errno));
}

}  // namespace

void WriteOutputFiles(const std::vector<std::pair<std::string, std::string>>& targetsAndBytes) {
  std::vector<std::pair<std::string, std::string>> parts;
  try {
    for (const auto& [target, bytes] : targetsAndBytes) {
      parts.emplace_back(NewOutputPartFile(target), target);
      FillOutputPartFile(parts.back().first, target, bytes);
    }
  } catch (...) {
    for (const auto& p : parts) ::unlink(p.first.c_str());
    throw;
  }
  PlaceOutputFiles(parts);
}

void WriteOutputFile(const std::string& nativePath, std::string_view bytes) {
  const std::string part = NewOutputPartFile(nativePath);
  try {
    FillOutputPartFile(part, nativePath, bytes);
  } catch (...) {
    ::unlink(part.c_str());
    throw;
  }
  PlaceOutputFile(part, nativePath);
}

}  // namespace koru
