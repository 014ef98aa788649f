// The waybill family's registration: each builder once, under its row's name.
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "ReportsSRC/Sheetmill/reports/waybill/WaybillReports.h"

namespace koru {

void RegisterWaybillReports() {
  RegisterReportBuilder(bn::CreateTTNGoodsSection, Bind(&CreateTTNGoodsSection));
  RegisterReportBuilder(bn::CreateTTNTransportSection, Bind(&CreateTTNTransportSection));
  RegisterReportBuilder(bn::CreateShipmentReceipt, Bind(&CreateShipmentReceipt));
  RegisterReportBuilder(bn::CreateInvoiceReport, Bind(&CreateInvoiceReport));
  RegisterReportBuilder(bn::CreateTorg12Report, Bind(&CreateTorg12Report));
}

}  // namespace koru
