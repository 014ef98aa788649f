// Install-root path mapping with a case-insensitive fallback lookup.
#include "platform/win/RootPath.h"

#include <climits>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <vector>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/InputFiles.h"
#include "platform/rtl/OutputFiles.h"
#include "platform/win/InstallFiles.h"

namespace koru {
namespace {

std::mutex g_rootMutex;
std::string g_rootOverride;

// Every program that maps paths of an install root keeps its outputs off
// the installation's databases, keys and settings.
const bool g_installationProtected = (AddProtectedFiles("installation", ListInstallationFiles), true);

// The bounded reads open a file of the root from the held root.
int OpenRootInputFile(const std::string& path, int flags, TInputFileError& error, bool& inside);
const bool g_rootInputOpener = (SetRootFileOpener(OpenRootInputFile), true);

bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

std::vector<std::string> Split(std::string_view s) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (c == '/' || c == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// Component names on disk are UTF-8; compare them as Windows-1251 text.
std::string MatchInDir(const std::string& dir, const std::string& nameUtf8) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string want = Utf8ToCp1251(nameUtf8);
  std::string found;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (AnsiSameText(Utf8ToCp1251(n), want)) { found = n; break; }
  }
  ::closedir(d);
  return found;
}

}  // namespace

std::string KoruRoot() {
  {
    std::lock_guard<std::mutex> lock(g_rootMutex);
    if (!g_rootOverride.empty()) return g_rootOverride;
  }
  const char* env = std::getenv("KORU_ROOT");
  std::string root = (env && *env) ? env : "/opt/koru";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

void SetKoruRoot(const std::string& nativeRoot) {
  std::lock_guard<std::mutex> lock(g_rootMutex);
  g_rootOverride = nativeRoot;
  while (g_rootOverride.size() > 1 && g_rootOverride.back() == '/') g_rootOverride.pop_back();
}

namespace {

// How a root is shared instead of being written by several accounts.
const char* const kShareThroughServers =
    "a root belongs to one account: other accounts use it through its servers (the JSON service over HTTP, "
    "the station server, a Firebird server whose own account opens the databases), never by writing into it";

std::string AccountName(uid_t uid) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found) return found->pw_name;
  return std::to_string(uid);
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Whether another account than the owner may add, remove or rename entries.
bool OpenToOthers(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// The program's own name for the hints ("run sheetmill-run as that account").
std::string ProgramName() {
  const char* name = program_invocation_short_name;
  return name && *name ? name : "the program";
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::error_code ec;
  const std::filesystem::path a = std::filesystem::absolute(path, ec);
  return ec ? path : a.lexically_normal().string();
}

// Judges the folders (and links) passed on the way to path, path excluded:
// each is root's or the account's, and one that others may write is sticky.
// The path is walked as it is written (lstat: a link is judged by its owner)
// and, when it exists, once more with its links resolved.
std::string AboveProblem(const std::string& what, const std::string& path, uid_t uid) {
  auto judge = [&](const std::string& folder) -> std::string {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return {};  // nothing further down exists
    if (st.st_uid != 0 && st.st_uid != uid) {
      const std::string owner = Utf8ToCp1251(AccountName(st.st_uid));
      return what + " lies inside " + Utf8ToCp1251(folder) + ", which belongs to the account " + owner + " (mode " +
             ModeText(st.st_mode) + "), who may replace it: run " + ProgramName() + " as that account (runuser -u " +
             owner + " -- " + ProgramName() + " ...)";
    }
    if (S_ISDIR(st.st_mode) && OpenToOthers(st) && !(st.st_mode & S_ISVTX))
      return what + " lies inside " + Utf8ToCp1251(folder) + ", which other accounts may write (mode " +
             ModeText(st.st_mode) + "): close it (chmod go-w) or choose another place";
    return {};
  };
  auto walk = [&](const std::string& p) -> std::string {
    if (std::string why = judge("/"); !why.empty()) return why;
    for (std::size_t i = 1; i < p.size(); ++i)
      if (p[i] == '/')
        if (std::string why = judge(p.substr(0, i)); !why.empty()) return why;
    return {};
  };
  if (std::string why = walk(path); !why.empty()) return why;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved)) return walk(resolved);
  return {};
}

std::string OwnFolderStatProblem(const std::string& what, const std::string& folder, const struct stat& st, uid_t uid);

