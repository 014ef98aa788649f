// Text, number, file and error routines of the foundation library.
#include "Library/Tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>

#include "platform/com/Variant.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/NamedMutex.h"
#include "platform/win/OwnFiles.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace {

// Helpers for byte strings, numbers, folders and exceptions, mostly free functions that take their
// input whole and return a new value. Text is handled as Windows-1251 bytes, so paths obtained
// from the system are converted before they are returned. The temporary-folder routines form a
// chain: one finds the base, one settles on a folder and remembers a substitute under a mutex, and
// one shared check is applied to every folder level. The amount in words also runs in stages, from
// rounded decimal text to words chosen by digit position.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs n from 1 to 31; with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
std::uint32_t Rotl(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Removes every occurrence of a lower-case tag from the text and its lower-case copy.
void EraseAll(std::string& text, std::string& lower, std::string_view tag) {
  // Both strings must have the same length and stay aligned, because an offset found in the
  // lower-case copy is used to cut the original. After a cut the search goes on at the same
  // offset, where the following text has moved up.
  std::size_t at = 0;
  while ((at = lower.find(tag, at)) != std::string::npos) {
    text.erase(at, tag.size());
    lower.erase(at, tag.size());
  }
}

}  // namespace

std::string FastStringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                              TReplaceFlags flags) {
  // The loop below reads pat[0], so an empty pattern has to leave here.
  if (oldPattern.empty()) return std::string(s);
  if (s.empty()) return {};
  const bool ignoreCase = (flags & rfIgnoreCase) != 0;
  // The upper-case copy serves matching only. Its offsets are used on s as well, so folding must
  // keep one byte per byte.
  const std::string hay = ignoreCase ? AnsiUpperCase(s) : std::string();
  const std::string pat = ignoreCase ? AnsiUpperCase(oldPattern) : std::string(oldPattern);
  const std::string_view h = ignoreCase ? std::string_view(hay) : s;
  std::string r;
  r.reserve(oldPattern.size() < newPattern.size() ? (s.size() + oldPattern.size() + newPattern.size()) * 2
                                                  : s.size());
  bool matching = true;
  std::size_t i = 0;
  while (i < s.size()) {
    // The first-byte test spares most full comparisons. Near the end compare sees a shorter piece,
    // which cannot equal the pattern. A match is skipped whole: replacing "aa" by "b" in "aaa"
    // gives "ba".
    if (matching && h[i] == pat[0] && h.compare(i, pat.size(), pat) == 0) {
      r.append(newPattern);
      i += pat.size();
      // From here on the rest is copied byte by byte without looking for matches.
      if (!(flags & rfReplaceAll)) matching = false;
    } else {
      r += s[i++];
    }
  }
  return r;
}

std::string StrToHex(std::string_view s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string r;
  r.reserve(s.size() * 2);
  // The unsigned type matters: a Cyrillic byte above 0x7F taken as a signed char would give a
  // negative table index.
  for (unsigned char c : s) {
    r += digits[c >> 4];
    r += digits[c & 15];
  }
  return r;
}

std::string HexToStr(std::string_view hex) {
  std::string r;
  r.reserve(hex.size() / 2);
  // The bound i + 1 keeps the pair inside the text and leaves out an odd last digit.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
    r += (hi < 0 || lo < 0) ? '?' : static_cast<char>(hi * 16 + lo);
  }
  return r;
}

std::string HexTextToStr(std::string_view hex) {
  if (hex.size() % 2 == 0) return HexToStr(hex);
  std::string padded(hex);
  // The zero goes before the last digit, not at the front, so the earlier pairs keep their
  // meaning: "ABC" becomes "AB0C", the bytes AB and 0C.
  padded.insert(padded.size() - 1, 1, '0');
  return HexToStr(padded);
}

std::uint32_t StrHash(std::string_view s) {
  std::uint32_t h = 0;
  for (unsigned char b : s) {
    h += b;
    // Unsigned arithmetic wraps modulo 2^32, which the hash relies on. For "A", h is 65, its
    // rotation is 532480, and the difference wraps to 4294434881.
    h -= Rotl(h, 13);
  }
  return h;
}

