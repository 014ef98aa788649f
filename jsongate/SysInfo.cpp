// System information routines of the JSON service on Linux: /proc for the
// process, uname and the locale variables for the machine line.
#include "jsongate/SysInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/rtl/Cp1251.h"


namespace koru {

// Gathers small helpers for request parameters, log texts and facts about the process and machine.
// Parameter lookups take the first matching entry and fall back to the caller's default. The
// memory texts come from one pass over /proc/self/status, narrowed to 32 bits by CounterOf and
// printed by FormatThousands, which the elapsed-time texts use too. State shared between calls is
// small: the settings name under gNameMutex and the machine line, built once.
std::string GetListValue(const TParamList* list, std::string_view name, std::string_view def) {
  // A null list counts as empty. An entry without a value is passed over, so a later entry of the
  // same name that has one is still found.
  if (list)
    for (const auto& p : *list)
      if (p.HasValue && AnsiSameText(p.Name, name)) return p.Value;
  return std::string(def);
}

// Accepts an optional sign followed by digits to the end of the text; spaces or other characters
// fail. On failure "out" is left as it was.
bool TryParseInt32(std::string_view t, int& out) {
  if (t.empty()) return false;
  std::size_t i = 0;
  bool neg = false;
  if (t[0] == '-' || t[0] == '+') {
    neg = t[0] == '-';
    i = 1;
  }
  if (i >= t.size()) return false;
  std::int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
    // Stopping here keeps v far from 64-bit overflow however long the text. 2147483648 itself
    // passes, because with a minus it is the lowest int; without one the check after the loop
    // refuses it.
    if (v > 2147483648LL) return false;
  }
  if (neg) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) return false;
  out = static_cast<int>(v);
  return true;
}

int GetListIntValue(const TParamList* list, std::string_view name, int def) {
  if (list)
    for (const auto& p : *list)
      if (p.HasValue && AnsiSameText(p.Name, name)) {
        int v;
        // A first match that is not a number gives the default; later entries of the same name are
        // not tried.
        return TryParseInt32(p.Value, v) ? v : def;
      }
  return def;
}

// Unlike GetListValue, this also counts an entry that has no value.
bool ListHasName(const TParamList& list, std::string_view name) {
  for (const auto& p : list)
    if (AnsiSameText(p.Name, name)) return true;
  return false;
}

// 1234.56 becomes 12346 tenths, then whole 1234 and tenth 6, and prints as 1, a no-break space,
// "234,6". A zero tenth is left out, and infinity or NaN prints "0".
std::string FormatThousands(double value) {
  if (!std::isfinite(value)) return "0";
  // One decimal, halves away from zero, as FormatFloat rounds.
  double r = std::round(std::fabs(value) * 10.0);
  // The sign is decided after rounding, so -0.04 prints "0" and not "-0".
  bool neg = value < 0 && r != 0;
  double whole = std::floor(r / 10.0);
  int tenth = static_cast<int>(r - whole * 10.0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", whole);
  std::string digits = buf, out;
  int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    out += digits[i];
    int left = n - 1 - i;
    // "left" is the number of digits still to come: in 1234 it is 3 after the first digit, so the
    // separator goes there. The byte is the no-break space of code page 1251.
    if (left > 0 && left % 3 == 0) out += '\xA0';
  }
  if (tenth) {
    out += ',';
    out += static_cast<char>('0' + tenth);
  }
  return neg ? "-" + out : out;
}

std::string TruncateText(std::string_view s, int maxLen, bool showSizes) {
  if (s.empty()) return "«»"_cp;
  // A limit below 3 has no room for the dots and means no cutting.
  if (maxLen < 3 || static_cast<int>(s.size()) <= maxLen) return std::string(s);
  // The dots count towards the limit, the size note does not: 10 bytes with a limit of 8 give 5
  // bytes and "...", then "(5 of 10 bytes)" if asked for.
  std::string out(s.substr(0, maxLen - 3));
  out += "...";
  if (showSizes)
    out += "(" + std::to_string(maxLen - 3) + " of " + std::to_string(s.size()) + " bytes)";
  return out;
}

