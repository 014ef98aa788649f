// The list of report families the library registers.
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"

namespace koru {

void RegisterReportFamilies() {
  RegisterGeneralReports();
  RegisterShiftReports();
  RegisterDispenserReports();
  RegisterPeriodReports();
  RegisterSalesReports();
  RegisterMovementReports();
  RegisterWaybillReports();
  RegisterCardsReports();
}

}  // namespace koru
