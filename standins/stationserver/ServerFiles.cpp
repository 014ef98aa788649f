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
#include "platform/rtl/Cp1251.h"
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

TServerFileResult TServerFiles::PutFile(std::string_view name, const std::string& data) const {
  const std::string path = MapName(name);
  const std::string shown(name);
  if (path == root_) return Failure(EISDIR, "Ошибка записи файла "_cp + shown);
  const std::string tmp = path + ".part" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Failure(errno, "Ошибка записи файла "_cp + shown);
  std::size_t done = 0;
  int err = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    return Failure(err, "Ошибка записи файла "_cp + shown);
  }
  return {};
}

TServerFileResult TServerFiles::GetFile(std::string_view name) const {
  TServerFileResult r = GetBlock(name, 0, 0xFFFFFFFFu);
  return r;
}

TServerFileResult TServerFiles::GetBlock(std::string_view name, std::int64_t offset, std::uint32_t size) const {
  const std::string path = MapName(name);
  const std::string shown(name);
  if (offset < 0) return Failure(EINVAL, "Неверное смещение в файле "_cp + shown);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failure(errno, "Ошибка чтения файла "_cp + shown);
  struct stat st;
  int statErr = ::fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EISDIR);
  if (statErr) {
    int err = statErr;
    ::close(fd);
    return Failure(err, "Ошибка чтения файла "_cp + shown);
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
