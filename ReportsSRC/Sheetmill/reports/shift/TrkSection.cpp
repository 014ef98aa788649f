// Section 2 of the shift report, the dispensers: one row per nozzle of the
// range with its counters, the volume, mass and money dispensed, the
// measuring-vessel pours, the permitted share and the electronic counter's
// excess; the text form adds the range's header and the totals.
#include <string>

#include "ReportsSRC/Sheetmill/engine/HTMLJetFuncUnit.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/reports/shift/SectionKit.h"
#include "ReportsSRC/Sheetmill/reports/shift/ShiftSections.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"

namespace koru {

namespace {

// The permitted share of the dispensed volume: 0.25 per cent.
constexpr double kSharePercent = 0.25;
// The same permitted share as kSharePercent, divided by 100 for multiplying. The two must change
// together: the percentage is only printed as PP, while this one gives PL, so 1000 of volume gives
// 2.5.
constexpr double kTrkShareFraction = 0.0025;

// The text form's header: shift numbers, the date of printing, the begin
// and end of the range and, for one shift, its operators.
void SetTextHeader(TCloseSmenaRep& rep, TRepGen& text) {
  text.SetVar("SmNum", ShiftNumText(rep));
  const TDateTime now = Now();
  text.SetVar("Date", FormatDateTime("dd.mm.yy", now));
  text.SetVar("DateT", FormatDateTime("hh:nn", now));
  // LocateShift leaves SmLogData on the row of the shift it finds, so everything about the first
  // shift is read here, before the search for the last shift below moves the row. If the shift
  // isn't found, these variables stay unset.
  if (rep.LocateShift(rep.BegSmena())) {
    const TDateTime beg = rep.SmLogData()->FieldByName("BEGTIME").AsDateTime();
    text.SetVar("Beg", FormatDateTime("dd.mm.yy", beg));
    text.SetVar("BegT", FormatDateTime("hh:nn", beg));
    text.SetVar("BegTime", FormatDateTime("dd.mm.yyyy hh:nn", beg));
    if (rep.BegSmena() == rep.EndSmena())
      for (const char* op : {"Operator", "Operator2", "Operator3"})
        text.SetVar(op, rep.SmLogData()->FieldByName(op).AsString());
  }
  // A current shift has no end to read from the log, so the words for "not closed" stand in the
  // date and the full time, and the separate hour is blanked.
  if (rep.IsCurrent()) {
    text.SetVar("End", "не закрыта"_cp);
    text.SetVar("EndT", "");
    text.SetVar("EndTime", "не закрыта"_cp);
  } else if (rep.LocateShift(rep.EndSmena())) {
    const TDateTime end = rep.SmLogData()->FieldByName("ENDTIME").AsDateTime();
    text.SetVar("End", FormatDateTime("dd.mm.yy", end));
    text.SetVar("EndT", FormatDateTime("hh:nn", end));
    text.SetVar("EndTime", FormatDateTime("dd.mm.yyyy hh:nn", end));
  }
}

// Money is summed as each nozzle's rounded amount; quantities unrounded.
struct TTrkTotals {
  long double SumR = 0, SumREl = 0, SumREp = 0, SumRE = 0;
  long double SumSm = 0, SumSmK = 0, SumSmKg = 0, SumSmM = 0, SumBal = 0;
  void Add(const TTRKInfo& t) {
    // The rounded amount is the base of all four money sums, and each excess is rounded by itself
    // before it is added, as in the row. The totals therefore match the printed rows: two nozzles
    // of 10.004 give 10.00 + 10.00 = 20.00, not 20.01.
    const long double r = RoundToDigits(2, t.TrkSumma);
    SumR += r;
    SumREl += r + RoundToDigits(2, t.ExcessSumma);
    SumREp += r + RoundToDigits(2, t.ExcessNoOverfillSumma);
    SumRE += r + RoundToDigits(2, t.CounterDiffSumma);
    SumSm += t.TrkSmena;
    SumSmK += t.TrkSmenaKgCalc;
    SumSmKg += t.TrkSmenaKg;
    SumSmM += t.TrkSmenaM;
    SumBal += t.Excess;
  }
};

void SetNozzleRow(TCloseSmenaRep& rep, TReportOutput& out, const TTRKInfo& t) {
  const TReportNumberSettings& n = rep.Context().Numbers();
  const std::string &fl2 = n.DecL2Format, &money = rep.Context().MoneyFormat();
  const std::string l8 = DecPicture(8, n.DecL2), k8 = DecPicture(8, n.DecKg2);
  TRepGen& text = out.Text();
  THTML_Jet& html = out.Html();
  // Sets one value under the same name in both forms: the text form gets a finished string padded
  // to its column width, the HTML form gets the number with its own picture, mostly without a
  // width.
  auto both = [&](const std::string& name, const std::string& textPicture, const std::string& htmlPicture, double v) {
    text.SetVar(name, Num(rep, textPicture, v));
    html.AddFloat(name, htmlPicture, v);
  };
  const TCounterPair c = ShownCounters(rep, t);
  text.SetVar("TrkN", std::to_string(t.TrkIndex));
  text.SetVar("TN", std::to_string(t.TrkIndex));
  html.AddInteger("TN", t.TrkIndex);
  text.SetVar("RN", Int(rep, "%4.d", t.SiloNum));
  html.AddInteger("RN", t.SiloNum);
  text.SetVar("GN", Int(rep, "%4.d", t.Pistolet));
  html.AddInteger("GN", t.Pistolet);
  text.SetVar("Gsm", t.GsmName);
  const std::string noBr = HtmlNoBrText(std::string(t.GsmName));
  html.Add("Gsm", noBr);
  text.SetVar("Price", Num(rep, "%8.2n", t.GsmPrice));
  html.AddMoney("Price", money, t.GsmPrice);
  both("Den", "%5.4n", "%.4n", t.UdVes);
  both("TrkBeg", "%9.0n", "%.0n", c.Beg);
  both("TrkEnd", "%9.0n", "%.0n", c.End);
  both("TrkAll", "%8.2n", "%.2n", c.End - c.Beg);
  both("TrkAll2", "%8.2n", "%.2n", t.Trk2End - t.Trk2Beg);
  both("TrkBeg2", "%9.0n", "%.0n", t.Trk2Beg);
  both("TrkEnd2", "%9.0n", "%.0n", t.Trk2End);
  both("TrkBegEl", "%10.0n", "%.0n", t.BegElCounter);
  both("TrkEndEl", "%10.0n", "%.0n", t.EndElCounter);
  // TrkB and TrkE show the nozzle's own counters with two decimals, while TrkBeg and TrkEnd above
  // show the pair that ShownCounters chose, without decimals, so the two pairs can differ.
  text.SetVar("TrkB", Num(rep, "%9.2n", t.TrkBeg));
  text.SetVar("TrkE", Num(rep, "%9.2n", t.TrkEnd));
  text.SetVar("TrkBEl", Num(rep, "%10.2n", t.BegElCounter));
  text.SetVar("TrkEEl", Num(rep, "%10.2n", t.EndElCounter));
  // The rounded volume is kept because PL is taken from it below, so the permitted share follows
  // from the volume the reader sees. With two decimals, 1234.567 becomes 1234.57 and the share
  // 3.09.
  const double sm = Round(n.DecL2, t.TrkSmena);
  both("TrkSm", l8, fl2, sm);
  both("TrkSmK", k8, DecPicture(0, n.DecKg2), Round(n.DecKg2, t.TrkSmenaKgCalc));
  html.AddFloat("TrkSmKg", DecPicture(0, n.DecKg2), Round(n.DecKg2, t.TrkSmenaKg));
  both("TrkSmM", l8, fl2, Round(n.DecL2, t.TrkSmenaM));
  // Rounded after the addition, so it can differ from the sum of the two columns beside it: 0.004
  // and 0.004 each show 0.00, but together 0.01.
  both("TrkSmSum", l8, fl2, Round(n.DecL2, t.TrkSmena + t.TrkSmenaM));
  text.SetVar("PP", Num(rep, "%5.2f", kSharePercent));
  html.AddFloat("PP", "%.2n", kSharePercent);
  both("PL", DecPicture(5, n.DecL2, 'f'), DecPicture(0, n.DecL2, 'f'), sm * kTrkShareFraction);
  const double r = Round(2, t.TrkSumma);
  both("TrkSmenaR", "%11.2n", "%.2n", r);
  // The electronic counter is shown here only when it has an excess, otherwise the difference of
  // the nozzle's counters; TrkEl2 shows the electronic one in either case. With no excess, a
  // difference of 100 and an electronic 100.3 give 100.00 and 100.30.
  both("TrkEl", "%8.2n", "%.2n", t.Excess > 0 ? t.ElCounter : t.TrkEnd - t.TrkBeg);
  both("TrkEl2", "%8.2n", "%.2n", t.ElCounter);
  both("BalEl", l8, fl2, Round(n.DecL2, t.Excess));
  both("BalEp", l8, fl2, Round(n.DecL2, t.ExcessNoOverfill));
  both("Bal", l8, fl2, Round(n.DecL2, t.CounterDiff));
  both("TrkSmenaREL", "%11.2n", "%.2n", r + Round(2, t.ExcessSumma));
  both("TrkSmenaREP", "%11.2n", "%.2n", r + Round(2, t.ExcessNoOverfillSumma));
  both("Flow", "%8.2n", "%.2n", t.Pereliv);
}

void FillTrkSection(TCloseSmenaRep& rep, const std::string& textForm, const std::string& htmlTemplate,
                    std::string& sectionText) {
  {
    TReportOutput out(rep.Context(), {rep.FormFileName(textForm, "Smena1.FRM")}, rep.HtmlFileName(htmlTemplate));
    const TReportNumberSettings& n = rep.Context().Numbers();
    SetTextHeader(rep, out.Text());
    TTrkTotals sum;
    // An empty list prints no rows, but the totals are still set, as zeros, and the section is
    // still appended.
    for (int i = 0; i < rep.TrkList()->Count(); ++i) {
      // The cast isn't checked at run time, so TrkList must hold nothing but TTRKInfo objects. The
      // row is only borrowed from the list.
      const auto& t = *static_cast<const TTRKInfo*>(rep.TrkList()->GetObject(i));
      SetNozzleRow(rep, out, t);
      // The row is printed before its variables are cleared for the next nozzle. The totals are
      // set after the loop, so this clearing can't remove them.
      out.Text().PrintRepeat();
      out.Text().ClearVars();
      out.Html().EndLine();
      sum.Add(t);
    }
    TRepGen& text = out.Text();
    const std::string l8 = DecPicture(8, n.DecL2), k8 = DecPicture(8, n.DecKg2);
    auto total = [&](const char* name, const std::string& picture, long double v) {
      text.SetVar(name, Num(rep, picture, static_cast<double>(v)));
    };
    total("ItogoRub", "%14.2n", sum.SumR);
    total("ItogoRubEl", "%14.2n", sum.SumREl);
    total("ItogoRubEp", "%14.2n", sum.SumREp);
    total("ItogoRubE", "%14.2n", sum.SumRE);
    // Quantities are rounded once, here, from the exact sums, so a total may differ from the sum
    // of the printed rows. The money sums above need no rounding, being built of rounded amounts.
    total("ItogoBalEl", l8, RoundToDigits(n.DecL2, sum.SumBal));
    total("STrkSm", l8, RoundToDigits(n.DecL2, sum.SumSm));
    total("STrkSmM", l8, RoundToDigits(n.DecL2, sum.SumSmM));
    total("STrkSmSum", l8, RoundToDigits(n.DecL2, sum.SumSm + sum.SumSmM));
    total("STrkSmK", k8, RoundToDigits(n.DecKg2, sum.SumSmK));
    total("STrkSmKg", k8, RoundToDigits(n.DecKg2, sum.SumSmKg));
    out.Html().MakeItog2("%.2n");
    out.Html().MakeItog();
    out.Html().EndOGroup();
    // Comes last, when both forms are complete; until then sectionText is untouched, so a failure
    // while filling leaves no half-built section in it.
    AppendSection(rep, out, sectionText);
  }
}

}  // namespace

void BuildTrkSection(TCloseSmenaRep& rep, const std::string& textForm, const std::string& htmlTemplate,
                     std::string& sectionText) {
  try {
    FillTrkSection(rep, textForm, htmlTemplate, sectionText);
  } catch (const std::exception& e) {
    ReportSectionFailure(rep, "Ошибка при формировании отчета по ТРК: "_cp, e, sectionText);
  }
}

}  // namespace koru
