// File operations of the station-server stand-in, confined to its root.
#include "standins/stationserver/ServerFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>

#include "platform/link/ServerPath.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/OutputFiles.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace fs = std::filesystem;

namespace {

std::int32_t WinCode(int err) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES: case EPERM: case EISDIR: return 5;
    case EEXIST: return 183;
    case ENOSPC: return 112;
    default: return 31;
  }
}

// A target the server does not write or read for a client.
TServerFileResult Refused(const std::string& what, const std::string& why, std::int32_t code = 5) {
  TServerFileResult r;
  r.Ok = false;
  r.ErrorCode = code;
  r.ErrorText = what + ": "_cp + why;
  return r;
}

TServerFileResult Failure(int err, const std::string& what) {
  TServerFileResult r;
  r.Ok = false;
  r.ErrorCode = WinCode(err);
  r.ErrorText = what + ": "_cp + Utf8ToCp1251(std::strerror(err));
  return r;
}

bool Inside(const std::string& root, const std::string& path) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

}  // namespace

TServerFiles::TServerFiles(std::string nativeRoot) {
  std::error_code ec;
  root_ = fs::canonical(nativeRoot, ec).string();
  if (ec) throw EServerPathError("Нет папки сервера "_cp + Utf8ToCp1251(nativeRoot));
  // The link's key and the database password.
  Protect(root_ + "/INI/StationLink.set");
  Protect(root_ + "/INI/Basekit.set");
}

std::string TServerFiles::MapName(std::string_view name) const {
  std::string path = root_;
  for (const auto& part : ServerNameParts(name)) path += "/" + Cp1251ToUtf8(part);
  path = ResolveCaseInsensitive(path);
  // Symbolic links must not lead out of the root either.
  std::error_code ec;
  std::string real = fs::weakly_canonical(path, ec).string();
  if (ec || !Inside(root_, real))
    throw EServerPathError("Недопустимое имя файла на сервере \""_cp + std::string(name) +
                           "\": вне папки сервера"_cp);
  return path;
}

bool TServerFiles::FileExists(std::string_view name) const {
  struct stat st;
  return ::stat(MapName(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void TServerFiles::MakeFolder(std::string_view name) const {
  std::error_code ec;
  fs::create_directories(MapName(name), ec);
}

void TServerFiles::Protect(const std::string& nativePath) {
  std::error_code ec;
  const std::string real = fs::weakly_canonical(nativePath, ec).string();
  protected_.push_back(ec ? nativePath : real);
}

std::string TServerFiles::Guarded(const std::string& path) const {
  std::error_code ec;
  const std::string real = fs::weakly_canonical(path, ec).string();
  if (IsDatabaseFileName(path)) return "файл базы данных"_cp;
  struct stat target {};
  const bool exists = ::stat(path.c_str(), &target) == 0;
  for (const std::string& p : protected_) {
    struct stat st {};
    if (AnsiSameText(p, ec ? path : real) ||
        (exists && ::stat(p.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino))
      return "защищенный файл сервера"_cp;
  }
  return {};
}

TServerFileResult TServerFiles::CheckWritable(const std::string& path, const std::string& what) const {
  if (path == root_) return Failure(EISDIR, what);
  if (const std::string why = Guarded(path); !why.empty()) return Refused(what, why);
  struct stat st {};
  if (::stat(fs::path(path).parent_path().c_str(), &st) != 0) return Failure(errno, what);
  if (!S_ISDIR(st.st_mode)) return Failure(ENOTDIR, what);
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? TServerFileResult{} : Failure(errno, what);
  if (S_ISLNK(st.st_mode)) return Refused(what, "это ссылка"_cp);
  if (S_ISDIR(st.st_mode)) return Failure(EISDIR, what);
  if (!S_ISREG(st.st_mode)) return Refused(what, "это не обычный файл"_cp);
  if (st.st_nlink > 1) return Refused(what, "у файла есть другие жесткие ссылки"_cp);
  return {};
}

TServerFileResult TServerFiles::PutFile(std::string_view name, const std::string& data) const {
  const std::string path = MapName(name);
  const std::string what = "Ошибка записи файла "_cp + std::string(name);
  // The installation's databases, keys and settings by every name, with
  // the output rules' reason (which names the file).
  if (const std::string why = ProtectedTargetReason(path); !why.empty()) return Refused(what, Utf8ToCp1251(why));
  if (TServerFileResult r = CheckWritable(path, what); !r.Ok) return r;
  // A part file beside the target, made exclusively without following a
  // link, given the old file's mode and renamed over it once complete.
  try {
    WriteOutputFile(path, data);
  } catch (const EFCreateError& e) {
    return Refused(what, e.Message());
  } catch (const EWriteError& e) {
    return Refused(what, e.Message(), 112);
  }
  return {};
}

TServerFileResult TServerFiles::CheckSettingsTarget(std::string_view name, const std::string& path) const {
  const std::string what = "Ошибка доступа к файлу настроек "_cp + std::string(name);
  if (const std::string why = Guarded(path); !why.empty()) return Refused(what, why);
  // A settings file that is not there (nor its folder) reads as empty; the
  // settings writer makes it.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return {};
  return CheckWritable(path, what);
}

TServerFileResult TServerFiles::GetFile(std::string_view name) const {
  TServerFileResult r = GetBlock(name, 0, 0xFFFFFFFFu);
  return r;
}

TServerFileResult TServerFiles::GetBlock(std::string_view name, std::int64_t offset, std::uint32_t size) const {
  const std::string path = MapName(name);
  const std::string shown(name);
  if (offset < 0) return Failure(EINVAL, "Неверное смещение в файле "_cp + shown);
  const std::string what = "Ошибка чтения файла "_cp + shown;
  if (const std::string why = Guarded(path); !why.empty()) return Refused(what, why);
  // Opened without waiting (a FIFO's writer would never come) and without
  // following a link; only a regular file is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0) {
    if (errno == ELOOP) return Refused(what, "это ссылка"_cp);
    return Failure(errno, what);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    const bool folder = S_ISDIR(st.st_mode);
    ::close(fd);
    if (folder) return Failure(EISDIR, what);
    return err ? Failure(err, what) : Refused(what, "это не обычный файл"_cp);
  }
  TServerFileResult r;
  const std::int64_t fileSize = st.st_size;
  std::int64_t want = 0;
  if (offset < fileSize) want = std::min<std::int64_t>(fileSize - offset, size);
  if (size != 0xFFFFFFFFu) {
    want = std::min<std::int64_t>(want, kMaxBlock);
  } else if (want > kMaxWholeFile) {
    ::close(fd);
    return Failure(EFBIG, "Файл слишком велик для чтения целиком: "_cp + shown);
  }
  r.Data.resize(static_cast<std::size_t>(want));
  std::int64_t got = 0;
  while (got < want) {
    ssize_t n = ::pread(fd, r.Data.data() + got, static_cast<std::size_t>(want - got), offset + got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  ::close(fd);
  r.Data.resize(static_cast<std::size_t>(got));
  r.Eof = offset + got >= fileSize;
  return r;
}

}  // namespace koru