int RPosEx(std::string_view subStr, std::string_view s, int startPos) {
  const int len = Length(s), sub = Length(subStr);
  if (sub == 0 || sub > len) return 0;
  // A start of 0 is not widened to the end; the loop below then begins under 1 and the answer is
  // 0.
  if (startPos == -1 || startPos > len) startPos = len;
  const std::string us = AnsiUpperCase(s), usub = AnsiUpperCase(subStr);
  // p is the 1-based start of a candidate whose last character is at p + sub - 1, so nothing
  // beyond startPos takes part. For "ab" in "abcab", startPos 4 tries 3, 2, 1 and gives 1, while
  // -1 gives 4.
  for (int p = startPos - sub + 1; p >= 1; --p)
    if (us.compare(static_cast<std::size_t>(p - 1), usub.size(), usub) == 0) return p;
  return 0;
}

bool IsDigitsOnly(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsValidFileName(std::string_view s) {
  return s.find_first_of("\"*/:<>?\\") == std::string_view::npos;
}

std::string StripNestedHtml(std::string_view html) {
  std::string text(html);
  // Tags are searched in this copy and cut from both strings at the same offsets, so the two must
  // stay equal in length.
  std::string lower = AnsiLowerCase(html);
  // The first "<html" is the outer document and is kept; only later ones are candidates for
  // removal.
  std::size_t at = lower.find("<html");
  if (at == std::string::npos) return text;
  bool deleted = false;
  at = lower.find("<html", at + 5);
  while (at != std::string::npos) {
    std::size_t body = lower.find("<body", at + 5);
    std::size_t close = body == std::string::npos ? std::string::npos : lower.find('>', body + 5);
    // Everything from the nested "<html" to the ">" of its body tag goes, its head included. The
    // search then resumes at the cut itself, since the next document may begin right there.
    if (close != std::string::npos) {
      text.erase(at, close - at + 1);
      lower.erase(at, close - at + 1);
      deleted = true;
      at = lower.find("<html", at);
    } else {
      // Without a complete body tag the nested start stays in the text, and stepping past it keeps
      // the loop from finding it again.
      at = lower.find("<html", at + 5);
    }
  }
  // A text with nothing nested comes back untouched, with its own closing tags or lack of them.
  if (!deleted) return std::string(html);
  // The closing tags of the outer document go too, and one pair is put back at the very end. Two
  // documents with bodies A and B thus end as one body "AB".
  EraseAll(text, lower, "</body>");
  EraseAll(text, lower, "</html>");
  text += "</body></html>";
  return text;
}

// Amount in words.

namespace {

// Index 0 of the digit arrays is empty, so a zero digit adds nothing. teens[i] stands for 10 + i,
// while ten itself is tens[1]. Each word carries its trailing space, so the pieces can simply be
// appended. The three-element arrays are indexed by WordForm.
struct NumberWords {
  std::string units[10], teens[10], tens[10], hundreds[10];
  std::string one, two;  // feminine, for thousands
  std::string thousand[3], million[3], rouble[3], kopek[3], zero;
};

const NumberWords& Words() {
  // Built once, on the first call; C++ guarantees that concurrent first calls wait for that one
  // initialisation, and the table is constant afterwards.
  static const NumberWords w = [] {
    NumberWords n;
    const std::string units[] = {"", "один "_cp, "два "_cp, "три "_cp, "четыре "_cp, "пять "_cp,
                                 "шесть "_cp, "семь "_cp, "восемь "_cp, "девять "_cp};
    const std::string teens[] = {"", "одиннадцать "_cp, "двенадцать "_cp, "тринадцать "_cp,
                                 "четырнадцать "_cp, "пятнадцать "_cp, "шестнадцать "_cp,
                                 "семнадцать "_cp, "восемнадцать "_cp, "девятнадцать "_cp};
    const std::string tens[] = {"", "десять "_cp, "двадцать "_cp, "тридцать "_cp, "сорок "_cp,
                                "пятьдесят "_cp, "шестьдесят "_cp, "семьдесят "_cp, "восемьдесят "_cp,
                                "девяносто "_cp};
    const std::string hundreds[] = {"", "сто "_cp, "двести "_cp, "триста "_cp, "четыреста "_cp,
                                    "пятьсот "_cp, "шестьсот "_cp, "семьсот "_cp, "восемьсот "_cp,
                                    "девятьсот "_cp};
    for (int i = 0; i < 10; ++i) {
      n.units[i] = units[i];
      n.teens[i] = teens[i];
      n.tens[i] = tens[i];
      n.hundreds[i] = hundreds[i];
    }
    n.one = "одна "_cp;
    n.two = "две "_cp;
    n.thousand[0] = "тысяча "_cp;
    n.thousand[1] = "тысячи "_cp;
    n.thousand[2] = "тысяч "_cp;
    n.million[0] = "миллион "_cp;
    n.million[1] = "миллиона "_cp;
    n.million[2] = "миллионов "_cp;
    n.rouble[0] = "рубль "_cp;
    n.rouble[1] = "рубля "_cp;
    n.rouble[2] = "рублей "_cp;
    n.kopek[0] = "копейка "_cp;
    n.kopek[1] = "копейки "_cp;
    n.kopek[2] = "копеек "_cp;
    n.zero = "ноль "_cp;
    return n;
  }();
  return w;
}

// The amount as fixed-point text with two decimals ("1234.56"), rounded half
// away from zero on its decimal digits as the runtime's float-to-text does;
// "" for amounts that do not fit (10^10 and more, NaN, infinities).
std::string FixedTwoDecimals(double amount) {
  if (!std::isfinite(amount)) return {};
  double a = std::fabs(amount);
  if (a >= 1e10) return {};
  std::int64_t cents = 0;
  if (a > 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17e", a);  // d.ddddddddddddddddde+XX: 18 digits
    std::string digits;
    digits += buf[0];
    // buf[1] is the decimal point, so the 17 fraction digits start at buf + 2.
    digits.append(buf + 2, 17);
    const int exp = std::atoi(std::strchr(buf, 'e') + 1);
    // For 1234.56 the exponent is 3 and keep is 6. The stored double prints as 1.23455999...e+03,
    // so the first six digits give 123455 and the next digit, 9, rounds that up to 123456.
    const int keep = exp + 1 + 2;  // digits up to the hundredths
    // A negative keep means an amount below 0.001, which stays 0.00. With keep 0 no digit is
    // taken, but the first one still decides the rounding, so 0.005 becomes 0.01.
    if (keep >= 0) {
      for (int i = 0; i < keep; ++i) cents = cents * 10 + (i < 18 ? digits[i] - '0' : 0);
      if (keep < 18 && digits[keep] >= '5') ++cents;
    }
  }
  char out[32];
  std::snprintf(out, sizeof out, "%lld.%02lld", static_cast<long long>(cents / 100),
                static_cast<long long>(cents % 100));
  return out;
}

// Form 0 for 1, form 1 for 2..4, form 2 otherwise and whenever the tens digit is 1.
int WordForm(int unit, int tensDigit) {
  // The tens digit is tested first so that 11 to 14 take form 2, while 21 takes form 0. An absent
  // tens digit, passed as -1, counts as not being 1.
  if (tensDigit == 1) return 2;
  if (unit == 1) return 0;
  if (unit >= 2 && unit <= 4) return 1;
  return 2;
}

}  // namespace

std::string AmountInWords(std::string_view unitName, std::string_view subunitName, double amount) {
  const NumberWords& w = Words();
  const bool standard = AnsiUpperCase(unitName) == "РУБ"_cp || Trim(unitName).empty();
  std::string unitWords[3], subunitWords[3];
  for (int i = 0; i < 3; ++i) {
    unitWords[i] = standard ? w.rouble[i] : std::string(unitName) + " ";
    subunitWords[i] = standard ? w.kopek[i] : std::string(subunitName) + " ";
  }
  const std::string text = FixedTwoDecimals(amount);
  // Twelve characters is "999999999.99". The length is tested after rounding, so 999999999.995,
  // which becomes "1000000000.00", is refused as well.
  if (text.empty() || text.size() > 12) return std::string(25, '*');
  const int len = static_cast<int>(text.size());
  // Digit at a position counted from the right end (1 and 2: kopeks, 3: the point); -1 when absent.
  auto digit = [&](int pos) { return pos >= 1 && pos <= len ? text[len - pos] - '0' : -1; };
  std::string r;
  // Positions run from the left end of the text down to 1. 1234.56 has length 7 and starts at the
  // thousands unit; the roubles end at position 4 and the kopeks are positions 2 and 1.
  for (int pos = len; pos >= 1; --pos) {
    const int d = digit(pos);
    switch (pos) {
      case 12: case 9: case 6:
        r += w.hundreds[d];
        break;
      case 11: case 8: case 5:
        // A ten with a nonzero unit is one word, so both digits are used up here and the unit case
        // below adds no digit word. A plain ten falls to tens[1].
        if (d == 1 && digit(pos - 1) != 0)
          r += w.teens[digit(pos - 1)];
        else
          r += w.tens[d];
        break;
      case 10: case 7: case 4: {
        const int left = digit(pos + 1);  // the tens digit of the group, -1 when absent
        if (left != 1) {
          // Thousands are feminine in Russian, so 1 and 2 need their own words here; the other
          // digits share the common table.
          if (pos == 7 && d == 1)
            r += w.one;
          else if (pos == 7 && d == 2)
            r += w.two;
          else
            r += w.units[d];
        }
        const int form = WordForm(d, left);
        if (pos == 4) {
          // r is still empty only when the whole part is 0, so 0.50 begins with the word for zero.
          if (r.empty()) r += w.zero;
          r += unitWords[form];
        } else if (pos == 7) {
          // The word for thousands is left out when its whole group is zero, as in 1000000.00.
          // Absent digits are -1 and fail these tests too.
          if (d > 0 || digit(8) > 0 || digit(9) > 0) r += w.thousand[form];
        } else {
          // No zero test is needed: position 10 exists only when the text has a millions group,
          // and its leading digit is not zero.
          r += w.million[form];
        }
        break;
      }
      case 3:
        break;
      case 2:
        // The kopeks stay as two digits, leading zero included; only their name is declined, by
        // the same two digits.
        r += text.substr(static_cast<std::size_t>(len - 2), 2);
        r += ' ';
        break;
      case 1:
        r += subunitWords[WordForm(digit(1), digit(2))];
        break;
    }
  }
  // Lower-case Windows-1251 Cyrillic (and Latin) letters are 32 above their capitals.
  unsigned char first = static_cast<unsigned char>(r[0]);
  if (first >= 0xE0 || (first >= 'a' && first <= 'z')) r[0] = static_cast<char>(first - 32);
  return r;
}

double RoundDecimal(unsigned char digits, double value) {
  if (!std::isfinite(value) || value == 0) return value;
  static const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr double kMaxRelErr = 5.48e-16;
  // Powers of ten up to 10^22 are exact in a double, so the table brings no error of its own into
  // the scaling.
  const double scale = digits <= 22 ? kPow10[digits] : std::pow(10.0, digits);
  const double a = std::fabs(value);
  const double scaled = a * scale;
  // Past 2^52 a double has no fraction left at this scale (or the scale overflowed).
  if (!std::isfinite(scaled) || scaled >= 4503599627370496.0) return value;
  // The relative tolerance expressed in units of the last kept place, to match the fraction it is
  // compared with.
  const double err = a * kMaxRelErr * scale;
  double whole = std::floor(scaled);
  // 1.005 to 2 places is stored slightly low and scales to about 100.49999999999999. Its fraction
  // misses 0.5 by about 1.4e-14, the tolerance is about 5.5e-14, so it counts as a tie and gives
  // 1.01.
  if (scaled - whole >= 0.5 - err) whole += 1;
  const double r = whole / scale;
  // The work is done on the absolute value, which is what sends negative ties away from zero: -2.5
  // to 0 places gives -3.
  return value < 0 ? -r : r;
}

bool CheckINN(std::string_view inn, unsigned char options) {
  if (!IsDigitsOnly(inn)) return false;
  // Sums the first n digits by weight and compares the remainder by 11, with 10 read as 0, to the
  // digit that follows them. For 123456789 the ten-digit weights give 279, the remainder is 4, and
  // so the tenth digit must be 4.
  auto check = [&](const int* weights, int n) {
    int s = 0;
    for (int i = 0; i < n; ++i) s += weights[i] * (inn[i] - '0');
    int c = s % 11;
    if (c == 10) c = 0;
    return c == inn[n] - '0';
  };
  if (inn.size() == 10) {
    static const int w10[] = {2, 4, 10, 3, 5, 9, 4, 6, 8};
    return check(w10, 9);
  }
  if (inn.size() == 12) {
    if (options & kINNSkip12DigitCheck) return true;
    static const int w11[] = {7, 2, 4, 10, 3, 5, 9, 4, 6, 8};
    static const int w12[] = {3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8};
    // The second sum covers the first check digit as well, so the eleventh digit enters both
    // tests.
    return check(w11, 10) && check(w12, 11);
  }
  return false;
}

int VarArrayIndexOf(int value, const Variant& arr, int def) {
  if (!arr.IsArray() || VarArrayDimCount(arr) != 1) return def;
  // The loop runs over the array's own bounds, and a hit is returned as that index, not as a
  // distance from the low bound.
  const int low = VarArrayLowBound(arr, 1), high = VarArrayHighBound(arr, 1);
  for (int i = low; i <= high; ++i) {
    const Variant e = arr.Get({i});
    if (e.IsNull()) continue;
    // Comparing as doubles keeps fractions apart: an element of 3.5 does not match 3.
    if (e.AsDouble() == static_cast<double>(value)) return i;
  }
  return def;
}

std::string DateTimeToDBStr(bool withMSec, TDateTime value) {
  const TSystemTime t = DecodeDateTime(value);
  char buf[64];
  if (withMSec)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                  t.Second, t.MilliSecond);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                  t.Second);
  return buf;
}