// Judges one folder that must be the account's own: a real folder of the
// account that no other account may write. Missing is fine.
std::string OwnFolderProblem(const std::string& what, const std::string& folder, uid_t uid) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return {};
  return OwnFolderStatProblem(what, folder, st, uid);
}

std::string OwnFolderStatProblem(const std::string& what, const std::string& folder, const struct stat& st, uid_t uid) {
  if (S_ISLNK(st.st_mode)) return what + " " + Utf8ToCp1251(folder) + " is a link (a root's folders are real ones)";
  if (!S_ISDIR(st.st_mode)) return what + " " + Utf8ToCp1251(folder) + " is not a folder";
  if (st.st_uid != uid) {
    const std::string owner = Utf8ToCp1251(AccountName(st.st_uid));
    return what + " " + Utf8ToCp1251(folder) + " belongs to the account " + owner + ": run " + ProgramName() + " as that account (runuser -u " + owner + " -- " +
           ProgramName() + " ...); " + kShareThroughServers;
  }
  if (OpenToOthers(st))
    return what + " " + Utf8ToCp1251(folder) + " is open to other accounts for writing (mode " + ModeText(st.st_mode) +
           "): close it (chmod go-w); " + kShareThroughServers;
  return {};
}

}  // namespace

std::string RootOwnershipProblem(unsigned uid) {
  if (const char* group = std::getenv("KORU_GROUP"); group && *group)
    return std::string("KORU_GROUP=") + group + " is refused: " + kShareThroughServers + " (unset KORU_GROUP)";
  const std::string root = AbsolutePath(KoruRoot());
  const std::string what = "The install root " + Utf8ToCp1251(root);
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0) {
    // Not made yet: the folders it would be made in decide.
    std::string above = root;
    for (;;) {
      const auto cut = above.find_last_of('/');
      above = cut == std::string::npos || cut == 0 ? std::string("/") : above.substr(0, cut);
      if (::lstat(above.c_str(), &st) == 0 || above == "/") break;
    }
    if (::stat(above.c_str(), &st) != 0) return {};
    if (S_ISDIR(st.st_mode) && st.st_uid != 0 && st.st_uid != uid) {
      const std::string owner = Utf8ToCp1251(AccountName(st.st_uid));
      return "the install root " + Utf8ToCp1251(root) + " would be made inside " + Utf8ToCp1251(above) +
             ", which belongs to the account " + owner + ": run " + ProgramName() + " as that account (runuser -u " +
             owner + " -- " + ProgramName() + " ...)";
    }
    if (S_ISDIR(st.st_mode) && OpenToOthers(st) && !(st.st_mode & S_ISVTX))
      return "the install root " + Utf8ToCp1251(root) + " would be made inside " + Utf8ToCp1251(above) +
             ", which other accounts may write (mode " + ModeText(st.st_mode) + ")";
    if (std::string why = AboveProblem(what, above, uid); !why.empty()) return why;
    return {};
  }
  if (std::string why = AboveProblem(what, root, uid); !why.empty()) return why;
  // The root's own name: a link is followed only when it is root's or the
  // account's (its folder was judged above); another account could repoint
  // it at any time.
  if (S_ISLNK(st.st_mode) && st.st_uid != 0 && st.st_uid != uid) {
    const std::string owner = Utf8ToCp1251(AccountName(st.st_uid));
    return what + " is a link of the account " + owner + ", who may repoint it: name the folder itself (KORU_ROOT)";
  }
  // The root itself, its links resolved (a root named through a link of
  // root's is the folder it leads to).
  char resolved[PATH_MAX];
  const std::string real = ::realpath(root.c_str(), resolved) ? std::string(resolved) : root;
  if (std::string why = OwnFolderProblem("The install root", real, uid); !why.empty()) return why;
  for (const char* name : {"INI", "Firebird", "Firebird/Reports", "LogFiles", "Locks", "Locks/Firebird", "Registry",
                           "DB", "OFFICEDB"})
    if (std::string why = OwnFolderProblem("The install root's folder", ResolveCaseInsensitive(real + "/" + name), uid);
        !why.empty())
      return why;
  return {};
}

