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
    // Through its name under /proc, never the descriptor itself: other
    // threads open and close theirs meanwhile, and a number closed and taken
    // again is only a name read a moment late.
    struct stat open {};
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    if (::stat(link.c_str(), &open) != 0 || !S_ISREG(open.st_mode) || !SameFile(open, st)) continue;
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

std::string SystemText(int err) {
  char buf[256];
  return ::strerror_r(err, buf, sizeof buf);
}

std::string OwnersText(const struct stat& st) {
  return "uid " + std::to_string(st.st_uid) + ", gid " + std::to_string(st.st_gid);
}

std::string ModeOctal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Why a folder (or a link) on the way to an output, or the output's folder
// itself, may not be passed: another account's, or a folder others may
// write that is not sticky.
std::string PlaceProblem(const std::string& shown, const struct stat& st) {
  if (st.st_uid != 0 && st.st_uid != ::geteuid())
    return shown + " belongs to another account (" + OwnersText(st) + ")";
  if (S_ISDIR(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
    return shown + " may be written by other accounts (mode " + ModeOctal(st.st_mode) + ")";
  return {};
}

// What is at name in the folder dirFd: 1 a plain regular file (st filled),
// 0 nothing, -1 refused with why.
int TargetAt(int dirFd, const std::string& name, struct stat& st, std::string& why) {
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return 0;
    why = SystemText(errno);
    return -1;
  }
  if (S_ISLNK(st.st_mode)) why = "it is a link";
  else if (S_ISDIR(st.st_mode)) why = "it is a folder";
  else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) why = "it is a device";
  else if (S_ISFIFO(st.st_mode)) why = "it is a FIFO";
  else if (S_ISSOCK(st.st_mode)) why = "it is a socket";
  else if (!S_ISREG(st.st_mode)) why = "it is not a regular file";
  else if (st.st_nlink > 1) why = "the file has other hard links";
  return why.empty() ? 1 : -1;
}

// The last part of a path: the name an output is put under.
std::string LastPart(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// A held folder descriptor, closed when it goes.
struct TFolderFd {
  int Fd = -1;
  TFolderFd() = default;
  explicit TFolderFd(int fd) : Fd(fd) {}
  ~TFolderFd() {
    if (Fd >= 0) ::close(Fd);
  }
  TFolderFd(TFolderFd&& o) noexcept : Fd(o.Fd) { o.Fd = -1; }
  TFolderFd(const TFolderFd&) = delete;
  TFolderFd& operator=(const TFolderFd&) = delete;
};

// The output's folder, judged and held, after the protection rules: what
// is at the name as well (true: a plain regular file, st filled).
bool Target(const std::string& path, TFolderFd& folder, struct stat& st) {
  if (path.empty() || path.back() == '/') Refuse(path, "no file name");
  const std::string name = LastPart(path);
  if (name == "." || name == "..") Refuse(path, "no file name");
  if (const std::string why = ProtectedTargetReason(path); !why.empty()) Refuse(path, why);
  std::string why;
  folder.Fd = OpenOutputFolder(FolderOf(path), why);
  if (folder.Fd < 0) Refuse(path, why);
  const int what = TargetAt(folder.Fd, name, st, why);
  if (what < 0) Refuse(path, why);
  return what == 1;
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
  TFolderFd folder;
  struct stat st {};
  Target(nativePath, folder, st);
}

int OpenOutputFolder(const std::string& nativeFolder, std::string& why) {
  auto refuse = [&](std::string text, int err) {
    why = std::move(text);
    errno = err;
    return -1;
  };
  std::string path = nativeFolder.empty() ? "." : nativeFolder;
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return refuse(SystemText(errno), errno);
    path = std::string(cwd) + (path == "." ? "" : "/" + path);
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // The name as it is written: every folder and link passed, the folder
  // itself included, is root's or this account's (a link by its own owner).
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i + 1 < path.size() && path[i + 1] != '/') continue;
    const std::string part = i == 0 ? std::string("/") : path.substr(0, i + 1);
    struct stat st {};
    if (::lstat(part.c_str(), &st) != 0) {
      if (errno == ENOENT) return refuse("its folder does not exist", ENOENT);
      if (errno == ENOTDIR) return refuse("its folder is not a folder", ENOTDIR);
      return refuse(part + ": " + SystemText(errno), errno);
    }
    if (std::string p = PlaceProblem(part, st); !p.empty()) return refuse(p, EACCES);
  }
  // Where it leads: each folder opened from the one above without following
  // a link, and judged as it is opened.
  char real[PATH_MAX];
  if (!::realpath(path.c_str(), real)) {
    if (errno == ENOENT) return refuse("its folder does not exist", ENOENT);
    if (errno == ENOTDIR) return refuse("its folder is not a folder", ENOTDIR);
    return refuse(path + ": " + SystemText(errno), errno);
  }
  const std::string target = real;
  int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return refuse(SystemText(errno), errno);
  std::string shown = "/";
  std::size_t i = 1;
  for (;;) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int err = errno;
      ::close(fd);
      return refuse(SystemText(err), err);
    }
    if (!S_ISDIR(st.st_mode)) {
      ::close(fd);
      return refuse("its folder is not a folder", ENOTDIR);
    }
    if (std::string p = PlaceProblem(shown, st); !p.empty()) {
      ::close(fd);
      return refuse(p, EACCES);
    }
    if (i >= target.size()) break;
    std::size_t e = target.find('/', i);
    if (e == std::string::npos) e = target.size();
    const std::string name = target.substr(i, e - i);
    const bool last = e >= target.size();
    // The folder written into is opened for reading where it may be (its
    // stale part files are listed); one passed only needs to be searched.
    int next = ::openat(fd, name.c_str(), (last ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && last && errno == EACCES)
      next = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int err = errno;
    ::close(fd);
    shown = target.substr(0, e);
    if (next < 0) {
      if (err == ELOOP) return refuse(shown + " was replaced by a link", ELOOP);
      if (err == ENOENT) return refuse("its folder does not exist", ENOENT);
      if (err == ENOTDIR) return refuse("its folder is not a folder", ENOTDIR);
      return refuse(shown + ": " + SystemText(err), err);
    }
    fd = next;
    i = e + 1;
  }
  return fd;
}

