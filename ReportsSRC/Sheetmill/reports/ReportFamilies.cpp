// The list of report families the library registers.
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"

namespace koru {

void RegisterReportFamilies() {
  RegisterFrameReports();
  RegisterShiftReports();
  RegisterDispenserReports();
  RegisterPeriodReports();
  RegisterSalesReports();
  RegisterMovementReports();
  RegisterWaybillReports();
  RegisterCardsReports();
}

}  // namespace koru