// Folders and files.

std::string GetWindowsDir() {
  const char* w = std::getenv("WINDIR");
  // An empty variable counts as unset, which also keeps dir.back() valid.
  std::string dir = (w && *w) ? w : "/etc";
  if (dir.back() != '/') dir += '/';
  return Utf8ToCp1251(dir);
}

namespace {

// $TMPDIR (or /tmp) without trailing slashes.
std::string TempBase() {
  const char* t = std::getenv("TMPDIR");
  std::string base = (t && *t) ? t : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

[[noreturn]] void NotPrivate(const std::string& dir) {
  throw EInOutError("The temporary folder " + Utf8ToCp1251(dir) + " is not a private folder of this user");
}

// Opens dir (made 0700 when missing, inside the folder of parentFd when it
// is not -1) as a folder, never through a link, and checks that it is this
// user's and closed to everyone else.
int OpenPrivateFolderAt(int parentFd, const std::string& name, const std::string& shown) {
  const int at = parentFd < 0 ? AT_FDCWD : parentFd;
  // An existing name is no error at this point; what it really is gets judged after it has been
  // opened.
  if (::mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST)
    throw EInOutError("Cannot create the temporary folder " + Utf8ToCp1251(shown) + ": " + SysErrorMessage(errno));
  const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) NotPrivate(shown);  // a link or no folder: another account's trap
  struct stat st {};
  // The check uses the open descriptor, so it describes the very folder that is handed back even
  // if the name is changed meanwhile. Any group or other permission bit refuses it: 0755 leaves
  // 055, 0700 leaves 0.
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    ::close(fd);
    NotPrivate(shown);
  }
  return fd;
}

}  // namespace

