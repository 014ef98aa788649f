// The report menu's further dialog handlers: the shift report and the
// current shift report, the bank bonus, bonus and cash-flow reports, the
// fuel journals and their shift forms, the statements over a period and
// over shifts, the coupon, card and pay-subtype reports, the dispenser sales
// history and the two waybill module items. Their requests are in
// MenuRequests.h; the chooser loop is ShiftReportHandlers.h.
#pragma once

namespace koru {

// Joins the handlers with the report menu.
void RegisterMenuReportHandlers();
// "Текущий сменный отчет": the open shift's report when the host offers it
// (no dialog of its own).
void CurrentShiftReportClick();

}  // namespace koru