std::string CutAtControlChar(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The cast matters: where char is signed, Cyrillic bytes are negative and would pass for
    // control characters.
    if (static_cast<unsigned char>(s[i]) < 32) {
      // The first control character alone decides. The text is cut if something stands before it
      // and more than 4 bytes follow; a closing line break therefore leaves the text whole.
      if (i >= 1 && s.size() - i - 1 > 4)
        return std::string(s.substr(0, i)) + " ...(" + std::to_string(i) + " of " + std::to_string(s.size()) +
               " bytes)";
      return std::string(s);
    }
  }
  return std::string(s);
}

std::string GetThisModuleName() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  // readlink adds no terminating zero, so the length has to come from its result.
  return std::string(buf, static_cast<std::size_t>(n));
}

#ifndef KORU_JSONGATE_VERSION
#define KORU_JSONGATE_VERSION "1.0.0.0"
#endif

std::string GetModuleVersion(int parts) {
  if (parts < 1 || parts > 4) parts = 4;
  std::string v = KORU_JSONGATE_VERSION, out;
  int seen = 0;
  for (char c : v) {
    if (c == '.' && ++seen >= parts) break;
    out += c;
  }
  return out;
}

namespace {
std::mutex gNameMutex;
// Guarded by gNameMutex. While empty, GetModuleSetFileName uses the executable's name.
std::string gSettingsName;
}  // namespace

void SetModuleNameForSettings(const std::string& name) {
  std::lock_guard<std::mutex> lock(gNameMutex);
  gSettingsName = name;
}

std::string GetModuleSetFileName() {
  std::string name;
  {
    std::lock_guard<std::mutex> lock(gNameMutex);
    name = gSettingsName;
  }
  if (name.empty()) {
    std::string full = Utf8ToCp1251(GetThisModuleName());
    auto slash = full.find_last_of("/\\");
    name = slash == std::string::npos ? full : full.substr(slash + 1);
  }
  auto dot = name.find_last_of('.');
  // Drops the last extension, from a name that was set as well: "gate.exe" gives "gate.set". A dot
  // in first place is kept, or the name would become empty.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return "C:\\KORU\\INI\\" + name + ".set";
}