namespace {

// The private folder's path: "koru-<uid>" in $TMPDIR while it is this
// user's alone. That name is fixed, so any account may make it (or a link
// there) first in a shared temporary folder; then this process makes a
// folder of a name nobody can take (mkdtemp, "koru-<uid>-XXXXXX") and keeps
// it for its life.
std::string PrivateTempFolderPath() {
  static std::mutex m;
  // Keyed by the base folder, so a change of TMPDIR during the run gets an entry of its own.
  static std::map<std::string, std::string> made;  // by $TMPDIR
  const std::string base = TempBase();
  const std::string fixed = base + "/koru-" + std::to_string(::getuid());
  // Held through looking up, making and storing, so two threads cannot each make a substitute for
  // the same base.
  std::lock_guard<std::mutex> lock(m);
  auto it = made.find(base);
  // A remembered substitute is checked again on each call. If it has been deleted, the check makes
  // it anew under the same name; if it fails the check, it is forgotten and the search starts
  // over.
  if (it != made.end()) {
    try {
      ::close(OpenPrivateFolderAt(-1, it->second, it->second));
      return it->second;
    } catch (const EInOutError&) {
      made.erase(it);
    }
  }
  try {
    ::close(OpenPrivateFolderAt(-1, fixed, fixed));
    return fixed;
  } catch (const EInOutError&) {
  }
  // mkdtemp replaces the six X characters in place, so it needs this writable string, which then
  // holds the real name.
  std::string name = fixed + "-XXXXXX";
  if (!::mkdtemp(name.data()))
    throw EInOutError("Cannot create the temporary folder " + Utf8ToCp1251(name) + ": " + SysErrorMessage(errno));
  made[base] = name;
  return name;
}

}  // namespace

