// The declarations of the builders the report records own (a record's
// Run(Builder, Form, readers...), ReportsSRC/Common/ReportRecords.h):
//   std::string Builder(TReportCreator&, <one parameter a reader>);
// each reader's parameter type the one its argument arrives as (Int:
// std::int32_t, Date: TDateTime, Text: std::string, Bool: bool, anything
// else: Variant, as frame/Dispatcher.cpp makes them). ReportCreator.h
// includes this header, so a builder file sees its declaration; it defines
// the function (namespace koru) with exactly these parameters; the report
// families
// compile with -Werror=missing-declarations, so a definition whose
// parameters differ from its record's readers fails to compile ("no
// previous declaration for ... Builder(...)"), and a builder no file
// defines fails the library's link (the records' registration,
// reports/ReportFamilies.cpp, takes its address).
#pragma once

#include <cstdint>
#include <string>

#include "ReportsSRC/Common/ReportRecords.h"
#include "platform/com/Variant.h"
#include "platform/rtl/DateTime.h"

namespace koru {

class TReportCreator;

// The readers, as parameter types (only while the records are read here).
#define I(...) std::int32_t
#define Id(...) std::int32_t
#define CI(...) std::int32_t
#define HI(...) std::int32_t
#define D(...) TDateTime
#define Dd(...) TDateTime
#define HD(...) TDateTime
#define NOW(...) TDateTime
#define NOW1(...) TDateTime
#define T(...) std::string
#define Td(...) std::string
#define CT(...) std::string
#define HT(...) std::string
#define HIT(...) std::string
#define B(...) bool
#define Bd(...) bool
#define BdText(...) bool
#define BdEmpty(...) bool
#define CB(...) bool
#define XL(...) bool
#define V(...) Variant
#define Vd(...) Variant
#define E(...) Variant
#define EA(...) Variant
#define F0(...) Variant
#define WP(...) Variant
#define KORU_RECORD_BUILDER_Run(builder, form, ...) \
  std::string builder(TReportCreator& __VA_OPT__(, ) __VA_ARGS__);
#define KORU_RECORD_BUILDER_Also(...)
#define KORU_RECORD_BUILDER_Fixed(text)
#define KORU_RECORD_BUILDER_Rows(...)
#define KORU_RECORD_BUILDER_List(expression)
#define KORU_RECORD_BUILDER_NoRow
#define KORU_RECORD_BUILDER_BeforeFrame(handler, answer) KORU_RECORD_BUILDER_##answer
#define KORU_RECORD_BUILDER(number, Name, answer, ...) KORU_RECORD_BUILDER_##answer
KORU_NUMBERED_REPORTS(KORU_RECORD_BUILDER)
KORU_SUB_REPORTS(KORU_RECORD_BUILDER)
#undef KORU_RECORD_BUILDER
#undef KORU_RECORD_BUILDER_NoRow
#undef KORU_RECORD_BUILDER_BeforeFrame
#undef KORU_RECORD_BUILDER_List
#undef KORU_RECORD_BUILDER_Rows
#undef KORU_RECORD_BUILDER_Fixed
#undef KORU_RECORD_BUILDER_Also
#undef KORU_RECORD_BUILDER_Run
#undef WP
#undef F0
#undef EA
#undef E
#undef Vd
#undef V
#undef XL
#undef CB
#undef BdEmpty
#undef BdText
#undef Bd
#undef B
#undef HIT
#undef HT
#undef CT
#undef Td
#undef T
#undef NOW1
#undef NOW
#undef HD
#undef Dd
#undef D
#undef HI
#undef CI
#undef Id
#undef I

}  // namespace koru