std::string RootFileFolderProblem(const std::string& nativePath, unsigned uid) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root = fs::canonical(KoruRoot(), ec);
  if (ec) return {};
  const fs::path file = fs::weakly_canonical(AbsolutePath(nativePath), ec);
  if (ec) return {};
  std::string r = root.string();
  if (r.back() != '/') r += '/';
  const std::string f = file.string();
  if (f.compare(0, r.size(), r) != 0) return {};
  // Every folder from the root's down to the file's.
  for (std::size_t i = r.size(); i < f.size(); ++i)
    if (f[i] == '/')
      if (std::string why = OwnFolderProblem("The install root's folder", f.substr(0, i), uid); !why.empty())
        return why;
  return {};
}

void RequireKoruRoot() {
  RequireKoruRootFolder();
  if (std::string why = RootOwnershipProblem(::geteuid()); !why.empty()) throw EOSError(why);
  HeldKoruRoot();
}

namespace {

// The held install root: the name it was held by, the folder that name led
// to, and its descriptor.
struct THeldRoot {
  std::string Name;
  std::string Real;
  int Fd = -1;
};
// Never destroyed: programs and libraries open files of the root from their
// own exit handlers (a lock released at unload), after this file's statics
// would be gone. Both live in this module's own storage, and what the state
// holds (its names' memory, the descriptor) is let go only once every exit
// handler and static of the module has run (ReleaseHeldRoot), so that a
// library loaded and unloaded again and again leaves nothing behind.
THeldRoot& HeldState() {
  alignas(THeldRoot) static unsigned char storage[sizeof(THeldRoot)];
  static THeldRoot* held = new (storage) THeldRoot;
  return *held;
}
std::mutex& HeldMutex() {
  alignas(std::mutex) static unsigned char storage[sizeof(std::mutex)];
  static std::mutex* mutex = new (storage) std::mutex;
  return *mutex;
}

// Runs after the module's statics and exit handlers (a destructor of the
// lowest priority runs last), at the program's end or the library's unload.
__attribute__((destructor(101))) void ReleaseHeldRoot() {
  THeldRoot& held = HeldState();
  if (held.Fd >= 0) ::close(held.Fd);
  held.Fd = -1;
  std::string().swap(held.Name);
  std::string().swap(held.Real);
}

// "/a//b/./c" as "/a/b/c"; ".." parts are kept.
std::string CollapsedPath(const std::string& path) {
  std::string out;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(i, slash - i);
    if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    i = slash + 1;
  }
  return out.empty() ? "/" : out;
}

bool BelowFolder(const std::string& path, const std::string& folder, std::string& rel) {
  if (folder.empty() || folder == "/") return false;
  if (path == folder) {
    rel.clear();
    return true;
  }
  if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/') {
    rel = path.substr(folder.size() + 1);
    return true;
  }
  return false;
}

// The held root's folder judged now: still the account's own, a folder no
// other account may write (an operator's chmod after the start shows here).
std::string HeldRootProblem(int fd, const std::string& name) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "The install root " + Utf8ToCp1251(name) + " cannot be used: " + std::strerror(errno);
  return OwnFolderStatProblem("The install root", name, st, ::geteuid());
}

}  // namespace

namespace {

// HeldKoruRoot with the held state's lock taken by the caller.
int HoldKoruRootLocked() {
  const std::string name = CollapsedPath(AbsolutePath(KoruRoot()));
  THeldRoot& held = HeldState();
  if (held.Fd >= 0 && held.Name == name) {
    if (std::string why = HeldRootProblem(held.Fd, name); !why.empty()) throw EOSError(why);
    return held.Fd;
  }
  // First use, or another root named (SetKoruRoot): the name judged as the
  // root is, then the folder it leads to opened and checked to be the one judged.
  struct stat named {};
  if (::stat(name.c_str(), &named) != 0) {
    const int err = errno;
    if (err == ENOENT) throw EOSError("The install root " + Utf8ToCp1251(name) + " does not exist (KORU_ROOT)");
    throw EOSError("The install root " + Utf8ToCp1251(name) + " cannot be used (KORU_ROOT): " + std::strerror(err));
  }
  if (std::string why = RootOwnershipProblem(::geteuid()); !why.empty()) throw EOSError(why);
  char resolved[PATH_MAX];
  if (!::realpath(name.c_str(), resolved))
    throw EOSError("The install root " + Utf8ToCp1251(name) + " cannot be used (KORU_ROOT): " + std::strerror(errno));
  const std::string real = resolved;
  struct stat judged {};
  if (::lstat(real.c_str(), &judged) != 0 || !S_ISDIR(judged.st_mode))
    throw EOSError("The install root " + Utf8ToCp1251(name) + " is not a folder (KORU_ROOT)");
  const int fd = ::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    throw EOSError("The install root " + Utf8ToCp1251(name) + " cannot be used (KORU_ROOT): " + std::strerror(errno));
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || opened.st_dev != judged.st_dev || opened.st_ino != judged.st_ino) {
    ::close(fd);
    throw EOSError("The install root " + Utf8ToCp1251(name) + " changed while it was judged (KORU_ROOT)");
  }
  if (std::string why = HeldRootProblem(fd, name); !why.empty()) {
    ::close(fd);
    throw EOSError(why);
  }
  if (held.Fd >= 0) ::close(held.Fd);
  held = {name, real, fd};
  return fd;
}

