// The report dispatcher's vocabulary: the table of report numbers (and the
// sub-requests of 35) with their element-count variants, argument
// conversions and answer forms. Builders join through the typed binding
// (ReportBinding.h); a row whose builder is not registered answers as an
// unknown report.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "ReportsSRC/Sheetmill/frame/ReportBinding.h"
#include "platform/com/Variant.h"

namespace koru {

class TReportContext;

// How one argument is made.
enum class TArgKind : std::uint8_t {
  Int, Date, Text, Bool, AsIs,              // element Index (default when hasDef)
  ConstInt, ConstBool, ConstText, Empty,    // fixed values
  EmptyArray,                               // a variant array without elements
  HostIntText, HostInt, HostText, HostDate, // host value Index (sub 0)
  Now, NowPlusDay,                          // the local time, and a day later
  FirstOfArray,                             // element 0 of the array in P[Index]
  WholeParams,                              // the whole parameter array
  ExcelAvailable,
};

struct TArgSpec {
  TArgKind Kind;
  int Index = 0;        // element or host value id
  bool HasDefault = false;
  Variant Default;      // default of an element, or the fixed value
};

enum class TAnswerForm : std::uint8_t {
  TextResult,       // Text := result
  HtmlOnly,         // Text := the notice; Html := result
  HtmlOnlyReport,   // as HtmlOnly with "Отчет " in front of the notice
  HtmlOnlyFixed,    // Text := "Доступен только в HTML-версии"; Html := result
  HtmlKeepText,     // Html := result, Text unchanged
  FixedText,        // no builder; Text := FixedText
  NoBuilder,        // no builder; Text unchanged
  HtmlRequest,      // request 55: Text := Html
};

struct TDispatchVariant {
  int MinCount = 0;  // element counts this variant takes
  int MaxCount = INT_MAX;
  std::string Builder;
  std::vector<TArgSpec> Args;
  TAnswerForm Answer = TAnswerForm::TextResult;
  std::string FixedText;
};

struct TDispatchRow {
  int Number = 0;
  int Sub = -1;  // sub-request of 35, -1 for the other numbers
  // Tried in order; the first that takes the count applies; when none does,
  // the last one applies.
  std::vector<TDispatchVariant> Variants;
};

const std::vector<TDispatchRow>& DispatchTable();
// The HTML form of a request until a builder or the dispatcher replaces it
// (Windows-1251): the answer's HTML form of a report whose builder stores none.
const std::string& HtmlNotMadeText();
// The row of a number (and sub-number for 35); nullptr when none.
const TDispatchRow* FindDispatchRow(int number, int sub);
// The variant of the row that takes a parameter array of count elements.
const TDispatchVariant& ResolveVariant(const TDispatchRow& row, int count);
// The variant a request is answered by: the row of the number (for 35 the
// row of element 0, the sub-number) and its variant for the element count;
// nullptr when no row applies or the row runs nothing. unknown tells a
// number the table lacks (answered as a report not made).
const TDispatchVariant* ResolveRequest(int number, const Variant& params, bool& unknown);
// The builder's arguments of the variant from the parameter array (the open
// shift's host values from the request's).
std::vector<Variant> MakeBuilderArgs(const TDispatchVariant& v, const Variant& params, const TReportContext& request);
// What a parameter of a builder must take for an argument made this way.
TParamType ParamTypeOf(TArgKind kind);

}  // namespace koru
