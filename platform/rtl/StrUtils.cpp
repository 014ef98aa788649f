// 1-based string routines of the runtime.
#include "platform/rtl/StrUtils.h"

#include <algorithm>

#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

// Bytes above 127 pass unchanged, so Cyrillic letters are not folded here.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
// The colon counts too, so the name in "C:a.txt" starts at "a.txt".
bool IsDelim(char c) { return c == '\\' || c == '/' || c == ':'; }

// Index just after the last path delimiter (0 when none).
std::size_t NameStart(std::string_view s) {
  // i stays one past the byte tested, so the unsigned counter ends at 0 without wrapping and is
  // itself the result.
  for (std::size_t i = s.size(); i > 0; --i)
    if (IsDelim(s[i - 1])) return i;
  return 0;
}

}  // namespace

// Without the cast, Windows-1251 letters would be negative where char is signed and would pass for
// blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

int Pos(std::string_view sub, std::string_view s) { return PosEx(sub, s, 1); }

int PosEx(std::string_view sub, std::string_view s, int offset) {
  if (sub.empty() || offset < 1 || static_cast<std::size_t>(offset) > s.size()) return 0;
  // Converts to a 0-based start and back: PosEx("a", "banana", 3) searches from index 2, finds
  // index 3 and returns 4.
  std::size_t at = s.find(sub, static_cast<std::size_t>(offset - 1));
  return at == std::string_view::npos ? 0 : static_cast<int>(at + 1);
}

// The position is found in the upper-cased copy; it holds for s only while upper-casing keeps one
// byte for each byte.
int AnsiPosText(std::string_view sub, std::string_view s) {
  return Pos(AnsiUpperCase(sub), AnsiUpperCase(s));
}

std::string Copy(std::string_view s, int index, int count) {
  // Moving index up to 1 does not shorten count: Copy("abc", -1, 2) gives "ab". The test that
  // follows keeps substr from throwing on a start past the end.
  if (index < 1) index = 1;
  if (count <= 0 || static_cast<std::size_t>(index) > s.size()) return {};
  return std::string(s.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count)));
}

void Delete(std::string& s, int index, int count) {
  // An index below 1 is not moved up as in Copy and Insert; a count past the end is cut by erase.
  if (index < 1 || static_cast<std::size_t>(index) > s.size() || count <= 0) return;
  s.erase(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count));
}

void Insert(std::string_view sub, std::string& s, int index) {
  if (index < 1) index = 1;
  std::size_t at = std::min(static_cast<std::size_t>(index - 1), s.size());
  s.insert(at, sub);
}

std::string LeftStr(std::string_view s, int count) { return Copy(s, 1, count); }

std::string RightStr(std::string_view s, int count) {
  if (count <= 0) return {};
  std::size_t n = std::min(static_cast<std::size_t>(count), s.size());
  return std::string(s.substr(s.size() - n));
}

std::string StringOfChar(char c, int count) {
  return count > 0 ? std::string(static_cast<std::size_t>(count), c) : std::string();
}

std::string DupeString(std::string_view s, int count) {
  std::string r;
  for (int i = 0; i < count; ++i) r += s;
  return r;
}

std::string Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

std::string TrimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiLower(c);
  return r;
}

