// Ini files over parsed, layout-keeping text with atomic replacement.
#include "platform/win/IniFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/InputFiles.h"
#include "platform/rtl/OutputFiles.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win/LastError.h"
#include "platform/win/NamedMutex.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace {

// Plain values only: a thread-local object with a destructor would keep a
// loaded library that used it mapped until the thread ends.
thread_local std::uint32_t t_iniError = 0;
// The errno is kept beside the Windows code because several errnos share one code; the text is
// made from it.
thread_local int t_lastErrno = 0;

// Both thread-local values change together, so the code and the text describe the same failure.
// Nothing here resets them on success: they mean something only after a call has failed.
void SetLastErrorFromErrno(int err) {
  t_iniError = WinErrorOfErrno(err);
  t_lastErrno = err;
  SetLastError(t_iniError);
}

// A file refused for what it is (a link, a FIFO, too large): retrying
// cannot help, so the code is one the locked writers give up on at once;
// the text is the system's for err.
void SetLastRefusal(int err) {
  t_iniError = kErrorInvalidName;
  t_lastErrno = err;
  SetLastError(t_iniError);
}

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The value part of a key line as the profile functions return it.
std::string_view ValueOfLine(std::string_view text) {
  // The first '=' splits the line, so "a=b=c" has the value "b=c". Blanks are trimmed before the
  // quotes are taken off, so blanks inside the quotes survive; a single '"' is too short to be a
  // pair and stays.
  std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return {};
  std::string_view v = TrimView(text.substr(eq + 1));
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

// A settings file whole; a missing one reads as empty. One that is not a
// regular file (a FIFO would block the program for ever), larger than
// settings files are, or there but not readable (its mode, a folder on the
// way) is refused by name: taken as empty, the next write would replace it
// with the one value written.
std::string ReadAll(const std::string& path, bool& exists) {
  exists = false;
  std::string out;
  TInputFileError error;
  if (ReadRegularFile(path, kSettingsFileMaxBytes, out, error)) {
    exists = true;
    return out;
  }
  // Both codes mean there is no such file, which is no error: the last error stays untouched. Any
  // other failure sets it before raising, so a catcher can still ask ProfileLastError.
  if (error.Errno == ENOENT || error.Errno == ENOTDIR) return {};
  if (error.Errno == 0) SetLastRefusal(EINVAL);
  else SetLastErrorFromErrno(error.Errno);
  throw EIniFileException("Не удалось прочитать файл настроек "_cp + Utf8ToCp1251(path) + ": " + RefusalText(error));
}

}  // namespace

std::uint32_t WinErrorOfErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kErrorAccessDenied;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case ENAMETOOLONG:
      return kErrorBufferOverflow;
    case EINVAL:
    case EILSEQ:
      return kErrorInvalidName;
    case EBUSY:
    case ETXTBSY:
      return kErrorSharingViolation;
    default:
      return kErrorGenFailure;
  }
}

std::uint32_t ProfileLastError() { return t_iniError; }
std::string ProfileLastErrorText() { return t_lastErrno ? SysErrorMessage(t_lastErrno) : std::string(); }

// ---------------------------------------------------------------- TProfileText

namespace {
constexpr std::string_view kCrLf = "\r\n";
}

// The line returned holds views into text and eol, so their bytes must outlive it: callers pass
// parts of source_, strings in added_ or constants. Anything after the first ']' of a header is
// ignored: "[ Main ] x" is named "Main". A line with '[' but no ']' is taken as a key.
TProfileText::Line TProfileText::Classify(std::string_view text, std::string_view eol) {
  Line l;
  l.text = text;
  l.eol = eol;
  std::string_view t = TrimView(text);
  if (t.empty() || t.front() == ';') {
    l.kind = Kind::Other;
  } else if (t.front() == '[' && t.find(']') != std::string_view::npos) {
    l.kind = Kind::Section;
    l.name = TrimView(t.substr(1, t.find(']') - 1));
  } else {
    l.kind = Kind::Key;
    // Without '=' find gives npos and substr takes the whole line: a bare word is a key with an
    // empty value.
    l.name = TrimView(t.substr(0, t.find('=')));
    if (l.name.empty()) l.kind = Kind::Other;  // "=value" names nothing
  }
  return l;
}

