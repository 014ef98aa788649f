// What the shift report's table sections share: the shift number text, the
// begin and end of the range, the counter pair a nozzle shows, number texts
// written with the report's separators, and the split of sales lines by
// receipt type.
#pragma once

#include <cstdint>
#include <string>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/frame/ReportData.h"
#include "ReportsSRC/Sheetmill/reports/shift/CloseSmenaRep.h"
#include "platform/rtl/Format.h"

namespace koru {

// "12" for one shift, "12 - 15" for a range.
inline std::string ShiftNumText(const TCloseSmenaRep& rep) {
  std::string s = std::to_string(rep.BegSmena());
  if (rep.EndSmena() != rep.BegSmena()) s += " - " + std::to_string(rep.EndSmena());
  return s;
}

// A number written with a Format picture and the report's separators.
inline std::string Num(const TCloseSmenaRep& rep, const std::string& picture, double value) {
  return Format(picture, {value}, rep.Context().Formats());
}
inline std::string Int(const TCloseSmenaRep& rep, const std::string& picture, std::int64_t value) {
  return Format(picture, {value}, rep.Context().Formats());
}

// Half away from zero to a number of decimals.
inline double Round(int digits, double value) {
  return static_cast<double>(RoundToDigits(static_cast<signed char>(digits), value));
}

// "%.<d>n": the pictures the report settings give for their decimals.
inline std::string DecPicture(int width, int decimals, char kind = 'n') {
  return "%" + (width > 0 ? std::to_string(width) : std::string()) + "." + std::to_string(decimals) + kind;
}

// Cash is receipt type 0; 1 to 5, 7 and 8 are the non-cash ones; 6 (no
// receipt) and the rest count as neither.
inline bool IsCashCheck(int checkType) { return checkType == 0; }
inline bool IsNonCashCheck(int checkType) {
  return (checkType >= 1 && checkType <= 5) || checkType == 7 || checkType == 8;
}

inline double CurrencyValue(TCurrency c) { return static_cast<double>(c.Scaled) / 10000.0; }

// The counters a nozzle shows: the second pair in the alternative data mode
// when the nozzle has one, else the main pair.
struct TCounterPair {
  double Beg, End;
};
inline TCounterPair ShownCounters(const TCloseSmenaRep& rep, const TTRKInfo& t) {
  if (rep.UseAltData() && t.Trk2Beg != 0) return {t.Trk2Beg, t.Trk2End};
  return {t.TrkBeg, t.TrkEnd};
}

// The end of a section: its HTML appended to the report's, its text form
// given back as the section's text.
inline void AppendSection(TCloseSmenaRep& rep, TReportOutput& out, std::string& sectionText) {
  TReportOutput::TAnswer a = out.Finish();
  rep.AppendHtml(a.Html);
  sectionText = std::move(a.Text);
}

}  // namespace koru
