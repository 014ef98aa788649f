// The period family's registration: each builder once, under its row's name;
// and what its builders share.
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "ReportsSRC/Sheetmill/reports/period/PeriodReports.h"
#include "ReportsSRC/Sheetmill/reports/period/tide/PeriodTide.h"
#include "Library/Tools.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

std::string period::HtmlLines(const std::string& text) {
  return FastStringReplace(HtmlEscape(Trim(text)), "\r\n", "<br>", rfReplaceAll);
}

void RegisterPeriodReports() {
  RegisterReportBuilder(bn::CreateGSMRepriceReport, Bind(&CreateGSMRepriceReport));
  RegisterReportBuilder(bn::CreateMoneyMoveReport, Bind(&CreateMoneyMoveReport));
  RegisterReportBuilder(bn::CreateScanDocReport, Bind(&CreateScanDocReport));
  RegisterReportBuilder(bn::DoCreatePeriodTideReport, Bind(&CreatePeriodTideReport));
  RegisterReportBuilder(bn::CreateProductionDocReport, Bind(&CreateProductionDocReport));
  RegisterReportBuilder(bn::CreateBanknoteReport, Bind(&CreateBanknoteReport));
}

}  // namespace koru
