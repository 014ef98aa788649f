// Bounded reads of regular files (see InputFiles.h).
#include "platform/rtl/InputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

std::string ErrnoText(int err) {
  char buf[256];
  return ::strerror_r(err, buf, sizeof buf);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out, TInputFileError& error) {
  out.clear();
  error = {};
  auto fail = [&](int err, std::string why) {
    out.clear();
    error.Errno = err;
    error.Why = why.empty() ? ErrnoText(err) : std::move(why);
    return false;
  };
  // O_NONBLOCK: opening a FIFO with no writer, or a device, returns at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(errno, "");
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(err, "");
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(0, S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file");
  }
  const std::string tooLarge = "it is larger than " + std::to_string(maxBytes) + " bytes";
  error.MaxBytes = maxBytes;
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    ::close(fd);
    return fail(0, tooLarge);
  }
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return fail(err, "");
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the same bound.
    if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
      ::close(fd);
      return fail(0, tooLarge);
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

std::string RefusalText(const TInputFileError& error) {
  if (error.Errno == 0) {
    if (error.Why == "it is a folder") return "это папка"_cp;
    if (error.Why == "it is not a regular file") return "это не обычный файл"_cp;
    if (error.Why.rfind("it is larger than ", 0) == 0) return "он больше "_cp + std::to_string(error.MaxBytes) + " байт"_cp;
  }
  return Utf8ToCp1251(error.Why);
}

std::string ReadRegularFileOrThrow(const std::string& path, std::size_t maxBytes, const std::string& what) {
  std::string out;
  TInputFileError error;
  if (!ReadRegularFile(path, maxBytes, out, error))
    throw EInOutError(what + " " + Utf8ToCp1251(path) + ": " + Utf8ToCp1251(error.Why));
  return out;
}

}  // namespace koru
