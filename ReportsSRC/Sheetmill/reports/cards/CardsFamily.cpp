// The cards family's registration: each builder once, under its row's name.
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "ReportsSRC/Sheetmill/reports/cards/CardsReports.h"

namespace koru {

void RegisterCardsReports() {
  RegisterReportBuilder(bn::CreateCardReport, Bind(&CreateCardReport));
  RegisterReportBuilder(bn::CreateSubVidOplReport, Bind(&CreateSubVidOplReport));
  RegisterReportBuilder(bn::CreateLimitDetailReport, Bind(&CreateLimitDetailReport));
  RegisterReportBuilder(bn::CreateLimitBalanceReport, Bind(&CreateLimitBalanceReport));
  RegisterReportBuilder(bn::CreateKeeperMoveReport, Bind(&CreateKeeperMoveReport));
  RegisterReportBuilder(bn::CreateDscCardReport, Bind(&CreateDscCardReport));
  RegisterReportBuilder(bn::CreateBankBonusReport, Bind(&CreateBankBonusReport));
  RegisterReportBuilder(bn::CreateBonusReport, Bind(&CreateBonusReport));
  RegisterReportBuilder(bn::CreateCouponReport, Bind(&CreateCouponReport));
  RegisterReportBuilder(bn::CreateCouponUnusedReport, Bind(&CreateCouponUnusedReport));
  RegisterReportBuilder(bn::CreateCouponIssuedReport, Bind(&CreateCouponIssuedReport));
  RegisterReportBuilder(bn::CreateCouponMoveReport, Bind(&CreateCouponMoveReport));
}

}  // namespace koru
