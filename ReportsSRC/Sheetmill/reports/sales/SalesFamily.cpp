// The sales family's registration: each builder once, under its row's name.
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "ReportsSRC/Sheetmill/reports/sales/SalesReports.h"

namespace koru {

void RegisterSalesReports() {}

}  // namespace koru