// A descriptor of the held root of the caller's own, to open below it while
// another thread may hold another root (SetKoruRoot) and close the one held
// before; -1 with errno when dup fails.
int HeldKoruRootCopy() {
  std::lock_guard<std::mutex> lock(HeldMutex());
  return ::fcntl(HoldKoruRootLocked(), F_DUPFD_CLOEXEC, 0);
}

}  // namespace

int HeldKoruRoot() {
  std::lock_guard<std::mutex> lock(HeldMutex());
  return HoldKoruRootLocked();
}

bool InsideKoruRoot(const std::string& nativePath, std::string& rel) {
  if (nativePath.empty()) return false;
  const std::string path = CollapsedPath(AbsolutePath(nativePath));
  const std::string name = CollapsedPath(AbsolutePath(KoruRoot()));
  if (BelowFolder(path, name, rel)) return true;
  std::lock_guard<std::mutex> lock(HeldMutex());
  THeldRoot& held = HeldState();
  return held.Fd >= 0 && held.Name == name && BelowFolder(path, held.Real, rel);
}

namespace {

// Opens below the held root; a root that cannot be held is the refusal (a
// missing root reads as a missing file).
template <class Open>
int OpenBelowHeldRoot(TBeneathOpen& result, Open open) {
  result = {};
  int root = -1;
  try {
    root = HeldKoruRootCopy();
  } catch (const Exception& e) {
    struct stat st {};
    const bool missing = ::stat(KoruRoot().c_str(), &st) != 0 && errno == ENOENT;
    result.Errno = missing ? ENOENT : 0;
    result.Why = e.Message();
    errno = missing ? ENOENT : EACCES;
    return -1;
  }
  if (root < 0) {
    result.Errno = errno;
    result.Why = std::strerror(errno);
    return -1;
  }
  const int fd = open(root);
  const int err = errno;
  ::close(root);
  errno = err;
  return fd;
}

}  // namespace

namespace {

int OpenRootInputFile(const std::string& path, int flags, TInputFileError& error, bool& inside) {
  std::string rel;
  inside = InsideKoruRoot(path, rel);
  if (!inside) return -1;
  TBeneathOpen how;
  const int fd = OpenKoruRootFile(rel, flags, 0, how);
  if (fd < 0) {
    error.Errno = how.Errno;
    // The file itself refused keeps the reasons RefusalText knows; a
    // folder on the way or the root is named.
    const bool itself = !how.Part.empty() && (how.Part == rel || AnsiSameText(how.Part, rel));
    error.Why = how.Errno != 0     ? std::string(std::strerror(how.Errno))
                : itself           ? how.Why
                : how.Part.empty() ? Cp1251ToUtf8(how.Why)  // the root itself, as its check says it
                                   : KoruRoot() + "/" + how.Part + ": " + how.Why;
    errno = how.Errno != 0 ? how.Errno : EACCES;
  }
  return fd;
}

}  // namespace

int OpenKoruRootFile(const std::string& rel, int flags, mode_t mode, TBeneathOpen& result, const TOwnerTest& trusted) {
  return OpenBelowHeldRoot(result, [&](int root) {
    return OpenFileBeneath(root, rel, flags, mode, result, trusted, TBeneathNames::AnyCase);
  });
}

int OpenKoruRootFolder(const std::string& rel, TBeneathOpen& result) {
  return OpenBelowHeldRoot(result, [&](int root) {
    return OpenFolderBeneath(root, rel, result, {}, TBeneathNames::AnyCase);
  });
}

std::string KoruRootRefusal(const TBeneathOpen& result) {
  if (result.Part.empty()) return result.Why;
  return Utf8ToCp1251(CollapsedPath(AbsolutePath(KoruRoot())) + "/" + result.Part) + ": " + result.Why;
}

