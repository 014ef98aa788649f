// The shift family's registration of the builders the records name with Also, Rows
// or List (a record's Run builder is registered from the records), each once,
// under its row's name.
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "ReportsSRC/Sheetmill/reports/shift/CloseSmenaRep.h"

namespace koru {

void RegisterShiftReports() { RegisterReportBuilder(bn::CreateShiftReport, Bind(&CreateShiftReport)); }

}  // namespace koru
