// Settings, keys, temporary files and file names of the report window.
#include "ReportsSRC/Reports/client/ViewerModel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <random>

#include "Library/ConfUtils.h"
#include "Library/SafeIniFiles.h"
#include "Library/Tools.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace koru {
namespace {

// Holds the decisions of the report window that need no window: its stored settings, which form it
// opens with, what a key does, and how file names and HTML are prepared. The print settings of
// text reports also live in one process-wide object, which supplies the defaults on loading and is
// refreshed by both loading and saving. The file helpers create files exclusively, readable by
// their owner only, and raise when they cannot.
constexpr const char* kReports = "Reports";
constexpr const char* kPrintOptions = "PrintOptions";

std::string ReportsSetFile() { return CnfFileName(kReports); }

// A folder that already exists is accepted only if it is a real directory owned by the effective
// user. lstat does not follow a symbolic link, so a link in its place gives false.
bool MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return true;
  struct stat st;
  return errno == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// Writes all bytes to an open descriptor and closes it; false on any failure.
bool WriteAndClose(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes, so the loop goes on from done; an interrupted call
    // is simply repeated.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // Closing can still report a failed write, so its result counts too.
  return ::close(fd) == 0;
}

}  // namespace

TTextPrintSettings& ProcessTextPrintSettings() {
  static TTextPrintSettings settings;
  return settings;
}

TViewerSettings LoadViewerSettings() {
  TViewerSettings s;
  TSafeIniFile ini(ReportsSetFile());
  // Only the number 1 means true: a stored 2 reads as false even where the default is true.
  auto readBool = [&](const char* key, bool def) { return ini.ReadInteger(kReports, key, def ? 1 : 0) == 1; };
  s.Debug = readBool("RptFrmDebug", false);
  s.HtmlViewerMode = readBool("HTMLViewerMode", false);
  s.AllowExport = readBool("AllowExportReports", true);
  s.Format = readBool("Format", false);
  s.PrintBackground = readBool("PrintBackground", true);
  // The defaults are the values in use in this process, so a missing key leaves the current print
  // setting as it is.
  const TTextPrintSettings& cur = ProcessTextPrintSettings();
  s.Print.Portrait = readBool("OSP", cur.Portrait);
  s.Print.FontName = ini.ReadString(kReports, "FNP", cur.FontName);
  if (s.Print.FontName.empty()) s.Print.FontName = cur.FontName;
  s.Print.FontSize = ini.ReadInteger(kReports, "SFP", cur.FontSize);
  // A printer font of no size or of a size no page holds is not taken.
  if (s.Print.FontSize < 1 || s.Print.FontSize > 400) s.Print.FontSize = cur.FontSize;
  s.Print.Charset = ini.ReadInteger(kReports, "FCP", cur.Charset);
  int exportType = ini.ReadInteger(kReports, "RepExportType", 0);
  s.RepExportType = exportType >= 0 && exportType <= 5 ? exportType : 0;
  s.StayOnTop = readBool("StayOnTop", false);
  ProcessTextPrintSettings() = s.Print;
  return s;
}

// Debug, HtmlViewerMode and AllowExport are read by LoadViewerSettings but not written here, so
// saving does not carry a change of them into the settings file.
void SaveViewerSettings(const TViewerSettings& s) {
  TSafeIniFile ini(ReportsSetFile());
  ini.WriteInteger(kReports, "OSP", s.Print.Portrait ? 1 : 0);
  ini.WriteString(kReports, "FNP", s.Print.FontName);
  ini.WriteInteger(kReports, "SFP", s.Print.FontSize);
  ini.WriteInteger(kReports, "FCP", s.Print.Charset);
  ini.WriteInteger(kReports, "Format", s.Format ? 1 : 0);
  ini.WriteInteger(kReports, "PrintBackground", s.PrintBackground ? 1 : 0);
  ini.WriteInteger(kReports, "RepExportType", s.RepExportType);
  ini.WriteInteger(kReports, "StayOnTop", s.StayOnTop ? 1 : 0);
  ini.UpdateFile();
  ProcessTextPrintSettings() = s.Print;
}

TPageOptions LoadPageOptions(const std::string& key) {
  TPageOptions o;
  TSafeIniFile ini(ReportsSetFile());
  // Each option is stored under the caller's key with a suffix. A bad orientation becomes 0 and a
  // bad font size 2, while a scale is moved to the nearest limit.
  int orientation = ini.ReadInteger(kPrintOptions, key + "_Orientation", 0);
  o.Orientation = orientation == 1 ? 1 : 0;
  int fontSize = ini.ReadInteger(kPrintOptions, key + "_FontSize", 2);
  o.FontSize = fontSize >= 0 && fontSize <= 4 ? fontSize : 2;
  o.Scale = ClampScale(ini.ReadInteger(kPrintOptions, key + "_Scale", 100));
  return o;
}

