// System information routines of the JSON service: facts about the running
// process and the machine (file name, version, settings file name, memory
// use, language, time zone), text shortening for log lines, name=value list
// lookups over the request parameters, and opening a log file in an editor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace koru {

// One request parameter line: "Name=Value", or a bare "Name" without "="
// (HasValue false). Names and values are UTF-8 as they came over HTTP.
struct TParamLine {
  std::string Name;
  std::string Value;
  bool HasValue = true;
};
using TParamList = std::vector<TParamLine>;

// The value of the first Name=Value line whose name equals Name (letter case
// ignored); Default when the list is null or has no such line.
std::string GetListValue(const TParamList* list, std::string_view name, std::string_view def);
// The same read as a 32-bit integer; Default also when it is not one.
int GetListIntValue(const TParamList* list, std::string_view name, int def);
// True when a line, bare or with a value, carries the name (case ignored).
bool ListHasName(const TParamList& list, std::string_view name);

// Parses a whole text as a 32-bit decimal integer (optional sign, digits
// only); false for anything else, "", " 7 ", "$1F" and "1e3" included.
bool TryParseInt32(std::string_view text, int& out);

// FormatFloat("0,.#", Value): groups of three digits with the Russian
// locale's thousands separator (no-break space), at most one decimal.
std::string FormatThousands(double value);
// S when not longer than MaxLen; else its first MaxLen-3 characters and
// "...", with ShowSizes "(" kept " of " total " bytes)" after it; "«»" for an
// empty S.
std::string TruncateText(std::string_view s, int maxLen, bool showSizes);
// Cuts S at its first control character when that stands after position 1
// and more than 4 characters follow it: "abc ...(3 of 15 bytes)".
std::string CutAtControlChar(std::string_view s);

// Full file name of the running program.
std::string GetThisModuleName();
// The program's version as dotted numbers, cut to Parts numbers (1..4; other
// values mean 4).
std::string GetModuleVersion(int parts);
// "C:\KORU\INI\" + the program's file name with the extension ".set".
std::string GetModuleSetFileName();
// Overrides the program name used by GetModuleSetFileName (tests, tools that
// act for the service); empty restores the running program's name.
void SetModuleNameForSettings(const std::string& name);

// Memory counters of this process in bytes, Kind 0..7: 0 peak working set,
// 1 working set, 2 paged pool quota, 3 peak paged pool quota, 4 peak
// non-paged pool quota, 5 non-paged pool quota, 6 page-file usage, 7 peak
// page-file usage. 0 for another Kind or when they cannot be read.
std::uint32_t GetProcessMemoryCounter(int kind);
// "Memory usage: " followed by the counters the flag bits select.
std::string GetMemoryUsageText(int flags);
// Upper-case English name of the system's user-interface language ("RUSSIAN"),
// "ERROR!" when it is not in the table.
std::string GetSystemLanguageName();
// Names a primary language identifier as the system does (exposed for tests).
std::string LanguageNameOfId(int primaryId);
// Local standard offset from UTC in hours, without daylight saving; 255 when
// the time zone cannot be read.
double GetTimeZoneHours();
// The machine line written at start-up:
// "Windows version: %d.%d.%d (PlatformId: %d) Lng: %s NumberOfProcessors: %d".
const std::string& SystemInfoText();

// A stopwatch and the text of its elapsed time: microseconds below 0.001 s
// (" µs"), milliseconds up to 9 s (" ms"), seconds and milliseconds above.
class TElapsedTimer {
 public:
  TElapsedTimer() { Start(); }
  void Start();
  double ElapsedSeconds() const;
  std::string ElapsedText(bool restart);

 private:
  std::int64_t startNs_ = 0;
};
std::string ElapsedTextOfSeconds(double seconds);

}  // namespace koru