namespace {

// Whether the folder or file is root's or the running account's and no
// other account may write it: a sticky folder (/tmp) excepted, whose
// entries only their owners may replace. A file of the root has one link;
// the installed system's own (root's, outside the root) may have several.
std::string CodeEntryProblem(const std::string& shown, const struct stat& st, bool inRoot = true) {
  if (st.st_uid != 0 && st.st_uid != ::geteuid())
    return shown + ": it belongs to another account (" + FileOwnerText(st) + ")";
  if (S_ISLNK(st.st_mode)) return {};
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return shown + ": it is not a regular file";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)))
    return shown + ": others may write it";
  if (S_ISREG(st.st_mode) && st.st_nlink != 1 && (inRoot || st.st_uid != 0)) return shown + ": it has other links";
  return {};
}

std::string CodeTreeProblem(int dirFd, const std::string& shown, const std::string& realFolder, int depth,
                            bool inRoot);
std::string CodePathProblemAt(const std::string& nativePath, int depth);

// A link's target: the path and every folder on the way, and what it names.
std::string CodeLinkProblem(int dirFd, const std::string& name, const std::string& shown, const std::string& realFolder,
                            int depth) {
  char target[PATH_MAX];
  const ssize_t n = ::readlinkat(dirFd, name.c_str(), target, sizeof target - 1);
  if (n < 0) return shown + ": " + std::strerror(errno);
  target[n] = 0;
  std::string to = target;
  if (to.empty() || to[0] != '/') to = realFolder + "/" + to;
  if (depth > 16) return shown + ": its links lead too deep";
  const std::string why = CodePathProblemAt(to, depth);
  return why.empty() ? why : shown + " (a link): " + why;
}

std::string CodeTreeProblem(int dirFd, const std::string& shown, const std::string& realFolder, int depth,
                            bool inRoot) {
  // A descriptor of its own: a duplicate would share (and move) the
  // folder's read position with the caller's.
  const int dup = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dup < 0) return shown + ": " + std::strerror(errno);
  DIR* d = ::fdopendir(dup);
  if (!d) {
    ::close(dup);
    return shown + ": " + std::strerror(errno);
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  ::closedir(d);
  for (const std::string& name : names) {
    const std::string entry = shown + "/" + name;
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed meanwhile
      return entry + ": " + std::strerror(errno);
    }
    if (std::string why = CodeEntryProblem(entry, st, inRoot); !why.empty()) return why;
    if (S_ISLNK(st.st_mode)) {
      if (std::string why = CodeLinkProblem(dirFd, name, entry, realFolder, depth + 1); !why.empty()) return why;
    } else if (S_ISDIR(st.st_mode)) {
      if (depth > 16) return entry + ": the folder tree is too deep";
      const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) return entry + ": " + std::strerror(errno);
      struct stat opened {};
      std::string why;
      if (::fstat(sub, &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev)
        why = entry + ": it was replaced while it was judged";
      else
        why = CodeTreeProblem(sub, entry, realFolder + "/" + name, depth + 1, inRoot);
      ::close(sub);
      if (!why.empty()) return why;
    }
  }
  return {};
}

// Every folder on the way to path (itself excluded), as written and once
// resolved; real gets the resolved path.
std::string CodeChainProblem(const std::string& path, std::string& real) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return Utf8ToCp1251(path) + ": " + std::strerror(errno);
  real = resolved;
  for (const std::string& p : {path, real}) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (p[i] != '/' || (i == 0 && p.size() == 1)) continue;
      const std::string folder = i == 0 ? "/" : p.substr(0, i);
      struct stat st {};
      if (::lstat(folder.c_str(), &st) != 0) return Utf8ToCp1251(folder) + ": " + std::strerror(errno);
      if (std::string why = CodeEntryProblem(Utf8ToCp1251(folder), st); !why.empty()) return why;
    }
  }
  return {};
}

std::string CodePathProblemAt(const std::string& nativePath, int depth) {
  const std::string path = CollapsedPath(AbsolutePath(nativePath));
  std::string real;
  if (std::string why = CodeChainProblem(path, real); !why.empty()) return why;
  const int fd = ::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Utf8ToCp1251(real) + ": " + std::strerror(errno);
  struct stat st {};
  std::string why;
  if (::fstat(fd, &st) != 0)
    why = Utf8ToCp1251(real) + ": " + std::strerror(errno);
  else if (why = CodeEntryProblem(Utf8ToCp1251(real), st, false); why.empty() && S_ISDIR(st.st_mode))
    why = CodeTreeProblem(fd, Utf8ToCp1251(real), real, depth + 1, false);
  ::close(fd);
  return why;
}

}  // namespace