namespace {

// Removes the part files of name in the folder dirFd
// ("<name>.part<PID>[-<n>]<suffix>") whose process is gone, when they are
// this account's own regular files with no other link: what a killed writer
// left. Another account's file, a link or a live process's part file stays.
void ClearStalePartFiles(int dirFd, const std::string& target, const std::string& suffix) {
  const std::string prefix = target + ".part";
  const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    return;
  }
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
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) continue;
    ::unlinkat(dirFd, name.c_str(), 0);
  }
  ::closedir(dir);
}

// Makes a part file for target in dirFd: its name and descriptor, or -1.
int MakePartFile(int dirFd, const std::string& target, const std::string& suffix, std::string& partName) {
  ClearStalePartFiles(dirFd, target, suffix);
  const std::string base = target + ".part" + std::to_string(::getpid());
  for (int i = 0; i < 100; ++i) {
    partName = (i == 0 ? base : base + "-" + std::to_string(i)) + suffix;
    const int fd = ::openat(dirFd, partName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Gives a filled part file (its own descriptor, or opened by its name in
// dirFd when fd is -1) its mode and owner and writes it through: 0 or an
// errno, with why for a part file that is not the plain file it was made as.
int ReadyPart(int dirFd, const std::string& partName, int fd, bool replaces, const struct stat& old,
              const TReplaceMode& mode, std::string& why) {
  const bool own = fd < 0;
  if (own) fd = ::openat(dirFd, partName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = SystemText(errno);
    return errno;
  }
  int err = 0;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
    why = "its part file is not the one made for it";
    err = EINVAL;
  }
  const mode_t m = replaces && mode.KeepOldMode ? (old.st_mode & 07777) : mode.NewMode ? mode.NewMode : DefaultMode();
  if (!err && ::fchmod(fd, m) != 0) err = errno;
  if (!err && replaces && mode.KeepOldMode && ::geteuid() == 0 && ::fchown(fd, old.st_uid, old.st_gid) != 0) err = errno;
  if (!err && ::fsync(fd) != 0) err = errno;
  if (own) ::close(fd);
  if (err && why.empty()) why = SystemText(err);
  return err;
}

std::string ReplaceErrorText(const std::string& path, const std::string& why) {
  return "Cannot write \"" + Utf8ToCp1251(path) + "\": " + Utf8ToCp1251(why);
}

}  // namespace

TReplacedFile::~TReplacedFile() { Drop(); }

bool TReplacedFile::Fail(int err, const std::string& why) {
  errno_ = err ? err : EINVAL;
  why_ = why.empty() ? SystemText(errno_) : why;
  Drop();
  errno = errno_;
  return false;
}

void TReplacedFile::Drop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (dirFd_ >= 0) {
    if (!committed_ && !partName_.empty()) ::unlinkat(dirFd_, partName_.c_str(), 0);
    ::close(dirFd_);
  }
  dirFd_ = -1;
}

bool TReplacedFile::Open(const std::string& nativePath, const TReplaceMode& mode, const std::string& partSuffix) {
  Drop();
  if (nativePath.empty() || nativePath.back() == '/') return Fail(EISDIR, "no file name");
  const std::string name = LastPart(nativePath);
  if (name == "." || name == "..") return Fail(EISDIR, "no file name");
  std::string why;
  const int dirFd = OpenOutputFolder(FolderOf(nativePath), why);
  if (dirFd < 0) return Fail(errno, why);
  const bool ok = OpenIn(dirFd, name, nativePath, mode, partSuffix);
  ::close(dirFd);
  return ok;
}

bool TReplacedFile::OpenIn(int dirFd, const std::string& name, const std::string& shown, const TReplaceMode& mode,
                           const std::string& partSuffix) {
  Drop();
  committed_ = false;
  replaced_ = false;
  partName_.clear();
  partPath_.clear();
  name_ = name;
  shown_ = shown;
  mode_ = mode;
  dirFd_ = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (dirFd_ < 0) return Fail(errno, {});
  struct stat st {};
  std::string why;
  if (TargetAt(dirFd_, name_, st, why) < 0) return Fail(EEXIST, why);
  fd_ = MakePartFile(dirFd_, name_, partSuffix, partName_);
  if (fd_ < 0) {
    const int err = errno;
    partName_.clear();
    return Fail(err, err == EEXIST ? "no free name for its part file" : std::string());
  }
  const std::size_t slash = shown.find_last_of('/');
  partPath_ = slash == std::string::npos ? partName_ : shown.substr(0, slash + 1) + partName_;
  return true;
}

std::string TReplacedFile::Release() {
  const std::string path = partPath_;
  committed_ = true;  // left as it is
  Drop();
  return path;
}

bool TReplacedFile::Write(std::string_view bytes) {
  if (fd_ < 0) return Fail(EBADF, {});
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(n < 0 ? errno : EIO, {});
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool TReplacedFile::Commit() {
  if (dirFd_ < 0 || partName_.empty()) return Fail(EBADF, {});
  struct stat old {};
  std::string why;
  const int what = TargetAt(dirFd_, name_, old, why);
  if (what < 0) return Fail(EEXIST, why);
  replaced_ = what == 1;
  if (const int err = ReadyPart(dirFd_, partName_, fd_, replaced_, old, mode_, why); err) return Fail(err, why);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Fail(errno, {});
  if (::renameat(dirFd_, partName_.c_str(), dirFd_, name_.c_str()) != 0) return Fail(errno, {});
  committed_ = true;
  Drop();
  return true;
}

std::string NewOutputPartFile(const std::string& nativePath, const std::string& suffix) {
  CheckOutputTarget(nativePath);
  TReplacedFile part;
  if (!part.Open(nativePath, {}, suffix)) Refuse(nativePath, part.Why());
  // Filled and placed by name: the folder's way is judged again then.
  return part.Release();
}

namespace {

// The part file's name in the target's folder; refused when it lies elsewhere.
std::string PartNameBeside(const std::string& partPath, const std::string& target) {
  if (FolderOf(partPath) != FolderOf(target)) Refuse(target, "its part file is not beside it");
  return LastPart(partPath);
}

}  // namespace

void PlaceOutputFile(const std::string& partPath, const std::string& nativePath) {
  TFolderFd folder;
  struct stat st {};
  bool replaces = false;
  try {
    replaces = Target(nativePath, folder, st);
  } catch (...) {
    ::unlink(partPath.c_str());
    throw;
  }
  std::string part;
  try {
    part = PartNameBeside(partPath, nativePath);
  } catch (...) {
    ::unlink(partPath.c_str());
    throw;
  }
  std::string why;
  if (ReadyPart(folder.Fd, part, -1, replaces, st, {}, why) != 0) {
    ::unlinkat(folder.Fd, part.c_str(), 0);
    Refuse(nativePath, why);
  }
  if (::renameat(folder.Fd, part.c_str(), folder.Fd, LastPart(nativePath).c_str()) != 0) {
    const int err = errno;
    ::unlinkat(folder.Fd, part.c_str(), 0);
    const std::string why = std::strerror(err);
    if (replaces) throw EOutputReplaceError(ReplaceErrorText(nativePath, why));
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
  // through before the first is placed; each target's folder held for its rename.
  std::vector<bool> replaces(partsAndTargets.size(), false);
  std::vector<TFolderFd> folders;
  folders.reserve(partsAndTargets.size());
  std::vector<std::string> partNames;
  for (std::size_t i = 0; i < partsAndTargets.size(); ++i) {
    const auto& [part, target] = partsAndTargets[i];
    struct stat st {};
    folders.emplace_back();
    try {
      replaces[i] = Target(target, folders.back(), st);
      partNames.push_back(PartNameBeside(part, target));
    } catch (...) {
      removeParts(0);
      throw;
    }
    std::string why;
    if (ReadyPart(folders.back().Fd, partNames.back(), -1, replaces[i], st, {}, why) != 0) {
      removeParts(0);
      Refuse(target, why);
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
    const int dirFd = folders[i].Fd;
    if (::renameat(dirFd, partNames[i].c_str(), dirFd, LastPart(target).c_str()) != 0) {
      const int err = errno;
      removeParts(i);
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      const std::string why = std::strerror(err);
      if (replaces[i]) throw EOutputReplaceError(ReplaceErrorText(target, why));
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
  CheckOutputTarget(nativePath);
  TReplacedFile file;
  if (!file.Open(nativePath)) Refuse(nativePath, file.Why());
  if (!file.Write(bytes))
    throw EWriteError("Cannot write \"" + Utf8ToCp1251(nativePath) + "\": " + Utf8ToCp1251(file.Why()));
  // The protection rules once more at the moment it is placed.
  CheckProtectedTarget(nativePath);
  if (!file.Commit()) {
    if (file.Replaced()) throw EOutputReplaceError(ReplaceErrorText(nativePath, file.Why()));
    Refuse(nativePath, file.Why());
  }
}

}  // namespace koru
