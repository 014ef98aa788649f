// The shift family's registration: each builder once, under its row's name.
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "ReportsSRC/Sheetmill/reports/shift/CloseSmenaRep.h"

namespace koru {

void RegisterShiftReports() { RegisterReportBuilder(bn::CreateShiftReport, Bind(&CreateShiftReport)); }

}  // namespace koru
