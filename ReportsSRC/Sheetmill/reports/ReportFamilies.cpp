// The list of report families the library registers, and the registration
// of the builders the report records own.
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"

#include "ReportsSRC/Sheetmill/frame/RecordBuilders.h"

namespace koru {

// Expands the record lists once more with macros that keep only the builder from each record, so a
// record added there needs no line here.
void RegisterRecordBuilders() {
// One token gives both the registered name and the function's address, so the two cannot drift
// apart; further arguments are dropped.
#define KORU_REGISTER_RECORD_BUILDER_Run(builder, ...) RegisterReportBuilder(bn::builder, Bind(&builder));
// These kinds expand to nothing, but each needs its definition: a kind without one leaves an
// undeclared identifier.
#define KORU_REGISTER_RECORD_BUILDER_Also(...)
#define KORU_REGISTER_RECORD_BUILDER_Fixed(text)
#define KORU_REGISTER_RECORD_BUILDER_Rows(...)
#define KORU_REGISTER_RECORD_BUILDER_List(expression)
#define KORU_REGISTER_RECORD_BUILDER_NoRow
// Unwraps the inner answer, so BeforeFrame(h, Run(B)) still registers B.
#define KORU_REGISTER_RECORD_BUILDER_BeforeFrame(handler, answer) KORU_REGISTER_RECORD_BUILDER_##answer
#define KORU_REGISTER_RECORD_BUILDER(number, Name, answer, ...) KORU_REGISTER_RECORD_BUILDER_##answer
  KORU_NUMBERED_REPORTS(KORU_REGISTER_RECORD_BUILDER)
  KORU_SUB_REPORTS(KORU_REGISTER_RECORD_BUILDER)
#undef KORU_REGISTER_RECORD_BUILDER
#undef KORU_REGISTER_RECORD_BUILDER_NoRow
#undef KORU_REGISTER_RECORD_BUILDER_BeforeFrame
#undef KORU_REGISTER_RECORD_BUILDER_List
#undef KORU_REGISTER_RECORD_BUILDER_Rows
#undef KORU_REGISTER_RECORD_BUILDER_Fixed
#undef KORU_REGISTER_RECORD_BUILDER_Also
#undef KORU_REGISTER_RECORD_BUILDER_Run
}

void RegisterReportFamilies() {
  RegisterRecordBuilders();
  // Each family is called by name, so a new one needs its own line here.
  RegisterShiftReports();
  RegisterSalesReports();
  RegisterMovementReports();
  RegisterCardsReports();
}

}  // namespace koru