// added_ is a deque because its push_back leaves the existing strings where they are. A vector
// would move them as it grows, and views into short strings would dangle.
TProfileText::Line TProfileText::NewLine(std::string text) {
  added_.push_back(std::move(text));
  return Classify(added_.back(), kCrLf);
}

TProfileText::TProfileText() : source_(std::make_unique<std::string>()) {}

// The text lives behind a pointer so that moving a TProfileText leaves its bytes in place; moving
// a plain short string would copy its characters and break every view in lines_.
TProfileText::TProfileText(std::string text) : source_(std::make_unique<std::string>(std::move(text))) {
  const std::string_view all = *source_;
  std::size_t pos = 0;
  lines_.reserve(static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')) + 1);
  while (pos < all.size()) {
    std::size_t lf = all.find('\n', pos);
    // Only a last line without an end gets here. A text ending in LF stops the loop instead, so no
    // empty extra line appears.
    if (lf == std::string_view::npos) {
      lines_.push_back(Classify(all.substr(pos), {}));
      break;
    }
    std::size_t end = lf;
    if (end > pos && all[end - 1] == '\r') --end;
    // For "a\r\n" at pos 0, lf is 2 and end is 1: the text is "a" and the end is the two bytes
    // "\r\n". Text() can therefore join the lines back into the same bytes.
    lines_.push_back(Classify(all.substr(pos, end - pos), all.substr(end, lf + 1 - end)));
    pos = lf + 1;
  }
}

std::string TProfileText::Text() const {
  std::size_t n = 0;
  for (const Line& l : lines_) n += l.text.size() + l.eol.size();
  std::string out;
  out.reserve(n);
  for (const Line& l : lines_) {
    out += l.text;
    out += l.eol;
  }
  return out;
}

// Lines before the first header belong to no section and are never found; neither is a later
// section repeating a name. On false, header and end are left unset.
bool TProfileText::FindSection(std::string_view section, std::size_t& header, std::size_t& end) const {
  std::string_view want = TrimView(section);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == Kind::Section && AnsiSameText(lines_[i].name, want)) {
      header = i;
      end = i + 1;
      while (end < lines_.size() && lines_[end].kind != Kind::Section) ++end;
      return true;
    }
  }
  return false;
}

// value is written only on a match, so a caller's default in it survives a miss.
bool TProfileText::Read(std::string_view section, std::string_view key, std::string& value) const {
  std::size_t h, e;
  if (!FindSection(section, h, e)) return false;
  std::string_view want = TrimView(key);
  for (std::size_t i = h + 1; i < e; ++i) {
    if (lines_[i].kind == Kind::Key && AnsiSameText(lines_[i].name, want)) {
      value = std::string(ValueOfLine(lines_[i].text));
      return true;
    }
  }
  return false;
}

std::vector<std::string> TProfileText::Keys(std::string_view section) const {
  std::vector<std::string> out;
  std::size_t h, e;
  if (!FindSection(section, h, e)) return out;
  std::unordered_set<std::string> upper;  // for the repeated-name test
  for (std::size_t i = h + 1; i < e; ++i) {
    if (lines_[i].kind != Kind::Key) continue;
    // Names are folded to upper case only for the test, so "Key" and "KEY" count once and the
    // first spelling is returned.
    if (!upper.insert(AnsiUpperCase(lines_[i].name)).second) continue;
    out.emplace_back(lines_[i].name);
  }
  return out;
}

// The views passed to f point into this object's lines; f must copy what it wants to keep longer
// than the text.
void TProfileText::ForEachKey(std::string_view section,
                              const std::function<void(std::string_view, std::string_view)>& f) const {
  std::size_t h, e;
  if (!FindSection(section, h, e)) return;
  for (std::size_t i = h + 1; i < e; ++i)
    if (lines_[i].kind == Kind::Key) f(lines_[i].name, ValueOfLine(lines_[i].text));
}

