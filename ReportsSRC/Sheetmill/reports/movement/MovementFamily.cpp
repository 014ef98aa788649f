// The movement family's registration of the builders the records name with Also, Rows
// or List (a record's Run builder is registered from the records), each once,
// under its row's name.
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "ReportsSRC/Sheetmill/reports/movement/MovementReports.h"

namespace koru {

void RegisterMovementReports() {
  RegisterReportBuilder(bn::CreatePrxReport, Bind(&CreatePrxReport));
  RegisterReportBuilder(bn::CreateVozvratActReport, Bind(&CreateVozvratActReport));
  RegisterReportBuilder(bn::CreateVozvratReport, Bind(&CreateVozvratReport));
}

}  // namespace koru