std::string GetTempDir() {
  const std::string dir = PrivateTempFolderPath();
  return Utf8ToCp1251(dir) + "/";
}

// Walks down one part at a time, opening each folder relative to its parent's descriptor. Between
// steps exactly one descriptor is held, and the last one belongs to the caller, who must close it.
int OpenPrivateTempFolder(const std::string& subFolders) {
  std::string shown = PrivateTempFolderPath();
  int fd = OpenPrivateFolderAt(-1, shown, shown);
  std::size_t i = 0;
  while (i < subFolders.size()) {
    std::size_t e = subFolders.find_first_of("/\\", i);
    if (e == std::string::npos) e = subFolders.size();
    const std::string part = Cp1251ToUtf8(subFolders.substr(i, e - i));
    i = e + 1;
    // Leading, trailing and doubled separators give empty parts, which are passed over.
    if (part.empty()) continue;
    // These names would stay in place or climb out of the private folder, so they are refused
    // rather than resolved.
    if (part == "." || part == "..") {
      ::close(fd);
      throw EInOutError("Cannot create the temporary folder " + subFolders + ": a name of \".\" or \"..\"");
    }
    shown += "/" + part;
    int next = -1;
    // The parent's descriptor has to be closed on this path too, or each failed call would leak
    // one.
    try {
      next = OpenPrivateFolderAt(fd, part, shown);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
    fd = next;
  }
  return fd;
}

std::string GetWorkingDir() {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return {};
  return Utf8ToCp1251(buf);
}

std::string GetLocalComputerName() {
  // Zero filling and the size less one leave a terminator in place even when the host name is cut
  // to fit.
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  std::string name(buf);
  name = name.substr(0, name.find('.'));
  // Cut after the first dot has ended the label, so "build-server-number-7" with any suffix gives
  // "BUILD-SERVER-NU".
  if (name.size() > 15) name.resize(15);
  return AnsiUpperCase(Utf8ToCp1251(name));
}

void SaveStringToFile(std::string_view s, std::string_view fileName) {
  const std::string path = MapPath(fileName);
  // Never through a link, and never cutting a file that is not ours alone.
  TOwnFileOpen how;
  int fd = OpenOwnFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, how);
  if (fd < 0) throw EFCreateError("Cannot create file \"" + std::string(fileName) + "\". " + how.Why);
  std::size_t done = 0;
  // write may take only part of the data, so the loop continues from what was accepted; an
  // interrupted call is simply repeated.
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno before the message is built.
      int err = errno;
      ::close(fd);
      throw EWriteError("Stream write error: " + SysErrorMessage(err));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as part of the
  // save.
  if (::close(fd) != 0) throw EWriteError("Stream write error: " + SysErrorMessage(errno));
}