namespace {

// The memory counters of /proc/self/status in bytes, read in one pass: a
// log line of the detailed log states several of them on every request.
struct TStatusCounters {
  std::uint64_t Hwm = 0, Rss = 0, Data = 0, Peak = 0;
};

// If the file cannot be opened, all counters stay 0.
TStatusCounters ReadStatusCounters() {
  TStatusCounters c;
  std::ifstream in("/proc/self/status");
  std::string line;
  int found = 0;
  auto take = [&](const char* field, std::size_t len, std::uint64_t& into) {
    // The colon check makes the field name match in full, not just as a prefix. The kernel states
    // these values in kB, hence the 1024.
    if (line.compare(0, len, field) != 0 || line.size() <= len || line[len] != ':') return false;
    into = std::strtoull(line.c_str() + len + 1, nullptr, 10) * 1024;
    ++found;
    return true;
  };
  while (found < 4 && std::getline(in, line)) {
    if (line.size() < 3 || line[0] != 'V' || line[1] != 'm') continue;
    // The chain stops at the first field that takes the line; the loop above ends once all four
    // are found.
    take("VmHWM", 5, c.Hwm) || take("VmRSS", 5, c.Rss) || take("VmData", 6, c.Data) || take("VmPeak", 6, c.Peak);
  }
  return c;
}

std::uint32_t CounterOf(const TStatusCounters& c, int kind) {
  std::uint64_t v = 0;
  switch (kind) {
    case 0: v = c.Hwm; break;
    case 1: v = c.Rss; break;
    case 6: v = c.Data; break;
    case 7: v = c.Peak; break;
    default: v = 0; break;  // 2 to 5: no pool quotas on this system
  }
  // Held at the 32-bit maximum instead of wrapping: 5 GiB reads as 4294967295, not as 1 GiB.
  return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

}  // namespace

std::uint32_t GetProcessMemoryCounter(int kind) {
  if (kind < 0 || kind > 7) return 0;
  return CounterOf(ReadStatusCounters(), kind);
}

std::string GetMemoryUsageText(int flags) {
  struct Item {
    int bit;
    const char* label;
    int kind;
  };
  static const Item kItems[] = {
      {1, " WorkSet: ", 1},          {0, " PeakWorking: ", 0},          {6, " Pagefile: ", 6},
      {7, " PeakPagefile: ", 7},     {2, " QuotaPagedPull: ", 2},       {3, " QuotaPeakPagedPull: ", 3},
      {5, " QuotaNonPagedPool: ", 5}, {4, " QuotaPeakNonPagedPool: ", 4},
  };
  std::string out = "Memory usage: ";
  const TStatusCounters c = ReadStatusCounters();
  // A running process has resident memory, so 0 means the counters could not be read, and the bare
  // label is returned.
  if (c.Rss == 0) return out;
  // The table, not the bit numbers, sets the order: flags 3 prints WorkSet before PeakWorking. All
  // values come from the one reading above.
  for (const auto& it : kItems)
    if (flags & (1 << it.bit)) out += it.label + FormatThousands(CounterOf(c, it.kind));
  return out;
}

namespace {

struct Lang {
  int id;
  const char* name;
  const char* iso;
};
// Primary language identifiers and their names, with the ISO 639-1 code of
// the locale variables that selects each.
const Lang kLangs[] = {
    {0, "NEUTRAL", ""},       {1, "ARABIC", "ar"},     {2, "BULGARIAN", "bg"},  {3, "CATALAN", "ca"},
    {4, "CHINESE", "zh"},     {5, "CZECH", "cs"},      {6, "DANISH", "da"},     {7, "GERMAN", "de"},
    {8, "GREEK", "el"},       {9, "ENGLISH", "en"},    {10, "SPANISH", "es"},   {11, "FINNISH", "fi"},
    {12, "FRENCH", "fr"},     {13, "HEBREW", "he"},    {14, "HUNGARIAN", "hu"}, {15, "ICELANDIC", "is"},
    {16, "ITALIAN", "it"},    {17, "JAPANESE", "ja"},  {18, "KOREAN", "ko"},    {19, "DUTCH", "nl"},
    {20, "NORWEGIAN", "nb"},  {21, "POLISH", "pl"},    {22, "PORTUGUESE", "pt"}, {24, "ROMANIAN", "ro"},
    {25, "RUSSIAN", "ru"},    {26, "CROATIAN", "hr"},  {27, "SLOVAK", "sk"},    {28, "ALBANIAN", "sq"},
    {29, "SWEDISH", "sv"},    {30, "THAI", "th"},      {31, "TURKISH", "tr"},   {32, "URDU", "ur"},
    {33, "INDONESIAN", "id"}, {34, "UKRAINIAN", "uk"}, {35, "BELARUSIAN", "be"}, {36, "SLOVENIAN", "sl"},
    {37, "ESTONIAN", "et"},   {38, "LATVIAN", "lv"},   {39, "LITHUANIAN", "lt"}, {41, "FARSI", "fa"},
    {42, "VIETNAMESE", "vi"}, {43, "ARMENIAN", "hy"},  {44, "AZERI", "az"},     {45, "BASQUE", "eu"},
    {47, "MACEDONIAN", "mk"}, {54, "AFRIKAANS", "af"}, {55, "GEORGIAN", "ka"},  {56, "FAEROESE", "fo"},
    {57, "HINDI", "hi"},      {62, "MALAY", "ms"},     {63, "KAZAK", "kk"},     {64, "KYRGYZ", "ky"},
    {65, "SWAHILI", "sw"},    {67, "UZBEK", "uz"},     {68, "TATAR", "tt"},     {69, "BENGALI", "bn"},
    {70, "PUNJABI", "pa"},    {71, "GUJARATI", "gu"},  {72, "ORIYA", "or"},     {73, "TAMIL", "ta"},
    {74, "TELUGU", "te"},     {75, "KANNADA", "kn"},   {76, "MALAYALAM", "ml"}, {77, "ASSAMESE", "as"},
    {78, "MARATHI", "mr"},    {79, "SANSKRIT", "sa"},  {80, "MONGOLIAN", "mn"}, {86, "GALICIAN", "gl"},
    {87, "KONKANI", "kok"},   {88, "MANIPURI", "mni"}, {89, "SINDHI", "sd"},    {90, "SYRIAC", "syr"},
    {96, "KASHMIRI", "ks"},   {97, "NEPALI", "ne"},    {101, "DIVEHI", "dv"},
};

}  // namespace

std::string LanguageNameOfId(int id) {
  for (const auto& l : kLangs)
    if (l.id == id) return l.name;
  return "ERROR!";
}

std::string GetSystemLanguageName() {
  const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::string code;
  for (const char* v : vars) {
    const char* s = std::getenv(v);
    // A variable set to an empty string counts as unset, and the next one is tried.
    if (s && *s) {
      code = s;
      break;
    }
  }
  if (code.empty() || code == "C" || code == "POSIX") return "NEUTRAL";
  // "ru_RU.UTF-8" is cut to "ru", which selects RUSSIAN.
  auto cut = code.find_first_of("_.@");
  if (cut != std::string::npos) code.erase(cut);
  // The test of iso keeps an empty code from matching the NEUTRAL row.
  for (const auto& l : kLangs)
    if (*l.iso && code == l.iso) return l.name;
  return "ERROR!";
}

double GetTimeZoneHours() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (!::localtime_r(&now, &tm)) return 255;
  // Takes the summer hour off, so the result is the standard offset all year: 10800 seconds with
  // summer time in force give 2.0. The 255 above marks a failure, as no real offset is that large.
  long off = tm.tm_gmtoff - (tm.tm_isdst > 0 ? 3600 : 0);
  return static_cast<double>(off) / 3600.0;
}

