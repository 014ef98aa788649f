// The sales family's registration: each builder once, under its row's name.
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "ReportsSRC/Sheetmill/reports/sales/SalesReports.h"

namespace koru {

void RegisterSalesReports() {
  RegisterReportBuilder(bn::CreateVedPeriodReport, Bind(&CreateVedPeriodReport));
  RegisterReportBuilder(bn::CreateVedTTNReport, Bind(&CreateVedTTNReport));
  RegisterReportBuilder(bn::CreateBackCardReport, Bind(&CreateBackCardReport));
  RegisterReportBuilder(bn::CreateCurrentShiftBackCardReport, Bind(&CreateCurrentShiftBackCardReport));
  RegisterReportBuilder(bn::CreateVedAgentReport, Bind(&CreateVedAgentReport));
  RegisterReportBuilder(bn::CreateCurrentShiftVedAgentReport, Bind(&CreateCurrentShiftVedAgentReport));
  RegisterReportBuilder(bn::CreateVedMobilReport, Bind(&CreateVedMobilReport));
  RegisterReportBuilder(bn::CreateBNEReport, Bind(&CreateBNEReport));
  RegisterReportBuilder(bn::CreateCurrentShiftBNEReport, Bind(&CreateCurrentShiftBNEReport));
}

}  // namespace koru
