// The merge of the shift report's HTML sections into one document. Tags are
// found with ASCII-only case folding on the text itself, so positions never
// move under a Windows-1251 letter; each of the two cuts is one pass over the
// text and one copy of it.
#include <cstring>
#include <string_view>
#include <vector>

#include "Library/HiResTimer.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/reports/shift/ShiftSections.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

KORU_EXCEPTION(EHtmlMergeError, Exception);

constexpr std::size_t npos = std::string::npos;

char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether s holds tag (upper-case, starting with '<') at p, letters folded.
bool TagAt(std::string_view s, std::size_t p, std::string_view tag) {
  if (p + tag.size() > s.size()) return false;
  for (std::size_t i = 1; i < tag.size(); ++i)
    if (Fold(s[p + i]) != tag[i]) return false;
  return true;
}

// The first tag at or after from.
std::size_t FindTag(std::string_view s, std::string_view tag, std::size_t from) {
  while (from < s.size()) {
    const void* hit = std::memchr(s.data() + from, '<', s.size() - from);
    if (!hit) return npos;
    const std::size_t p = static_cast<const char*>(hit) - s.data();
    if (TagAt(s, p, tag)) return p;
    from = p + 1;
  }
  return npos;
}

// The last tag that ends before end (exclusive).
std::size_t RFindTagBefore(std::string_view s, std::string_view tag, std::size_t end) {
  if (end < tag.size()) return npos;
  std::size_t limit = end - tag.size() + 1;  // candidates start below limit
  while (limit > 0) {
    const void* hit = memrchr(s.data(), '<', limit);
    if (!hit) return npos;
    const std::size_t p = static_cast<const char*>(hit) - s.data();
    if (TagAt(s, p, tag)) return p;
    limit = p;
  }
  return npos;
}

// The first document's head and opening body tag stay; the head and opening
// body tag of every later document go.
std::string CutOpenings(std::string_view s) {
  std::size_t body = FindTag(s, "<BODY", 0);
  if (body == npos) throw EHtmlMergeError("Не найден основной тэг <body>."_cp);
  std::size_t p = s.find('>', body);
  if (p == npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t kept = 0, from = p + 1;
  for (;;) {
    std::size_t h = FindTag(s, "<HTML", from);
    if (h == npos) break;
    std::size_t b = FindTag(s, "<BODY", h);
    if (b == npos) throw EHtmlMergeError(Format("Не найден тэг <body> после <html> в позиции: %d"_cp, {h + 1}));
    std::size_t e = s.find('>', b);
    if (e == npos) throw EHtmlMergeError(Format("Не найдено окончание тэга <body> в позиции: %d"_cp, {b + 1}));
    out.append(s, kept, h - kept);
    kept = from = e + 1;
  }
  out.append(s, kept, npos);
  return out;
}

// The last document's closing tags stay; every earlier "</BODY> ... </HTML>"
// goes.
std::string CutClosings(std::string&& s) {
  std::size_t e = RFindTagBefore(s, "</BODY>", s.size());
  if (e == npos) return std::move(s);
  std::vector<std::pair<std::size_t, std::size_t>> cuts;  // [from, to), right to left
  for (;;) {
    std::size_t h = RFindTagBefore(s, "</HTML>", e);
    if (h == npos) break;
    std::size_t b = RFindTagBefore(s, "</BODY>", h + 1);
    if (b == npos) throw EHtmlMergeError(Format("Не найден тэг </body> перед </html> в позиции: %d"_cp, {h + 1}));
    cuts.emplace_back(b, h + 7);
    e = b;
  }
  if (cuts.empty()) return std::move(s);
  std::string out;
  out.reserve(s.size());
  std::size_t kept = 0;
  for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
    out.append(s, kept, it->first - kept);
    kept = it->second;
  }
  out.append(s, kept, npos);
  return out;
}

}  // namespace

void ClearHtmlReport(const std::string& Html, std::string& Result) {
  THiResTimer timer;
  HiResTimerStart(timer);
  if (Html.empty()) {
    Result.clear();
    return;
  }
  try {
    Result = CutClosings(CutOpenings(Html));
    ReportsLog(0, Format("Сменный отчет очищен. %s"_cp, {HiResTimerElapsedText(timer, false)}));
  } catch (const std::exception& e) {
    ReportsLog(2, Format("TCloseSmenaRep.ClearHtmlReport: Ошибка! Не удалось очистить сменный отчет: %s"_cp, {e.what()}));
    Result = Html;
  }
}

}  // namespace koru