bool DeleteFileChecked(std::string_view fileName, bool raiseOnError) {
  if (fileName.empty()) return true;
  const std::string path = MapPath(fileName);
  struct stat st {};
  // lstat looks at the name itself, so a link whose target is gone still counts as existing and is
  // unlinked.
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return true;
  if (::unlink(path.c_str()) == 0) return true;
  const int err = errno;
  if (!raiseOnError) return false;
  throw Exception("Невозможно удалить файл \""_cp + std::string(fileName) + "\": " + SysErrorMessage(err));
}

// Errors.

std::unique_ptr<Exception> WrapException(const Exception& e, std::string_view context, bool addClassName) {
  std::string msg = std::string(context) + " -> " + e.Message();
  // The class is added only by the first wrap, so outer wraps just put their context in front: "B
  // -> A -> text <# EInOutError #>".
  if (addClassName && msg.find(" <# ") == std::string::npos) msg += std::string(" <# ") + e.ClassName() + " #>";
  return e.CloneWithMessage(std::move(msg));
}

std::unique_ptr<Exception> WrapException(const std::exception& e, std::string_view context, bool addClassName) {
  // An exception of the system's own tree goes to the other overload, which keeps its class;
  // others are rebuilt from their text alone.
  if (auto* k = dynamic_cast<const Exception*>(&e)) return WrapException(*k, context, addClassName);
  return WrapException(Exception(e.what()), context, addClassName);
}

void RaiseWrapped(std::string_view context, bool addClassName) {
  // Declared outside the try so that the wrapped exception outlives the handlers and is raised
  // after they have ended.
  std::unique_ptr<Exception> wrapped;
  try {
    // Rethrows the exception now being handled just to learn its type; with none in flight this
    // ends the program.
    throw;
  } catch (const std::exception& e) {
    wrapped = WrapException(e, context, addClassName);
  } catch (...) {
    wrapped = WrapException(Exception("Unknown exception"), context, addClassName);
  }
  wrapped->Raise();
  std::terminate();  // Raise never returns
}

}  // namespace koru