std::vector<std::string> TProfileText::Sections() const {
  std::vector<std::string> out;
  for (const Line& l : lines_) {
    if (l.kind != Kind::Section) continue;
    bool seen = false;
    for (const std::string& s : out)
      if (AnsiSameText(s, l.name)) { seen = true; break; }
    if (!seen) out.emplace_back(l.name);
  }
  return out;
}

bool TProfileText::HasSection(std::string_view section) const {
  std::size_t h, e;
  return FindSection(section, h, e);
}

void TProfileText::Write(std::string_view section, std::string_view key, std::string_view value) {
  // Checked before the first change, so a raise leaves the text as it was.
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
    throw EIniFileException("Line break in an ini section, key or value");
  std::size_t h, e;
  if (!FindSection(section, h, e)) {
    // Without an end on the last line, the new header would be joined to it and lost as a section.
    if (!lines_.empty() && lines_.back().eol.empty()) lines_.back().eol = kCrLf;
    lines_.push_back(NewLine("[" + std::string(section) + "]"));
    lines_.push_back(NewLine(std::string(key) + "=" + std::string(value)));
    modified_ = true;
    return;
  }
  std::string_view want = TrimView(key);
  // Starting from the header puts the first key of an empty section right below it. Blank lines
  // and comments after the last key stay behind the new one: with "[A]", "x=1", "", "[B]", lastKey
  // is 1 and the key goes in at 2.
  std::size_t lastKey = h;
  for (std::size_t i = h + 1; i < e; ++i) {
    if (lines_[i].kind != Kind::Key) continue;
    if (AnsiSameText(lines_[i].name, want)) {
      std::string text = std::string(lines_[i].name) + "=" + std::string(value);
      // The whole line is compared: "x = 1" written with 1 becomes "x=1" and counts as a change,
      // while an identical line leaves the text unmodified and the file unwritten.
      if (text != lines_[i].text) {
        // NewLine gives CR LF; the old end is put back so that a file with bare LF ends, or with
        // none on its last line, keeps them.
        std::string_view eol = lines_[i].eol;
        lines_[i] = NewLine(std::move(text));
        lines_[i].eol = eol;
        modified_ = true;
      }
      return;
    }
    lastKey = i;
  }
  // The line before the insertion point may be the last of the file and have no end yet.
  if (lines_[lastKey].eol.empty()) lines_[lastKey].eol = kCrLf;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastKey + 1),
                NewLine(std::string(key) + "=" + std::string(value)));
  modified_ = true;
}

// One call takes out one line: if the name is repeated further down, Read finds that later line
// from then on.
bool TProfileText::Delete(std::string_view section, std::string_view key) {
  std::size_t h, e;
  if (!FindSection(section, h, e)) return false;
  std::string_view want = TrimView(key);
  for (std::size_t i = h + 1; i < e; ++i) {
    if (lines_[i].kind == Kind::Key && AnsiSameText(lines_[i].name, want)) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      modified_ = true;
      return true;
    }
  }
  return false;
}

int TProfileText::DeleteIf(std::string_view section, const std::function<bool(std::string_view)>& drop) {
  std::size_t h, e;
  if (!FindSection(section, h, e)) return 0;
  int n = 0;
  std::size_t out = h + 1;
  for (std::size_t i = h + 1; i < e; ++i) {
    if (lines_[i].kind == Kind::Key && drop(lines_[i].name)) {
      ++n;
      continue;
    }
    // Kept lines slide down over the dropped ones in their order, comments and blank lines
    // included. With the header at 0, a dropped key at 1 and a kept one at 2, the kept one moves
    // to 1, out ends at 2 and [2, 3) is erased.
    lines_[out++] = lines_[i];
  }
  if (n) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(out), lines_.begin() + static_cast<std::ptrdiff_t>(e));
    modified_ = true;
  }
  return n;
}

