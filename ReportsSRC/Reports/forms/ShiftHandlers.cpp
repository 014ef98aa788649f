// The shift-chooser handlers' requests (see ShiftHandlers.h).
#include "ReportsSRC/Reports/forms/ShiftHandlers.h"

#include "Library/AbstractPayment.h"
#include "ReportsSRC/Common/ReportRequests.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

using rq::Byte;
using rq::Int;
using rq::Time;

}  // namespace

// Builds the requests of the shift reports, each a function number, a parameter array and a
// caption, out of a shift choice and settings that were read beforehand. Nothing is sent from
// here. The parameters are positional, so the order and count of the array elements belong to each
// request. For the returns report, ReturnsReportOptions feeds ReturnsReportRequest, and the answer
// to ReturnsProbeParams then decides in WrapReturnsParams which shape the parameters take.
std::int32_t ReturnsReportOptions(std::int32_t repProp, std::int32_t nullStr) {
  return nullStr == 1 ? (repProp | 1) : repProp;
}

TShiftReportRequest ReturnsReportRequest(const TShiftChoice& c, const Variant& flags, std::int32_t options,
                                         const Variant& cashRegister, std::int32_t workMode) {
  const TShiftRange& r = c.Range;
  // The open shift sends four elements and a closed range nine; flags, options and register come
  // first and the work mode last in both.
  Variant p = c.Current ? VarArrayOf({flags, Int(options), cashRegister, Int(workMode)})
                        : VarArrayOf({flags, Int(options), cashRegister, Time(r.BegTime), Time(r.EndTime),
                                      Int(r.BegSmNum), Variant(c.RowOperator), Int(r.EndSmNum), Int(workMode)});
  return {34, p, "Сменный отчет по возвратам"_cp};
}

Variant ReturnsProbeParams() { return VarArrayOf({Byte(14)}); }

Variant WrapReturnsParams(const Variant& params, const Variant& codes, const std::string& probeText) {
  // The comparison is exact, so "ok" or an empty answer leaves the parameters unwrapped.
  if (probeText != "OK") return params;
  return VarArrayOf({params, VarArrayOf({codes})});
}

TShiftReportRequest ContractsShiftRequest(const TShiftChoice& c, const TPayTypeChoice& pays) {
  const TShiftRange& r = c.Range;
  // With shifts 5 to 7 chosen and the list standing on 7, the times span all three shifts while
  // the number sent is "7".
  return {25,
          VarArrayOf({Time(r.BegTime), Time(r.EndTime), Variant(std::to_string(c.RowSmNum)), Variant(c.RowOperator),
                      pays.Flags, pays.Codes}),
          "Сменный отпуск по договорам"_cp};
}

TShiftReportRequest CurrentShiftContractsRequest(const TPayTypeChoice& pays) {
  return {26, VarArrayOf({Byte(0), pays.Flags, pays.Codes}), "Текущий сменный отчет по договорам"_cp};
}

TShiftReportRequest TerminalReturnsRequest(const TShiftChoice& c) {
  const TShiftRange& r = c.Range;
  // Current is not looked at: a range made by CurrentShiftRange goes out with both times 0 and the
  // same number twice.
  return {19,
          VarArrayOf({Int(r.BegSmNum), Time(r.BegTime), Time(r.EndTime), Variant(c.OneShiftOperator), Int(r.EndSmNum)}),
          "Сменный отчет по непроизведенным возвратам на терминал"_cp};
}

std::string StatementShiftCaption(const TPayTypes& payTypes) {
  const std::string name = payTypes.StatementName();
  return "СМЕННЫЙ ОТПУСК ПО \""_cp + name + "\"";
}

TShiftReportRequest StatementShiftRequest(const TShiftChoice& c, const TPayTypeChoice& pays, const TPayTypes& payTypes) {
  const TShiftRange& r = c.Range;
  if (c.Current) return {16, VarArrayOf({pays.Flags, pays.Codes}), StatementShiftCaption(payTypes)};
  // The operator stands between the two shift numbers, and the codes are the eighth element, not
  // directly behind the flags as in report 16.
  return {14,
          VarArrayOf({Time(r.BegTime), Time(r.EndTime), Variant(std::to_string(r.BegSmNum)), Variant(c.OneShiftOperator),
                      Variant(std::to_string(r.EndSmNum)), pays.Flags, Variant(std::string()), pays.Codes}),
          StatementShiftCaption(payTypes)};
}

TShiftReportRequest RestartsRequest(const TShiftChoice& c) {
  const TShiftRange& r = c.Range;
  // Function 35 serves several requests, and the leading byte tells them apart: 11 here, 10 in
  // MeterRequest, 14 in ReturnsProbeParams.
  return {35, VarArrayOf({Byte(11), Time(r.BegTime), Time(r.EndTime), Int(r.BegSmNum), Int(r.EndSmNum)}),
          "Информация по перезагрузкам"_cp};
}

TShiftReportRequest MeterRequest(const TShiftChoice& c) {
  return {35, VarArrayOf({Byte(10), Int(c.Range.BegSmNum), Int(c.Range.EndSmNum)}), "Отчет по мернику"_cp};
}

}  // namespace koru
