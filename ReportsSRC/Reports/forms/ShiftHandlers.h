// The requests of the report menu's shift-chooser handlers: the returns
// report, the shift contracts report (and its current-shift form), the
// terminal returns report, the shift statement report, the dispenser
// restarts and the measuring-vessel report. Each is built from what the
// shift chooser answered and the report settings read for that choice; the
// chooser loop itself is qt/ShiftReportHandlers.
#pragma once

#include <cstdint>
#include <string>

#include "ReportsSRC/Reports/forms/ShiftChooser.h"
#include "platform/com/Variant.h"

namespace koru {

struct TPayTypes;

// What one choice of the shift chooser gives the handlers.
struct TShiftChoice {
  bool Current = false;          // closed with "Текущая (F4)"
  TShiftRange Range;             // the chooser's answer
  std::int32_t RowSmNum = 0;     // "SmNum" of the list's current row
  std::string RowOperator;       // "Operator" of the list's current row
  std::string OneShiftOperator;  // the chosen shift's operator when one shift is chosen, else empty
  std::string FirstShiftOperator;  // the operator of the range's first shift, empty when the list lacks it
};

// Pay-type flags of a settings section and the codes they select.
struct TPayTypeChoice {
  Variant Flags, Codes;
};

// One report request and the viewer's caption of its answer.
struct TShiftReportRequest {
  std::uint8_t Func = 0;
  Variant Params;
  std::string Caption;
};

// Report 34: options are "RepProp" of "BackRep", with bit 0 added when
// "NullStr" is 1; register is host value 58 as the host gives it.
std::int32_t ReturnsReportOptions(std::int32_t repProp, std::int32_t nullStr);
TShiftReportRequest ReturnsReportRequest(const TShiftChoice& c, const Variant& flags, std::int32_t options,
                                         const Variant& cashRegister, std::int32_t workMode);
// The request sent when the report generator answered probeText to 35/[14]:
// "OK" takes [params, [codes]], anything else the params as they are.
Variant WrapReturnsParams(const Variant& params, const Variant& codes, const std::string& probeText);
Variant ReturnsProbeParams();  // [14 (byte)]

// Report 25 for closed shifts: the shift number of the list's current row,
// not the range; the range is carried by the two times only.
TShiftReportRequest ContractsShiftRequest(const TShiftChoice& c, const TPayTypeChoice& pays);
// Report 26, the open shift's contracts.
TShiftReportRequest CurrentShiftContractsRequest(const TPayTypeChoice& pays);
// Report 19, the same five elements for both buttons.
TShiftReportRequest TerminalReturnsRequest(const TShiftChoice& c);
// Report 14 for closed shifts (numbers as decimal text), 16 for the open one.
TShiftReportRequest StatementShiftRequest(const TShiftChoice& c, const TPayTypeChoice& pays, const TPayTypes& payTypes);
// "СМЕННЫЙ ОТПУСК ПО "<fifth pay-type name>"" (empty quotes when the host
// gave fewer than five names).
std::string StatementShiftCaption(const TPayTypes& payTypes);
// Report 35/11 and 35/10.
TShiftReportRequest RestartsRequest(const TShiftChoice& c);
TShiftReportRequest MeterRequest(const TShiftChoice& c);

}  // namespace koru
