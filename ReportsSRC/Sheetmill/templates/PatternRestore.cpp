// Writing missing template files from the built-in lists.
#include "ReportsSRC/Sheetmill/templates/PatternRestore.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace fs = std::filesystem;

std::string PatternText(const CPattern& pattern) {
  std::string text;
  for (const auto& line : pattern.Lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

bool FileExistsAnyCase(const std::string& nativeFolder, const std::string& name) {
  std::error_code ec;
  if (fs::exists(fs::path(nativeFolder) / Cp1251ToUtf8(name), ec)) return true;
  for (fs::directory_iterator it(nativeFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (IsValidUtf8(entry) && AnsiSameText(Utf8ToCp1251(entry), name)) return true;
  }
  return false;
}

namespace {

// Writes text to a temporary file beside target and links it in place, never
// replacing a file that appeared meanwhile. Returns an empty text or the cause.
std::string WriteNewFile(const fs::path& target, const std::string& text) {
  std::string tmpl = (target.parent_path() / ".pattern-XXXXXX").string();
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return std::strerror(errno);
  std::string cause;
  std::size_t done = 0;
  while (done < text.size() && cause.empty()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) cause = std::strerror(errno);
    else done += static_cast<std::size_t>(n);
  }
  if (cause.empty() && ::fsync(fd) != 0) cause = std::strerror(errno);
  if (::close(fd) != 0 && cause.empty()) cause = std::strerror(errno);
  if (cause.empty()) {
    if (::renameat2(AT_FDCWD, tmpl.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
      cause = std::strerror(errno);
  }
  if (!cause.empty()) ::unlink(tmpl.c_str());
  return cause;
}

}  // namespace

TRestoreResult RestoreMissingPatterns(const TPatternList& patterns, const std::string& folder,
                                      const std::string& extension) {
  TRestoreResult result;
  const std::string native = MapPath(folder);
  std::error_code ec;
  fs::create_directories(native, ec);
  if (ec || !fs::is_directory(native))
    throw EInOutError("Не удалось создать папку "_cp + folder + ": "_cp + Utf8ToCp1251(ec.message()));
  // The folder and every template present are judged as a report would open
  // them (from the held root: never a link, another account's or one others
  // may write): a template nobody else could have written is the only kind
  // a report is made from.
  std::string rel;
  const bool inRoot = InsideKoruRoot(native, rel);
  if (inRoot) {
    TBeneathOpen how;
    const int fd = OpenKoruRootFolder(rel, how);
    if (fd < 0) throw EInOutError("Папка форм "_cp + folder + " не может быть использована: "_cp + KoruRootRefusal(how));
    ::close(fd);
  }
  std::string failed;
  for (const auto& p : patterns) {
    const std::string file = p.Name + extension;
    if (FileExistsAnyCase(native, file)) {
      if (inRoot) {
        TBeneathOpen how;
        const int fd = OpenKoruRootFile(rel + "/" + Cp1251ToUtf8(file), O_RDONLY | O_NONBLOCK, 0, how);
        if (fd >= 0)
          ::close(fd);
        else if (how.Errno != ENOENT)
          throw EInOutError("Файл формы "_cp + folder + file + " не может быть использован: "_cp + KoruRootRefusal(how));
      }
      ++result.Present;
      continue;
    }
    std::string cause = WriteNewFile(fs::path(native) / Cp1251ToUtf8(file), PatternText(p));
    if (cause.empty()) {
      ++result.Written;
    } else {
      if (!failed.empty()) failed += "; ";
      failed += folder + file + " (" + Utf8ToCp1251(cause) + ")";
    }
  }
  if (!failed.empty()) throw EInOutError("Не удалось записать файлы форм: "_cp + failed);
  return result;
}

}  // namespace koru
