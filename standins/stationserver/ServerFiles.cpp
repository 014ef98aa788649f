// File operations of the station-server stand-in, confined to its held root.
#include "standins/stationserver/ServerFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <climits>
#include <filesystem>

#include "platform/link/ServerPath.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/OutputFiles.h"
#include "platform/win/Beneath.h"
#include "platform/win/OwnFiles.h"

namespace koru {
namespace fs = std::filesystem;

namespace {

// Carries out a client's file operations below one root folder held open as a descriptor. Resolve
// splits a server name and walks it from rootFd_ folder by folder, leaving in a TPlace the open
// folder and the leaf name on which the reads, writes and existence tests then work. System errors
// travel through errno from Resolve to the caller and end as a TServerFileResult with a Windows
// code, while a refused part of a name raises EServerPathError. The constructor and Protect fill
// protected_, which GuardedStat consults before a file is read or replaced.
std::int32_t WinCode(int err) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES: case EPERM: case EISDIR: return 5;
    case EEXIST: return 183;
    case ENOSPC: return 112;
    // Errors without a case of their own end here: the EINVAL of a negative offset and the EFBIG
    // of an oversized file both reach the client as 31.
    default: return 31;
  }
}

// A target the server does not write or read for a client.
TServerFileResult Refused(const std::string& what, const std::string& why, std::int32_t code = 5) {
  TServerFileResult r;
  r.Ok = false;
  r.ErrorCode = code;
  // why is joined as it stands, so a caller holding a UTF-8 reason converts it to Windows-1251
  // first.
  r.ErrorText = what + ": "_cp + why;
  return r;
}

// err is copied at the call, so the string building here cannot disturb the errno a caller passes.
TServerFileResult Failure(int err, const std::string& what) {
  TServerFileResult r;
  r.Ok = false;
  r.ErrorCode = WinCode(err);
  r.ErrorText = what + ": "_cp + Utf8ToCp1251(std::strerror(err));
  return r;
}

