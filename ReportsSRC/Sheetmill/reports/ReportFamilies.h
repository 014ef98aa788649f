// The report families: one registration function each, all called from
// RegisterReportFamilies, the one list the library runs at its start.
// A family lives in reports/<family>/ (its own build target, see
// CMakeLists.txt here) and registers its builders through the typed binding.
#pragma once

#include "ReportsSRC/Sheetmill/frame/ReportBinding.h"

namespace koru {

// Every family's registration, in the list's order.
void RegisterReportFamilies();

void RegisterGeneralReports();  // reports/general
void RegisterShiftReports();  // reports/shift
void RegisterDispenserReports();  // reports/dispenser
void RegisterPeriodReports();  // reports/period
void RegisterSalesReports();  // reports/sales
void RegisterMovementReports();  // reports/movement
void RegisterWaybillReports();  // reports/waybill
void RegisterCardsReports();  // reports/cards

}  // namespace koru
