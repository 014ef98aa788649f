// Bounded reads of regular files (see InputFiles.h).
#include "platform/rtl/InputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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

namespace {

std::atomic<TRootFileOpener> g_rootOpener{nullptr};

}  // namespace

void SetRootFileOpener(TRootFileOpener opener) { g_rootOpener = opener; }

int OpenInputFile(const std::string& path, int flags, TInputFileError& error) {
  error = {};
  // A file of the install root is opened from the held root, each folder
  // and the file judged on the way (never through a link, never another
  // account's or written by one).
  if (const TRootFileOpener opener = g_rootOpener.load()) {
    bool inside = false;
    const int fd = opener(path, flags, error, inside);
    if (inside) return fd;
    error = {};
  }
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) {
    error.Errno = errno;
    error.Why = ErrnoText(errno);
  }
  return fd;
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
  const int fd = OpenInputFile(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, error);
  if (fd < 0) return fail(error.Errno, error.Why);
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
    // A refusal of a file or of a folder on its way ("<root>/INI: it is a
    // link"): the name stays, the reason is given in Russian.
    static const struct {
      const char* english;
      std::string russian;  // UTF-8
    } kReasons[] = {
        {"it is a link", "это ссылка"_utf8},
        {"it is not a regular file", "это не обычный файл"_utf8},
        {"it is a folder", "это папка"_utf8},
        {"it has other links", "у файла есть другие ссылки"_utf8},
        {"others may write it", "его могут изменять другие учетные записи"_utf8},
        {"it is not a folder", "это не папка"_utf8},
        {"the name leaves its folder", "имя выходит за пределы папки"_utf8},
        {"it belongs to another account", "он принадлежит другой учетной записи"_utf8},
    };
    const std::size_t colon = error.Why.rfind(": ");
    const std::string head = colon == std::string::npos ? std::string() : error.Why.substr(0, colon + 2);
    const std::string reason = colon == std::string::npos ? error.Why : error.Why.substr(colon + 2);
    for (const auto& r : kReasons) {
      const std::string english = r.english;
      if (reason.rfind(english, 0) == 0) return Utf8ToCp1251(head + r.russian + reason.substr(english.size()));
    }
    return Utf8ToCp1251(error.Why);
  }
  // The system's reasons as a user reads them; the rarer ones by number.
  switch (error.Errno) {
    case ENOENT: return "файл не найден"_cp;
    case EACCES:
    case EPERM: return "нет прав на чтение"_cp;
    case EISDIR: return "это папка"_cp;
    case ENOTDIR: return "часть пути не является папкой"_cp;
    case ELOOP: return "слишком много ссылок в пути"_cp;
    case ENAMETOOLONG: return "слишком длинное имя"_cp;
    case EIO: return "ошибка ввода-вывода"_cp;
    case EMFILE:
    case ENFILE: return "открыто слишком много файлов"_cp;
    case ENOMEM: return "не хватает памяти"_cp;
    default: return "системная ошибка "_cp + std::to_string(error.Errno);
  }
}

std::string ReadRegularFileOrThrow(const std::string& path, std::size_t maxBytes, const std::string& what) {
  std::string out;
  TInputFileError error;
  if (!ReadRegularFile(path, maxBytes, out, error))
    throw EInOutError(what + " " + Utf8ToCp1251(path) + ": " + Utf8ToCp1251(error.Why));
  return out;
}

}  // namespace koru
