// The dispenser family's registration: each builder once, under its row's name.
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "ReportsSRC/Sheetmill/reports/dispenser/DispenserReports.h"

namespace koru {

void RegisterDispenserReports() {
  RegisterReportBuilder(bn::CreateResetTrkReport, Bind(&CreateResetTrkReport));
  RegisterReportBuilder(bn::CreateMernikReport, Bind(&CreateMernikReport));
  RegisterReportBuilder(bn::CreateTrkHistoryReport, Bind(&CreateTrkHistoryReport));
  RegisterReportBuilder(bn::CreateNoChangeReport, Bind(&CreateNoChangeReport));
  RegisterReportBuilder(bn::CreateLoginHistoryReport, Bind(&CreateLoginHistoryReport));
}

}  // namespace koru
