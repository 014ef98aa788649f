// What the period family's builders share.
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/reports/period/PeriodReports.h"
#include "ReportsSRC/Sheetmill/reports/period/tide/PeriodTide.h"
#include "Library/Tools.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

// Trims and escapes the text before turning CRLF pairs into "<br>", because the reverse order
// would escape the inserted tags too.
std::string period::HtmlLines(const std::string& text) {
  return FastStringReplace(HtmlEscape(Trim(text)), "\r\n", "<br>", rfReplaceAll);
}

}  // namespace koru