std::string KoruRootCodeProblem(const std::string& rel) {
  TBeneathOpen how;
  const int fd = OpenKoruRootFolder(rel, how);
  if (fd < 0) return KoruRootRefusal(how);
  std::string real;
  {
    std::lock_guard<std::mutex> lock(HeldMutex());
    real = HeldState().Real;
  }
  const std::string shown = Utf8ToCp1251(CollapsedPath(AbsolutePath(KoruRoot())) + (rel.empty() ? "" : "/" + rel));
  const std::string why = CodeTreeProblem(fd, shown, CollapsedPath(real + "/" + rel), 0, true);
  ::close(fd);
  return why;
}

std::string CodePathProblem(const std::string& nativePath) { return CodePathProblemAt(nativePath, 0); }

void* LoadKoruRootModule(const std::string& nativePath, int flags, std::string& why) {
  why.clear();
  std::string rel;
  if (!InsideKoruRoot(nativePath, rel) || rel.empty()) {
    why = Utf8ToCp1251(nativePath) + ": it lies outside the install root";
    return nullptr;
  }
  // The file and its folders judged from the held root.
  TBeneathOpen how;
  const int fd = OpenKoruRootFile(rel, O_RDONLY, 0, how);
  if (fd < 0) {
    why = KoruRootRefusal(how);
    return nullptr;
  }
  struct stat judged {};
  const bool statted = ::fstat(fd, &judged) == 0;
  ::close(fd);
  if (!statted) {
    why = Utf8ToCp1251(nativePath) + ": " + std::strerror(errno);
    return nullptr;
  }
  // The folders above the root, again: with them root's or the account's and
  // closed to others, nobody else can change what the name leads to between
  // this check and the loader's open of it by name.
  std::string real;
  {
    std::lock_guard<std::mutex> lock(HeldMutex());
    real = HeldState().Real;
  }
  std::string resolved;
  if (std::string above = CodeChainProblem(real + "/", resolved); !above.empty()) {
    why = above;
    return nullptr;
  }
  const std::string path = real + "/" + rel;
  ::dlerror();
  void* handle = ::dlopen(path.c_str(), flags);
  if (!handle) {
    const char* text = ::dlerror();
    why = Utf8ToCp1251(nativePath) + ": " + (text ? text : "it cannot be loaded");
    return nullptr;
  }
  // What the loader opened is the file judged.
  struct stat loaded {};
  if (::stat(path.c_str(), &loaded) != 0 || loaded.st_dev != judged.st_dev || loaded.st_ino != judged.st_ino) {
    ::dlclose(handle);
    why = Utf8ToCp1251(nativePath) + ": it was replaced while it was judged";
    return nullptr;
  }
  return handle;
}

void RequireKoruRootFolder() {
  const std::string root = KoruRoot();
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT) throw EOSError("The install root " + Utf8ToCp1251(root) + " does not exist (KORU_ROOT)");
    throw EOSError("The install root " + Utf8ToCp1251(root) + " cannot be used (KORU_ROOT): " + std::strerror(err));
  }
  if (!S_ISDIR(st.st_mode)) throw EOSError("The install root " + Utf8ToCp1251(root) + " is not a folder (KORU_ROOT)");
}

void MakeKoruRoot() {
  const std::string root = KoruRoot();
  if (std::string why = RootOwnershipProblem(::geteuid()); !why.empty()) throw EOSError(why);
  for (std::size_t i = 1; i <= root.size(); ++i) {
    if (i != root.size() && root[i] != '/') continue;
    const std::string part = root.substr(0, i);
    if (::mkdir(part.c_str(), 0755) == 0 || errno == EEXIST) continue;
    // The folder that could not be made, and why (a parent the account may
    // not write): "does not exist" would not say what to do.
    const int err = errno;
    struct stat st {};
    if (::stat(part.c_str(), &st) == 0) continue;
    throw EOSError("The install root " + Utf8ToCp1251(root) + " cannot be made (KORU_ROOT): " + Utf8ToCp1251(part) +
                   ": " + std::strerror(err));
  }
  RequireKoruRoot();
  // Every program's log goes there: a root without it would send the first
  // lines elsewhere.
  const std::string logs = root + "/LogFiles";
  if (::mkdir(logs.c_str(), 0755) != 0 && errno != EEXIST)
    throw EOSError("The install root " + Utf8ToCp1251(root) + ": " + Utf8ToCp1251(logs) + " cannot be made: " +
                   std::strerror(errno));
}

