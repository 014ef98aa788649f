// The general family's registration: each builder once, under its row's name.
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "ReportsSRC/Sheetmill/reports/general/GeneralReports.h"

namespace koru {

void RegisterGeneralReports() {
  RegisterReportBuilder(bn::CreateTovarCheckReport, Bind(&CreateTovarCheckReport));
  RegisterReportBuilder(bn::GetTovarCheckTemplate, Bind(&GetTovarCheckTemplate));
  RegisterReportBuilder(bn::GetProviderDataPacket, Bind(&GetProviderDataPacket));
  RegisterReportBuilder(bn::BuildDocumentsTable, Bind(&BuildDocumentsTable));
}

}  // namespace koru
