// The report families' registration, RegisterReportFamilies, the one list
// the library runs at its start. A family lives in reports/<family>/ (its
// own build target, see CMakeLists.txt here). A builder a record owns is
// registered from the records; a family registers the others through the
// typed binding.
#pragma once

#include "ReportsSRC/Sheetmill/frame/ReportBinding.h"

namespace koru {

// The records' builders, then every family's registration, in the list's
// order.
void RegisterReportFamilies();

// The builders the report records own (Run(Builder, ...)): each registered
// under its record's name (their declarations: frame/RecordBuilders.h).
void RegisterRecordBuilders();
// The builders a family registers itself: those the records name with Also,
// Rows or List, and the embedded ones.
void RegisterShiftReports();  // reports/shift
void RegisterSalesReports();  // reports/sales
void RegisterMovementReports();  // reports/movement
void RegisterCardsReports();  // reports/cards

}  // namespace koru
