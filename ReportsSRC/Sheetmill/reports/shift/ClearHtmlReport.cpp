// The merge of the shift report's HTML sections into one document. Tags are
// found with ASCII-only case folding, so positions never move under a
// Windows-1251 letter; each of the two cuts is one pass over the text.
#include <string_view>

#include "Library/HiResTimer.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/reports/shift/ShiftSections.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

KORU_EXCEPTION(EHtmlMergeError, Exception);

constexpr std::size_t npos = std::string::npos;

std::string AsciiUpper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

// Position of the last occurrence of what that ends before end (exclusive).
std::size_t RFindBefore(const std::string& u, std::string_view what, std::size_t end) {
  if (end < what.size()) return npos;
  return u.rfind(what, end - what.size());
}

// The first document's head and opening body tag stay; the head and opening
// body tag of every later document go.
std::string CutOpenings(const std::string& s) {
  const std::string u = AsciiUpper(s);
  std::size_t body = u.find("<BODY");
  if (body == npos) throw EHtmlMergeError("Не найден основной тэг <body>."_cp);
  std::size_t p = u.find('>', body);
  if (p == npos) return s;
  std::string out;
  out.reserve(s.size());
  std::size_t kept = 0, from = p + 1;
  for (;;) {
    std::size_t h = u.find("<HTML", from);
    if (h == npos) break;
    std::size_t b = u.find("<BODY", h);
    if (b == npos) throw EHtmlMergeError(Format("Не найден тэг <body> после <html> в позиции: %d"_cp, {h + 1}));
    std::size_t e = u.find('>', b);
    if (e == npos) throw EHtmlMergeError(Format("Не найдено окончание тэга <body> в позиции: %d"_cp, {b + 1}));
    out.append(s, kept, h - kept);
    kept = from = e + 1;
  }
  out.append(s, kept, npos);
  return out;
}

// The last document's closing tags stay; every earlier "</BODY> ... </HTML>"
// goes.
std::string CutClosings(const std::string& s) {
  const std::string u = AsciiUpper(s);
  std::size_t e = u.rfind("</BODY>");
  if (e == npos) return s;
  std::vector<std::pair<std::size_t, std::size_t>> cuts;  // [from, to), right to left
  for (;;) {
    std::size_t h = RFindBefore(u, "</HTML>", e);
    if (h == npos) break;
    std::size_t b = RFindBefore(u, "</BODY>", h + 1);
    if (b == npos) throw EHtmlMergeError(Format("Не найден тэг </body> перед </html> в позиции: %d"_cp, {h + 1}));
    cuts.emplace_back(b, h + 7);
    e = b;
  }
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
  Result = Html;
  if (Html.empty()) return;
  try {
    Result = CutClosings(CutOpenings(Html));
    ReportsLog(0, Format("Сменный отчет очищен. %s"_cp, {HiResTimerElapsedText(timer, false)}));
  } catch (const std::exception& e) {
    ReportsLog(2, Format("TCloseSmenaRep.ClearHtmlReport: Ошибка! Не удалось очистить сменный отчет: %s"_cp, {e.what()}));
    Result = Html;
  }
}

}  // namespace koru
