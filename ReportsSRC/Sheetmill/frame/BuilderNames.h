// The names of the report builders, each written once: the dispatch table,
// the families' registrations and the list of reports not yet built all use
// these constants, so a misspelt name fails to compile instead of answering
// "report not made" at run time.
#pragma once

#include <string_view>
#include <vector>

#include "ReportsSRC/Common/ReportRecords.h"

// X(Name) for every builder the dispatch table names besides those the
// records own (ReportsSRC/Common/ReportRecords.h: a record's Run builder is
// its own; the names below are those the records name with Also, Rows or
// List).
#define KORU_REPORT_BUILDER_NAMES(X) \
  X(CreateBNEReport) \
  X(CreateBackCardReport) \
  X(CreateBonusReport) \
  X(CreateCardReport) \
  X(CreateCouponReport) \
  X(CreateCurrentShiftBNEReport) \
  X(CreateCurrentShiftVedAgentReport) \
  X(CreatePrxReport) \
  X(CreateShiftReport) \
  X(CreateVedAgentReport) \
  X(CreateVedMobilReport) \
  X(CreateVedPeriodReport) \
  X(CreateVozvratActReport) \
  X(CreateVozvratReport)

// X(Name) for every builder that no dispatch row names: reports embedded in
// other reports only (the shift report's waybill statement), reached by name
// through CallReportBuilder.
#define KORU_EMBEDDED_REPORT_NAMES(X) \
  X(CreateVedTTNReport)

namespace koru::bn {

#define KORU_BUILDER_NAME_CONSTANT(name) inline constexpr std::string_view name = #name;
KORU_REPORT_BUILDER_NAMES(KORU_BUILDER_NAME_CONSTANT)
#define KORU_BUILDER_NAME_RECORD_Run(name, ...) KORU_BUILDER_NAME_CONSTANT(name)
#define KORU_BUILDER_NAME_RECORD_Also(name, ...)
#define KORU_BUILDER_NAME_RECORD_Fixed(text)
#define KORU_BUILDER_NAME_RECORD_Rows(...)
#define KORU_BUILDER_NAME_RECORD_List(expression)
#define KORU_BUILDER_NAME_RECORD_NoRow
#define KORU_BUILDER_NAME_RECORD_BeforeFrame(handler, answer) KORU_BUILDER_NAME_RECORD_##answer
#define KORU_BUILDER_NAME_RECORD(sub, Name, answer, title, ...) KORU_BUILDER_NAME_RECORD_##answer
KORU_NUMBERED_REPORTS(KORU_BUILDER_NAME_RECORD)
KORU_SUB_REPORTS(KORU_BUILDER_NAME_RECORD)
KORU_EMBEDDED_REPORT_NAMES(KORU_BUILDER_NAME_CONSTANT)
#undef KORU_BUILDER_NAME_RECORD
#undef KORU_BUILDER_NAME_RECORD_Run
#undef KORU_BUILDER_NAME_RECORD_Also
#undef KORU_BUILDER_NAME_RECORD_Fixed
#undef KORU_BUILDER_NAME_RECORD_Rows
#undef KORU_BUILDER_NAME_RECORD_List
#undef KORU_BUILDER_NAME_RECORD_NoRow
#undef KORU_BUILDER_NAME_RECORD_BeforeFrame
#undef KORU_BUILDER_NAME_CONSTANT

}  // namespace koru::bn

namespace koru {

// Every name of KORU_REPORT_BUILDER_NAMES, in its order, then the names the
// records own, in theirs.
const std::vector<std::string_view>& AllReportBuilderNames();

// Every name of KORU_EMBEDDED_REPORT_NAMES: registered without a dispatch row.
const std::vector<std::string_view>& EmbeddedReportNames();
bool IsEmbeddedReportName(std::string_view name);

// The builders the dispatch table names that no family builds yet: their
// rows answer as unknown reports. A family that lands takes its names out.
const std::vector<std::string_view>& ReportsNotYetBuilt();

}  // namespace koru