const std::string& SystemInfoText() {
  // Built on the first call and kept, so a later change of the locale variables does not show.
  static const std::string text = [] {
    int major = 0, minor = 0, build = 0;
    utsname u{};
    // Parsing stops at the first part that does not fit: "6.1.0-13" gives 6, 1, 0. Numbers not
    // reached stay 0.
    if (::uname(&u) == 0) std::sscanf(u.release, "%d.%d.%d", &major, &minor, &build);
    unsigned cpus = std::thread::hardware_concurrency();
    char buf[256];
    std::snprintf(buf, sizeof buf, "Windows version: %d.%d.%d (PlatformId: %d) Lng: %s NumberOfProcessors: %u", major,
                  minor, build, 2, GetSystemLanguageName().c_str(), cpus);
    return std::string(buf);
  }();
  return text;
}

// The steady clock is used so that setting the system time does not disturb a running measurement.
void TElapsedTimer::Start() {
  startNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
                 .count();
}

double TElapsedTimer::ElapsedSeconds() const {
  std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  return static_cast<double>(now - startNs_) / 1e9;
}

std::string TElapsedTimer::ElapsedText(bool restart) {
  std::string t = ElapsedTextOfSeconds(ElapsedSeconds());
  // Restarted after the reading is taken, so each text covers the time since the one before.
  if (restart) Start();
  return t;
}

std::string ElapsedTextOfSeconds(double s) {
  if (s < 0.001) return FormatThousands(s * 1e6) + " " + "µs"_cp;
  if (s > 9.0) {
    // Rounded to whole milliseconds before splitting, so the second part stays below 1000: 9.9996
    // s gives "10 s 0 ms", and 12.3456 s gives "12 s 346 ms".
    long long ms = static_cast<long long>(std::llround(s * 1000.0));
    return std::to_string(ms / 1000) + " s " + std::to_string(ms % 1000) + " ms";
  }
  return FormatThousands(s * 1000.0) + " ms";
}

}  // namespace koru
