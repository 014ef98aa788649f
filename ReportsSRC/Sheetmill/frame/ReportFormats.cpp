// The new-call request wrapper and the two-part answer.
#include "ReportsSRC/Sheetmill/frame/ReportFormats.h"

#include <atomic>
#include <mutex>

namespace koru {

namespace {
// One lock keeps the flag and the mode consistent with each other.
std::mutex g_altLock;
// Tells a mode explicitly switched off from one never chosen, since g_altMode is false in both
// cases.
bool g_altSet = false;
bool g_altMode = false;
}  // namespace

void SetStickyAltDataModeFromCode(std::int32_t code) {
  std::lock_guard<std::mutex> l(g_altLock);
  g_altSet = true;
  g_altMode = code == 0;
}

bool AltDataModeSet() {
  std::lock_guard<std::mutex> l(g_altLock);
  return g_altSet;
}

bool StickyAltDataMode() {
  std::lock_guard<std::mutex> l(g_altLock);
  return g_altMode;
}

void ResetAltDataModeForTests() {
  std::lock_guard<std::mutex> l(g_altLock);
  g_altSet = false;
  g_altMode = false;
}

bool IsNewCallRequest(const Variant& params) {
  if (!params.IsArray() || VarArrayDimCount(params) < 1) return false;
  // Indexes 1 and 2 must both lie in the first dimension: bounds 0..2 or 1..2 pass, 0..1 fails
  // although element 1 exists.
  if (VarArrayHighBound(params, 1) < 2 || VarArrayLowBound(params, 1) > 1) return false;
  Variant e = params.Get({1});
  if (!VarIsStr(e)) return false;
  return e.AsString() == kNewCallMarker;
}

void JoinReportAnswer(const std::string& text, const std::string& html, std::string& answer) {
  // The delimiter is written even when html is empty.
  answer = text + kRepDelimiter + html;
}

void SplitReportAnswer(const std::string& answer, std::string& text, std::string& html) {
  // The first delimiter is the cut; a later one stays in the HTML part.
  std::size_t p = answer.find(kRepDelimiter);
  if (p == std::string::npos) {
    text = answer;
    html.clear();
    return;
  }
  text = answer.substr(0, p);
  // The constant is a pointer, so its characters are counted: "A#RepDelimiter#B" has p = 1, and
  // html starts at 1 + 14 = 15.
  html = answer.substr(p + std::char_traits<char>::length(kRepDelimiter));
}

}  // namespace koru