// The range runs to the next header, so comments standing just above that header go too.
bool TProfileText::EraseSection(std::string_view section) {
  std::size_t h, e;
  if (!FindSection(section, h, e)) return false;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(h), lines_.begin() + static_cast<std::ptrdiff_t>(e));
  modified_ = true;
  return true;
}

// ------------------------------------------------------------- file access

TProfileText LoadProfileFile(const std::string& fileName) {
  bool exists;
  return TProfileText(ReadAll(MapPath(fileName), exists));
}

bool ProfileFileExists(const std::string& fileName) {
  struct stat st;
  // stat follows links, so a link to a regular file counts as existing here, though
  // SaveProfileFile refuses to write at that name.
  return ::stat(MapPath(fileName).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SaveProfileFile(const std::string& fileName, const TProfileText& text) {
  std::string path = MapPath(fileName);
  // A link at the name is never written through: whoever could place it
  // would choose which file the settings replace.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // The errno only picks the text; the Windows code is kErrorInvalidName in each of these cases.
    SetLastRefusal(S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return false;
  }
  // Written as every named file is: in its judged folder, a part file made
  // there exclusively and renamed within it; an existing file keeps its
  // mode, a new one gets what any file the process makes gets (0666 less
  // the umask), never more: settings files hold passwords and paths.
  TReplacedFile file;
  if (!file.Open(path) || !file.Write(text.Text()) || !file.Commit()) {
    // EIO fills in when the writer has no errno, so a failure never leaves zero as the last error.
    SetLastErrorFromErrno(file.Errno() ? file.Errno() : EIO);
    return false;
  }
  return true;
}

// ------------------------------------------------------------------ TIniFile

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

// An edit that changes nothing, such as deleting an absent key, neither creates nor rewrites the
// file. If edit raises, nothing is written.
void TIniFile::Change(const std::function<void(TProfileText&)>& edit) {
  TProfileText text = Load();
  edit(text);
  if (!text.Modified()) return;
  if (!SaveProfileFile(fileName_, text)) throw EIniFileException("Unable to write to " + fileName_);
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident, const std::string& def) {
  std::string v;
  // The default is returned uncut and only when the key is missing; a key present with an empty
  // value gives "".
  if (!Load().Read(section, ident, v)) return def;
  if (v.size() > 2047) v.resize(2047);
  return v;
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  Change([&](TProfileText& t) { t.Write(section, ident, value); });
}

int TIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) {
  std::string s = ReadString(section, ident, "");
  // "0x1F" becomes "$1F". A bare "0x" is left alone, and so is "-0x1F", as only the first two
  // characters are tested.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = "$" + s.substr(2);
  return StrToIntDef(s, def);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
  WriteString(section, ident, std::to_string(value));
}

bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

void TIniFile::ReadSection(const std::string& section, std::vector<std::string>& strings) {
  strings = Load().Keys(section);
}

void TIniFile::ReadSections(std::vector<std::string>& strings) { strings = Load().Sections(); }

void TIniFile::ReadSectionValues(const std::string& section, std::vector<std::string>& strings) {
  std::vector<std::string> keys;
  ReadSection(section, keys);
  strings.clear();
  // ReadString loads the file again for each key, so n keys cost n + 1 loads, and an override of
  // ReadString shapes these values too.
  for (const std::string& k : keys) strings.push_back(k + "=" + ReadString(section, k, ""));
}

void TIniFile::EraseSection(const std::string& section) {
  Change([&](TProfileText& t) { t.EraseSection(section); });
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  Change([&](TProfileText& t) { t.Delete(section, ident); });
}

// A header with no keys under it gives false here, unlike TProfileText::HasSection.
bool TIniFile::SectionExists(const std::string& section) {
  std::vector<std::string> keys;
  ReadSection(section, keys);
  return !keys.empty();
}

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) {
  std::vector<std::string> keys;
  ReadSection(section, keys);
  for (const std::string& k : keys)
    if (AnsiSameText(k, ident)) return true;
  return false;
}

}  // namespace koru
