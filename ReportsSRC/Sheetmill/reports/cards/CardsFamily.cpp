// The cards family's registration of the builders the records name with Also, Rows
// or List (a record's Run builder is registered from the records), each once,
// under its row's name.
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "ReportsSRC/Sheetmill/reports/cards/CardsReports.h"

namespace koru {

void RegisterCardsReports() {
  RegisterReportBuilder(bn::CreateCardReport, Bind(&CreateCardReport));
  RegisterReportBuilder(bn::CreateBonusReport, Bind(&CreateBonusReport));
  RegisterReportBuilder(bn::CreateCouponReport, Bind(&CreateCouponReport));
}

}  // namespace koru
