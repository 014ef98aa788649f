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
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/frame/ReportData.h"
#include "ReportsSRC/Sheetmill/reports/shift/CloseSmenaRep.h"
#include "platform/rtl/Format.h"

namespace koru {

// "12" for one shift, "12 - 15" for a range.
inline std::string ShiftNumText(const TCloseSmenaRep& rep) {
  std::string s = std::to_string(rep.BegSmena);
  if (rep.EndSmena != rep.BegSmena) s += " - " + std::to_string(rep.EndSmena);
  return s;
}

// A number written with a Format picture and the report's separators.
inline std::string Num(const TCloseSmenaRep& rep, const std::string& picture, double value) {
  return Format(picture, {value}, rep.Settings.Formats);
}
inline std::string Int(const TCloseSmenaRep& rep, const std::string& picture, std::int64_t value) {
  return Format(picture, {value}, rep.Settings.Formats);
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

// The text form and HTML template of one section, opened on the report's
// temporary file; the HTML is appended to the report by Finish.
struct TSectionOutputs {
  TSectionOutputs(TCloseSmenaRep& rep, const std::string& textForm, const std::string& defaultForm,
                  const std::string& htmlTemplate)
      : Text(rep.FormFileName(textForm, defaultForm), rep.TempFileName, true, 0, 1, rep.Context().AltDataMode()),
        Html(rep.Context().Settings(), rep.HtmlFileName(htmlTemplate), rep.TempFileName, false, 0) {
    Html.Init();
  }
  // The same text in both outputs (escaped in the HTML).
  void Both(const std::string& name, const std::string& value) {
    Text.SetVar(name, value);
    Html.AddText(name, value);
  }
  void EndHtml(TCloseSmenaRep& rep) {
    Html.EndDoc();
    std::string ready;
    Html.GetReady(ready);
    rep.Html += ready;
  }
  TFileRepGen Text;
  THTML_Jet Html;
};

}  // namespace koru
