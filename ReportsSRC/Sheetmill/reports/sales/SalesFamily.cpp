// The sales family's registration of the builders the records name with Also, Rows
// or List (a record's Run builder is registered from the records), each once,
// under its row's name.
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "ReportsSRC/Sheetmill/reports/sales/SalesReports.h"

namespace koru {

void RegisterSalesReports() {
  RegisterReportBuilder(bn::CreateVedPeriodReport, Bind(&CreateVedPeriodReport));
  RegisterReportBuilder(bn::CreateVedTTNReport, Bind(&CreateVedTTNReport));
  RegisterReportBuilder(bn::CreateBackCardReport, Bind(&CreateBackCardReport));
  RegisterReportBuilder(bn::CreateVedAgentReport, Bind(&CreateVedAgentReport));
  RegisterReportBuilder(bn::CreateCurrentShiftVedAgentReport, Bind(&CreateCurrentShiftVedAgentReport));
  RegisterReportBuilder(bn::CreateVedMobilReport, Bind(&CreateVedMobilReport));
  RegisterReportBuilder(bn::CreateBNEReport, Bind(&CreateBNEReport));
  RegisterReportBuilder(bn::CreateCurrentShiftBNEReport, Bind(&CreateCurrentShiftBNEReport));
}

}  // namespace koru