void SavePageOptions(const std::string& key, const TPageOptions& o) {
  TSafeIniFile ini(ReportsSetFile());
  ini.WriteInteger(kPrintOptions, key + "_Orientation", o.Orientation);
  ini.WriteInteger(kPrintOptions, key + "_FontSize", o.FontSize);
  ini.WriteInteger(kPrintOptions, key + "_Scale", o.Scale);
  ini.UpdateFile();
}

int ClampScale(int value) { return value < kMinScale ? kMinScale : value > kMaxScale ? kMaxScale : value; }

// The whole trimmed text must be a number; empty text, trailing characters or a number out of
// double's range count as 0, which then passes through the limits like any other value.
int ClampScale(const std::string& text) {
  std::string t = Trim(text);
  char* end = nullptr;
  errno = 0;
  double v = t.empty() ? 0 : std::strtod(t.c_str(), &end);
  // strtod also accepts "nan", which the test v != v catches; it would otherwise slip past both
  // limits and reach the conversion to int.
  if (t.empty() || end != t.c_str() + t.size() || errno == ERANGE || v != v) v = 0;
  if (v < kMinScale) return kMinScale;
  if (v > kMaxScale) return kMaxScale;
  // Rounds to the nearest whole number, so 87.5 gives 88 when the limits allow it.
  return static_cast<int>(v + 0.5);
}

bool TextFormIsEmpty(const std::string& text) {
  const std::string t = Trim(text);
  if (t.empty()) return true;
  // The notices the generator answers in place of a text form it does not
  // make, each ending the one line: «"<title>" доступен только в
  // HTML-версии» (with or without "Отчет " and "!"), the receipt's "Отчет
  // реализован только для HTML-версии!", the card reports' "Доступна только
  // HTML-версия отчёта!", the discount cards' "Данные по дисконтным картам
  // находятся в новой форме отчета" and the documents' "<name>:
  // переключитесь на HTML-версию отчета".
  if (t.find_first_of("\r\n") != std::string::npos) return false;
  // Letter case and one closing '!' are dropped, and only the end of the line is compared, so a
  // notice is found whatever report title stands before it.
  std::string lower = AnsiLowerCase(t);
  if (!lower.empty() && lower.back() == '!') lower.pop_back();
  for (const std::string& notice : {"доступен только в html-версии"_cp, "реализован только для html-версии"_cp,
                                    "доступна только html-версия отчёта"_cp, "доступна только html-версия отчета"_cp,
                                    "переключитесь на html-версию отчета"_cp,
                                    "находятся в новой форме отчета"_cp})
    if (lower.size() >= notice.size() && lower.compare(lower.size() - notice.size(), notice.size(), notice) == 0)
      return true;
  return false;
}

TViewerOpening ChooseOpening(const std::string& text, const std::string& html, bool format) {
  TViewerOpening o;
  if (html.empty()) return o;
  // With only the HTML form to show, format is not consulted and no toggle is offered.
  if (TextFormIsEmpty(text)) {
    o.HtmlMode = true;
    o.WritesFormat = false;
    return o;
  }
  o.HtmlMode = format;
  o.FormatToggle = true;
  return o;
}

TViewerAction ViewerKeyAction(TViewerKey key, bool ctrl, bool memoFocused, bool htmlMode) {
  // The application-wide filter and the form's own key handler see these
  // whatever has the focus.
  if (!ctrl) {
    if (key == TViewerKey::F5) return TViewerAction::Print;
    if (key == TViewerKey::F6) return TViewerAction::PrintDialog;
    if (key == TViewerKey::Escape) return TViewerAction::CloseOrHidePanel;
  }
  // Must stay ahead of the memoFocused test below, or Ctrl+E could not switch a focused memo
  // between read-only and editable.
  if (ctrl && key == TViewerKey::E) return memoFocused ? TViewerAction::ToggleReadOnly : TViewerAction::MakeEditable;
  // From here on a focused memo keeps its keys, so arrows and Home move its own cursor instead of
  // scrolling the report.
  if (memoFocused) return TViewerAction::None;
  if (ctrl) {
    if (key == TViewerKey::F) return htmlMode ? TViewerAction::Find : TViewerAction::None;
    if (key == TViewerKey::P) return TViewerAction::Preview;
    return TViewerAction::None;
  }
  switch (key) {
    case TViewerKey::Up: return TViewerAction::LineUp;
    case TViewerKey::Down: return TViewerAction::LineDown;
    case TViewerKey::PageUp: return TViewerAction::PageUp;
    case TViewerKey::PageDown: return TViewerAction::PageDown;
    case TViewerKey::Home: return TViewerAction::Home;
    case TViewerKey::End: return TViewerAction::End;
    default: return TViewerAction::None;
  }
}

void ForceFolder(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Stops at each slash and at the end: "/a/b" tries "/a" at 2 and "/a/b" at 4. Starting at 1
  // keeps a leading slash from giving an empty prefix.
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    struct stat st;
    if (stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    // EEXIST is let through because another process may create the folder between stat and mkdir;
    // the check after the loop decides whether it really is a directory.
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      throw Exception("Не удалось создать каталог: "_cp + Utf8ToCp1251(folder));
  }
  struct stat st;
  // The folder is a path on disk (UTF-8), the message Windows-1251 text.
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw Exception("Не удалось создать каталог: "_cp + Utf8ToCp1251(folder));
}