// The first differing byte decides, taken as unsigned so that bytes above 127 sort after ASCII.
// When one text begins the other, the shorter sorts first: "ab" against "ABC" gives -1.
int CompareText(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    int d = static_cast<unsigned char>(AsciiUpper(a[i])) - static_cast<unsigned char>(AsciiUpper(b[i]));
    if (d != 0) return d;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

int CompareStr(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    int d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
    if (d != 0) return d;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

// substr stops at the end of s, so a shorter s just compares unequal; an empty sub matches.
bool StartsStr(std::string_view sub, std::string_view s) { return s.substr(0, sub.size()) == sub; }

bool StartsText(std::string_view sub, std::string_view s) {
  return s.size() >= sub.size() && AnsiSameText(s.substr(0, sub.size()), sub);
}

bool EndsText(std::string_view sub, std::string_view s) {
  // The size test has to come first, since the unsigned subtraction would wrap for a sub longer
  // than s.
  return s.size() >= sub.size() && AnsiSameText(s.substr(s.size() - sub.size()), sub);
}

bool ContainsText(std::string_view s, std::string_view sub) {
  // An empty sub counts as contained; it needs its own test because Pos returns 0 for it.
  return sub.empty() || AnsiPosText(sub, s) > 0;
}

std::string QuotedStr(std::string_view s) { return AnsiQuotedStr(s, '\''); }

std::string AnsiQuotedStr(std::string_view s, char quote) {
  std::string r(1, quote);
  for (char c : s) {
    r += c;
    if (c == quote) r += c;
  }
  r += quote;
  return r;
}

// Reads up to the first quote that is not doubled: with a single quote, 'a''b'x gives a'b.
std::string AnsiDequotedStr(std::string_view s, char quote) {
  if (s.empty() || s[0] != quote) return std::string(s);
  std::string r;
  std::size_t i = 1;
  while (i < s.size()) {
    if (s[i] == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        r += quote;
        i += 2;
        continue;
      }
      return r;  // the closing quote; what follows is dropped
    }
    r += s[i++];
  }
  return r;  // no closing quote: the text after the opening one
}

std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags) {
  // An empty pattern would match at every step without moving from, and the loop would not end.
  if (oldPattern.empty()) return std::string(s);
  const bool ignoreCase = (flags & rfIgnoreCase) != 0;
  // The search runs over folded copies while the text is taken from s, so what is not replaced
  // keeps its letter case. Positions in hay are used in s, which requires folding to keep the
  // length.
  const std::string hay = ignoreCase ? AnsiUpperCase(s) : std::string(s);
  const std::string pat = ignoreCase ? AnsiUpperCase(oldPattern) : std::string(oldPattern);
  std::string r;
  std::size_t from = 0;
  while (true) {
    std::size_t at = hay.find(pat, from);
    if (at == std::string::npos) break;
    r.append(s.substr(from, at - from));
    r.append(newPattern);
    // Goes on after the match in the source, so inserted text is not searched again: replacing "a"
    // by "aa" in "aba" gives "aabaa" and ends.
    from = at + pat.size();
    if (!(flags & rfReplaceAll)) break;
  }
  r.append(s.substr(from));
  return r;
}

std::string ExtractFilePath(std::string_view fileName) {
  return std::string(fileName.substr(0, NameStart(fileName)));
}

std::string ExtractFileDir(std::string_view fileName) {
  std::size_t n = NameStart(fileName);
  // Keep the separator of a root ("C:\", "\") and of a bare drive.
  if (n > 1 && (fileName[n - 1] == '\\' || fileName[n - 1] == '/') && !IsDelim(fileName[n - 2])) --n;
  return std::string(fileName.substr(0, n));
}

std::string ExtractFileName(std::string_view fileName) {
  return std::string(fileName.substr(NameStart(fileName)));
}

std::string ExtractFileExt(std::string_view fileName) {
  std::size_t start = NameStart(fileName);
  std::size_t dot = fileName.rfind('.');
  // A dot before the name belongs to a folder: "a.b\c" has no extension. A name such as ".cfg" is
  // all extension.
  if (dot == std::string_view::npos || dot < start) return {};
  return std::string(fileName.substr(dot));
}

// ext is appended as given, so it must bring its own dot, and an empty one strips the extension.
// Without a dot in the name nothing is cut: "a.b\c" with ".txt" becomes "a.b\c.txt".
std::string ChangeFileExt(std::string_view fileName, std::string_view ext) {
  std::size_t start = NameStart(fileName);
  std::size_t dot = fileName.rfind('.');
  std::size_t cut = (dot == std::string_view::npos || dot < start) ? fileName.size() : dot;
  return std::string(fileName.substr(0, cut)) + std::string(ext);
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string r(path);
  // A closing "/" is accepted as it is; an empty path becomes "\".
  if (r.empty() || (r.back() != '\\' && r.back() != '/')) r += '\\';
  return r;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  std::string r(path);
  // Removes one separator at most, and a root's too: "C:\" becomes "C:", unlike in ExtractFileDir.
  if (!r.empty() && (r.back() == '\\' || r.back() == '/')) r.pop_back();
  return r;
}

}  // namespace koru