std::string ResolveCaseInsensitive(const std::string& nativePath) {
  if (nativePath.empty() || Exists(nativePath)) return nativePath;
  const bool absolute = nativePath[0] == '/';
  std::string result;
  bool matching = true;
  for (const std::string& name : Split(nativePath)) {
    auto join = [&](const std::string& n) {
      return result.empty() ? (absolute ? "/" + n : n) : result + "/" + n;
    };
    std::string candidate = join(name);
    if (matching && !Exists(candidate)) {
      std::string dir = result.empty() ? (absolute ? "/" : ".") : result;
      std::string m = MatchInDir(dir, name);
      if (m.empty())
        matching = false;  // nothing below a missing folder can exist
      else
        candidate = join(m);
    }
    result = candidate;
  }
  return result;
}

namespace {

bool LexicallyInside(const std::filesystem::path& file, const std::filesystem::path& folder) {
  std::string d = folder.string(), f = file.string();
  if (!d.empty() && d.back() != '/') d += '/';
  return f.size() > d.size() && f.compare(0, d.size(), d) == 0;
}

std::filesystem::path Absolute(const std::string& p) {
  std::error_code ec;
  std::filesystem::path a = std::filesystem::absolute(p, ec);
  return (ec ? std::filesystem::path(p) : a).lexically_normal();
}

}  // namespace

bool ResolvesInside(const std::string& nativePath, const std::string& nativeFolder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = fs::canonical(nativeFolder, ec);
  if (ec) return false;
  const fs::path file = fs::weakly_canonical(Absolute(nativePath), ec);
  if (ec) return false;
  return LexicallyInside(file, folder);
}

bool LinksLeaveFolder(const std::string& nativePath, const std::string& nativeFolder) {
  if (!LexicallyInside(Absolute(nativePath), Absolute(nativeFolder))) return false;
  std::error_code ec;
  if (std::filesystem::canonical(nativeFolder, ec).empty() || ec) return false;  // no folder: nothing can be inside it to lead out
  return !ResolvesInside(nativePath, nativeFolder);
}

bool PathNameTooLong(const std::string& nativePath) {
  if (nativePath.size() >= PATH_MAX) return true;
  std::size_t start = 0;
  while (start <= nativePath.size()) {
    std::size_t slash = nativePath.find('/', start);
    if (slash == std::string::npos) slash = nativePath.size();
    if (slash - start > NAME_MAX) return true;
    start = slash + 1;
  }
  return false;
}

std::string MapPath(std::string_view windowsPath) {
  std::string p(windowsPath);
  std::string native;
  auto startsRoot = [&](std::string_view prefix) {
    return p.size() >= prefix.size() && AnsiSameText(std::string_view(p).substr(0, prefix.size()), prefix);
  };
  if (startsRoot("C:\\KORU\\") || startsRoot("C:/KORU/")) {
    native = KoruRoot() + "/" + Cp1251ToUtf8(p.substr(8));
  } else if (AnsiSameText(p, "C:\\KORU") || AnsiSameText(p, "C:/KORU")) {
    return KoruRoot();
  } else if (p.size() >= 2 && p[1] == ':') {
    native = "/" + Cp1251ToUtf8(p.substr(2));
  } else {
    native = Cp1251ToUtf8(p);
  }
  for (char& c : native)
    if (c == '\\') c = '/';
  std::string collapsed;
  for (char c : native) {
    if (c == '/' && !collapsed.empty() && collapsed.back() == '/') continue;
    collapsed += c;
  }
  if (collapsed.size() > 1 && collapsed.back() == '/') collapsed.pop_back();
  return ResolveCaseInsensitive(collapsed);
}

std::string RootPath(std::string_view relativeWindowsPath) {
  std::string rel(relativeWindowsPath);
  while (!rel.empty() && (rel[0] == '\\' || rel[0] == '/')) rel.erase(0, 1);
  return MapPath("C:\\KORU\\" + rel);
}

}  // namespace koru