// Why the held root may not be used now: the running account's own folder
// that nobody else may write (judged again at every call, since an operator
// may open it after the start).
std::string RootProblem(int rootFd) {
  struct stat st {};
  // Asks the descriptor, not the path, so the folder judged is the one opened at the start even if
  // its path has since come to name another.
  if (::fstat(rootFd, &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "it is not a folder";
  if (st.st_uid != ::geteuid()) return "it belongs to another account (" + FileOwnerText(st) + ")";
  // Mode 0755 passes; 0775 fails because the group write bit remains after the mask.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others may write it";
  return {};
}

// The entry of folderFd whose name equals want in the system's letter rules
// (Windows-1251, Cyrillic too), or empty.
std::string MatchInFolder(int folderFd, const std::string& want) {
  // A fresh descriptor is opened because closedir closes the one given to fdopendir, and folderFd
  // must stay open for the caller.
  const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return {};
  DIR* d = ::fdopendir(listFd);
  if (!d) {
    ::close(listFd);
    return {};
  }
  const std::string key = Utf8ToCp1251(want);
  std::string found;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    // Both names are compared in Windows-1251, so "ini" finds "INI". When several entries differ
    // only in letter case, the first one readdir returns wins.
    if (AnsiSameText(Utf8ToCp1251(n), key)) {
      found = n;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// The name as it is in folderFd: itself when there, else a match in another
// letter case, else itself.
std::string OnDisk(int folderFd, const std::string& name) {
  struct stat st {};
  // The exact name is tried first, which spares the folder scan and lets it win over a variant in
  // other letters. A link counts as present here, even a dangling one; the later open or check
  // refuses it.
  if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  const std::string m = MatchInFolder(folderFd, name);
  // With no match the name comes back unchanged, so the caller can create it or get ENOENT for it.
  return m.empty() ? name : m;
}

// name is already Windows-1251, as the client sent it; part and why are UTF-8 and are converted
// here.
[[noreturn]] void RefusePart(std::string_view name, const std::string& part, const std::string& why) {
  throw EServerPathError("Недопустимое имя файла на сервере \""_cp + std::string(name) + "\": "_cp +
                         Utf8ToCp1251(part) + ": "_cp + Utf8ToCp1251(why));
}

}  // namespace

// Returns a descriptor that the caller owns and must close; on each refusal after the open, the
// descriptor is closed before the throw.
int OpenServerRoot(const std::string& nativeRoot) {
  std::string why;
  const int fd = OpenOutputFolder(nativeRoot, why);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw EServerPathError("Нет папки сервера "_cp + Utf8ToCp1251(nativeRoot));
    throw EServerPathError("Папку сервера "_cp + Utf8ToCp1251(nativeRoot) + " нельзя использовать: "_cp +
                           Utf8ToCp1251(why));
  }
  why = RootProblem(fd);
  // Its settings folder, when there, is the account's as well.
  if (why.empty()) {
    TBeneathOpen r;
    const TOwnerTest ours = [](const struct stat& st) { return st.st_uid == ::geteuid(); };
    // Opened only to be judged and closed at once. A missing folder is accepted, while another
    // failure to open it refuses the whole root. The test takes the running account alone, so a
    // folder of root's fails unless the server runs as root.
    const int ini = OpenFolderBeneath(fd, OnDisk(fd, "INI"), r, ours);
    if (ini >= 0) ::close(ini);
    else if (r.Errno != ENOENT) why = BeneathText(r);
  }
  if (!why.empty()) {
    ::close(fd);
    throw EServerPathError("Папку сервера "_cp + Utf8ToCp1251(nativeRoot) + " нельзя использовать: "_cp +
                           Utf8ToCp1251(why) + " (a server's folder belongs to the account that runs it)");
  }
  return fd;
}

// Owns Folder and closes it on destruction, so it is passed by reference; a copy would close the
// same descriptor twice.
struct TServerFiles::TPlace {
  int Folder = -1;   // the file's folder, judged
  std::string Leaf;  // the file's name in it as found
  std::string Rel;   // the relative path, letters as found
  ~TPlace() {
    if (Folder >= 0) ::close(Folder);
  }
};

TServerFiles::TServerFiles(std::string nativeRoot) {
  rootFd_ = OpenServerRoot(nativeRoot);
  char real[PATH_MAX];
  // The canonical form matters because GuardedStat compares paths built from root_ with the
  // canonical ones that Protect stores.
  root_ = ::realpath(nativeRoot.c_str(), real) ? std::string(real) : nativeRoot;
  // The link's key and the database password.
  Protect(root_ + "/INI/StationLink.set");
  Protect(root_ + "/INI/Basekit.set");
}

TServerFiles::~TServerFiles() {
  if (rootFd_ >= 0) ::close(rootFd_);
}

bool TServerFiles::Resolve(std::string_view name, TPlace& place, bool makeFolders) const {
  std::vector<std::string> parts;
  for (const auto& part : ServerNameParts(name)) parts.push_back(Cp1251ToUtf8(part));
  if (const std::string why = RootProblem(rootFd_); !why.empty()) RefusePart(name, root_, why);
  // The walk closes cur at each step, so it starts from a duplicate and rootFd_ stays open for
  // later calls.
  int cur = ::fcntl(rootFd_, F_DUPFD_CLOEXEC, 0);
  if (cur < 0) return false;
  if (parts.empty()) {
    // The root itself.
    place.Folder = cur;
    // Leaf "." marks the root itself: PutFile answers it as a folder, and FileExists says false
    // since it is no regular file.
    place.Leaf = place.Rel = ".";
    return true;
  }
  // For a file name of three parts the first two are opened as folders and the third becomes Leaf.
  // With makeFolders all three are folders and Leaf stays empty.
  const std::size_t folders = makeFolders ? parts.size() : parts.size() - 1;
  for (std::size_t i = 0; i < folders; ++i) {
    std::string part = OnDisk(cur, parts[i]);
    // EEXIST is accepted, as the folder may be old or just made by another call. If a plain file
    // holds the name, the O_DIRECTORY open below fails instead.
    if (makeFolders && ::mkdirat(cur, part.c_str(), 0777) != 0 && errno != EEXIST) {
      // close may change errno, which the caller reads after a false return, so it is kept and put
      // back.
      const int err = errno;
      ::close(cur);
      errno = err;
      return false;
    }
    const int next = ::openat(cur, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    const int err = errno;
    place.Rel += (place.Rel.empty() ? "" : "/") + part;
    if (next < 0) {
      struct stat st {};
      // With O_DIRECTORY a link can fail as ENOTDIR rather than ELOOP, so the entry itself is
      // looked at to tell a link from a plain file.
      const bool link = ::fstatat(cur, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      ::close(cur);
      if (err == ELOOP || link) RefusePart(name, place.Rel, "it is a link");
      errno = err;
      // Completes Rel although the walk ends here, since MapName uses it even after a false
      // return. For parts "INI" and "a.set" with no INI folder, Rel is "INI" at the failure and
      // becomes "INI/a.set".
      for (std::size_t k = i + 1; k < parts.size(); ++k) place.Rel += "/" + parts[k];
      return false;
    }
    ::close(cur);
    struct stat st {};
    // Judged through the new descriptor, so the folder checked is the very one the next part is
    // opened in.
    if (::fstat(next, &st) != 0) {
      ::close(next);
      return false;
    }
    if (std::string why = BeneathProblem(st); !why.empty()) {
      ::close(next);
      RefusePart(name, place.Rel, why);
    }
    cur = next;
  }
  place.Folder = cur;
  if (!makeFolders) {
    // The leaf is only named, not opened: it may be missing, a link or a folder, and each caller
    // has to judge it.
    place.Leaf = OnDisk(cur, parts.back());
    place.Rel += (place.Rel.empty() ? "" : "/") + place.Leaf;
  }
  return true;
}

// Resolve's false is ignored on purpose: a settings file whose folder is missing still gets its
// full path.
std::string TServerFiles::MapName(std::string_view name) const {
  TPlace place;
  Resolve(name, place);
  return root_ + "/" + place.Rel;
}

// A missing folder gives false, a refused part still raises, and a link is not followed, so it
// does not count as a file.
bool TServerFiles::FileExists(std::string_view name) const {
  TPlace place;
  struct stat st {};
  return Resolve(name, place) && ::fstatat(place.Folder, place.Leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode);
}

void TServerFiles::MakeFolder(std::string_view name) const {
  TPlace place;
  Resolve(name, place, true);
}

void TServerFiles::Protect(const std::string& nativePath) {
  std::error_code ec;
  // weakly_canonical also takes a path whose end does not exist yet, so a file can be protected
  // before it is made. If it fails, the path is kept as given.
  const std::string real = fs::weakly_canonical(nativePath, ec).string();
  protected_.push_back(ec ? nativePath : real);
}

std::string TServerFiles::Guarded(const std::string& path) const {
  struct stat target {};
  // lstat looks at the entry itself, so a link is described as a link. With nothing there, the
  // name alone decides.
  const bool exists = ::lstat(path.c_str(), &target) == 0;
  return GuardedStat(path, exists ? &target : nullptr);
}

std::string TServerFiles::GuardedStat(const std::string& path, const struct stat* target) const {
  if (IsDatabaseFileName(path)) return "файл базы данных"_cp;
  for (const std::string& p : protected_) {
    struct stat st {};
    // A file matches by name, or by device and inode, which catches a protected file reached
    // through another hard link. The protected path is looked up at each call, so a file replaced
    // since Protect is still recognized.
    if (AnsiSameText(p, path) ||
        (target && ::stat(p.c_str(), &st) == 0 && st.st_dev == target->st_dev && st.st_ino == target->st_ino))
      return "защищенный файл сервера"_cp;
  }
  return {};
}

// An Ok result means that nothing is there or that a plain file may be replaced. The protected
// names are tested in both cases, so a protected file that does not exist yet cannot be created
// either.
TServerFileResult TServerFiles::CheckWritable(int folderFd, const std::string& leaf, const std::string& path,
                                              const std::string& what) const {
  struct stat st {};
  if (::fstatat(folderFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return Failure(errno, what);
    if (const std::string why = GuardedStat(path, nullptr); !why.empty()) return Refused(what, why);
    return {};
  }
  if (const std::string why = GuardedStat(path, &st); !why.empty()) return Refused(what, why);
  if (S_ISLNK(st.st_mode)) return Refused(what, "это ссылка"_cp);
  if (S_ISDIR(st.st_mode)) return Failure(EISDIR, what);
  if (!S_ISREG(st.st_mode)) return Refused(what, "это не обычный файл"_cp);
  // A count above 1 means the same file has another name, perhaps outside the root.
  if (st.st_nlink > 1) return Refused(what, "у файла есть другие жесткие ссылки"_cp);
  if (const std::string why = BeneathProblem(st); !why.empty()) return Refused(what, Utf8ToCp1251(why));
  return {};
}

TServerFileResult TServerFiles::PutFile(std::string_view name, const std::string& data) const {
  const std::string what = "Ошибка записи файла "_cp + std::string(name);
  TPlace place;
  // A missing folder is not created here; the client gets code 2 for it.
  if (!Resolve(name, place)) return Failure(errno, what);
  const std::string path = root_ + "/" + place.Rel;
  if (place.Leaf == ".") return Failure(EISDIR, what);
  // The installation's databases, keys and settings by every name, with
  // the output rules' reason (which names the file).
  if (const std::string why = ProtectedTargetReason(path); !why.empty()) return Refused(what, Utf8ToCp1251(why));
  if (TServerFileResult r = CheckWritable(place.Folder, place.Leaf, path, what); !r.Ok) return r;
  // A part file in the held folder, made exclusively without following a
  // link, given the old file's mode and renamed over it within that folder.
  TReplacedFile file;
  if (!file.OpenIn(place.Folder, place.Leaf, path)) return Refused(what, Utf8ToCp1251(file.Why()));
  // A failed write is reported as 112, the code WinCode gives for a full disk.
  if (!file.Write(data)) return Refused(what, Utf8ToCp1251(file.Why()), 112);
  if (!file.Commit()) return Refused(what, Utf8ToCp1251(file.Why()));
  return {};
}

TServerFileResult TServerFiles::CheckSettingsTarget(std::string_view name, const std::string& path) const {
  const std::string what = "Ошибка доступа к файлу настроек "_cp + std::string(name);
  if (const std::string why = Guarded(path); !why.empty()) return Refused(what, why);
  // The path came from MapName: below the root; judged here by its folder's
  // descriptor. A settings file that is not there (nor its folder) reads as
  // empty; the settings writer makes it.
  std::string rel = path.size() > root_.size() ? path.substr(root_.size() + 1) : std::string();
  // With root "/srv/st" and path "/srv/st/INI/a.set", rel is "INI/a.set" and slash is 3, giving
  // folder "INI" and leaf "a.set".
  const std::size_t slash = rel.find_last_of('/');
  TBeneathOpen r;
  const int folder = OpenFolderBeneath(rootFd_, slash == std::string::npos ? "" : rel.substr(0, slash), r);
  if (folder < 0) {
    if (r.Errno == ENOENT || r.Errno == ENOTDIR) return {};
    return Refused(what, Utf8ToCp1251(BeneathText(r)));
  }
  // Without a slash npos + 1 wraps to 0, so the whole of rel is the leaf.
  TServerFileResult result = CheckWritable(folder, rel.substr(slash + 1), path, what);
  ::close(folder);
  return result;
}

TServerFileResult TServerFiles::GetFile(std::string_view name) const {
  // The largest size value marks a whole-file read in GetBlock, which then applies kMaxWholeFile
  // instead of kMaxBlock.
  TServerFileResult r = GetBlock(name, 0, 0xFFFFFFFFu);
  return r;
}

TServerFileResult TServerFiles::GetBlock(std::string_view name, std::int64_t offset, std::uint32_t size) const {
  const std::string shown(name);
  if (offset < 0) return Failure(EINVAL, "Неверное смещение в файле "_cp + shown);
  const std::string what = "Ошибка чтения файла "_cp + shown;
  TPlace place;
  if (!Resolve(name, place)) return Failure(errno, what);
  const std::string path = root_ + "/" + place.Rel;
  // Opened in the held folder without waiting (a FIFO's writer would never
  // come) and without following a link; only a regular file is read.
  int fd = ::openat(place.Folder, place.Leaf.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0) {
    if (errno == ELOOP) return Refused(what, "это ссылка"_cp);
    return Failure(errno, what);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    // A folder opens for reading without an error, so it is caught here. st starts zeroed, so a
    // failed fstat does not look like a folder.
    const bool folder = S_ISDIR(st.st_mode);
    ::close(fd);
    if (folder) return Failure(EISDIR, what);
    return err ? Failure(err, what) : Refused(what, "это не обычный файл"_cp);
  }
  if (const std::string why = GuardedStat(path, &st); !why.empty()) {
    ::close(fd);
    return Refused(what, why);
  }
  if (const std::string why = BeneathProblem(st); !why.empty()) {
    ::close(fd);
    return Refused(what, Utf8ToCp1251(why));
  }
  TServerFileResult r;
  const std::int64_t fileSize = st.st_size;
  std::int64_t want = 0;
  // In a file of 100 bytes, offset 90 and size 64 give want 10 and Eof true. An offset at or past
  // the end gives no data, with Eof true.
  if (offset < fileSize) want = std::min<std::int64_t>(fileSize - offset, size);
  // A block is cut to 16 MiB and the client can ask for the rest; a whole file above 64 MiB is
  // refused, as a shortened one would look complete.
  if (size != 0xFFFFFFFFu) {
    want = std::min<std::int64_t>(want, kMaxBlock);
  } else if (want > kMaxWholeFile) {
    ::close(fd);
    return Failure(EFBIG, "Файл слишком велик для чтения целиком: "_cp + shown);
  }
  r.Data.resize(static_cast<std::size_t>(want));
  std::int64_t got = 0;
  while (got < want) {
    // pread may return fewer bytes than asked, so the loop goes on from offset + got; a call
    // interrupted by a signal is repeated.
    ssize_t n = ::pread(fd, r.Data.data() + got, static_cast<std::size_t>(want - got), offset + got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  ::close(fd);
  // Drops the unfilled tail when the file became shorter after fstat.
  r.Data.resize(static_cast<std::size_t>(got));
  r.Eof = offset + got >= fileSize;
  return r;
}

}  // namespace koru