std::string ReportTempFolder() {
  std::string folder = GetTempDir() + "Reports/";
  // The closing slash is cut off because with it lstat would follow a symbolic link. The returned
  // path keeps it, so callers can append a name directly.
  if (!MakeFolder(folder.substr(0, folder.size() - 1))) throw Exception("Не удалось создать каталог: "_cp + folder);
  return folder;
}

std::string CreateExclusiveFile(const std::string& folder, const std::string& prefix, const std::string& suffix) {
  // One generator per thread, so concurrent calls need no lock.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = folder + prefix + std::to_string(getpid()) + std::to_string(std::time(nullptr)) +
                       std::to_string(rng() % 1000000000ull) + suffix;
    // O_EXCL makes the open fail if the name is taken, even by a dangling link, so the file
    // returned is one this call created.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    // Only a name clash is worth another random name; a missing folder or lacking rights would
    // fail the same way each time.
    if (errno != EEXIST) break;
  }
  throw EInOutError("Не удалось создать временный файл в папке "_cp + folder);
}

std::string WriteTempExportFile(const std::string& folder, const std::string& name, const std::string& bytes) {
  std::string::size_type dot = name.rfind('.');
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  for (int i = 0; i < 100; ++i) {
    // The first try uses the plain name and later ones a number before the extension: "a.html",
    // "a1.html", "a2.html".
    std::string path = folder + stem + (i == 0 ? std::string() : std::to_string(i)) + ext;
    // An earlier export of the same name is removed first; if it cannot be, the next number is
    // tried.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) continue;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    // A failed write ends the search at once, and the partial file is removed before raising.
    if (!WriteAndClose(fd, bytes)) {
      ::unlink(path.c_str());
      throw EInOutError("Не удалось записать файл "_cp + path);
    }
    return path;
  }
  throw Exception(Format(
      "В папке \"%s\" слишком много временных файлов, которые не удается удалить!Попробуйте удалить их вручную, или перезагрузить компьютер!"_cp,
      {folder}));
}

std::string SafeFileName(const std::string& caption) {
  std::string out;
  // Taken as unsigned char so that bytes from 128 up, such as Cyrillic letters in Windows-1251, do
  // not turn negative and pass for control characters.
  for (unsigned char c : caption) {
    bool bad = c < 32 || c == 127 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
               c == '<' || c == '>' || c == '|' || c == '\'';
    out += bad ? '_' : static_cast<char>(c);
  }
  // Cut before trimming, so a space left at the cut goes too.
  if (out.size() > 120) out.resize(120);
  out = Trim(out);
  // No hidden name and no "." or "..".
  if (out.empty()) out = "_";
  // ".." becomes "_." and ".profile" becomes "_profile".
  if (out.front() == '.') out[0] = '_';
  return out;
}

std::string ReportHtmlAsUtf8(const std::string& cp1251Html) {
  std::string html = Cp1251ToUtf8(cp1251Html);
  std::string lower = html;
  // Only ASCII letters change, byte for byte, so a position found in lower is valid in html as
  // well.
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  std::string out;
  bool named = false;
  std::size_t from = 0;
  for (std::size_t at; (at = lower.find("charset=", from)) != std::string::npos;) {
    std::size_t value = at + 8;
    // An opening quote is kept: charset="windows-1251" becomes charset="utf-8", its closing quote
    // copied with the text that follows.
    if (value < html.size() && (html[value] == '"' || html[value] == '\'')) ++value;
    std::size_t end = value;
    while (end < html.size() && (std::isalnum(static_cast<unsigned char>(html[end])) || html[end] == '-' || html[end] == '_')) ++end;
    out.append(html, from, value - from);
    out += "utf-8";
    from = end;
    named = true;
  }
  out.append(html, from, std::string::npos);
  if (named) return out;
  static const char kMeta[] = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";
  std::size_t head = lower.find("<head");
  if (head != std::string::npos) {
    std::size_t close = lower.find('>', head);
    // Reached only when no charset was replaced; out then equals html, so the position from lower
    // fits it. Without a head tag the declaration goes in front of everything.
    if (close != std::string::npos) return out.insert(close + 1, kMeta);
  }
  return kMeta + out;
}

// An index outside 0 to 6 gives an empty name.
std::string ExportTargetName(int index) {
  switch (index) {
    case 0: return "Microsoft Word";
    case 1: return "Microsoft Excel";
    case 2: return "LibreOffice Writer";
    case 3: return "LibreOffice Calc";
    case 4: return "буфер обмена"_cp;
    case 5: return "HTML-файл"_cp;
    case 6: return "PDF-файл"_cp;
    default: return std::string();
  }
}

}  // namespace koru
