// Section 10 of the shift report, the non-standard financial report: each
// tank of the range with its balances, receipts, outflow, measuring-vessel
// pours, cash and non-cash sales and surplus or shortage, followed by the
// nozzles that draw from it; grand totals after the last tank.
#include <string>

#include "ReportsSRC/Sheetmill/engine/HTMLJetFuncUnit.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/reports/shift/SectionKit.h"
#include "ReportsSRC/Sheetmill/reports/shift/ShiftSections.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"

namespace koru {

namespace {

// Prints a row for each nozzle under its tank, or a single row for a tank that no nozzle draws
// from, into a text form and an HTML template at once. SetTankVars reduces a tank's sale lines to
// sums, hands the tank's values to both outputs and adds them to sum_, the running totals. The
// nozzles then add their own values and close the rows, so a tank's values travel with its first
// row. The totals are read from sum_ after the last tank.
constexpr double kShareFraction = 0.0025;  // the permitted share, 0.25 per cent

// Pay types by their code modulo 100; a negative code is none of them.
enum class TPayGroup { None, Card, Pay3, Vessel };
// Hundreds are dropped before the match, so 104 is read as 4 and lands in Card, 203 in Pay3 and
// 100, as 0, in None. Negative codes are turned away first because the C++ remainder keeps their
// sign.
TPayGroup PayGroup(std::int32_t vidOpl) {
  if (vidOpl < 0) return TPayGroup::None;
  switch (vidOpl % 100) {
    case 1:
    case 2:
    case 4:
    case 7:
      return TPayGroup::Card;
    case 3:
      return TPayGroup::Pay3;
    case 5:
      return TPayGroup::Vessel;
    default:
      return TPayGroup::None;
  }
}

struct TGrandTotals {
  long double InL = 0, BOsL = 0, OstL = 0, OstLC = 0, TrkL = 0, MerL = 0, BeznL = 0, CardTotL = 0, SumPay3 = 0,
              NalTotL = 0, NalTotSum = 0, PogSum = 0, PogPlus = 0, PogMinus = 0;
};

class TNonStdFinSection {
 public:
  TNonStdFinSection(TCloseSmenaRep& rep, TReportOutput& out) : rep_(rep), out_(out) {
    const TJetSettings& s = rep.Context().Settings();
    decL2_ = s.Numbers.DecL2;
    decKg2_ = s.Numbers.DecKg2;
    fl2_ = s.Numbers.DecL2Format;
    money_ = s.MoneyFormat;
  }

  // Totals come after the last tank, since sum_ is complete only then. Nothing resets sum_ here,
  // so an object serves a single run.
  void Build() {
    SetHeader();
    for (int i = 0; i < rep_.SiloList()->Count(); ++i) {
      const auto& tank = *static_cast<const TSiloInfo*>(rep_.SiloList()->GetObject(i));
      // Must come before the nozzle loop: the first PrintRepeat needs the tank's values, and the
      // ClearVars after it leaves them out of the text rows of the tank's further nozzles.
      SetTankVars(tank);
      bool any = false;
      for (int k = 0; k < rep_.TrkList()->Count(); ++k) {
        const auto& t = *static_cast<const TTRKInfo*>(rep_.TrkList()->GetObject(k));
        // Nozzles are matched by tank number alone, in TrkList order. One whose number fits no
        // tank of the list does not appear.
        if (t.SiloNum != tank.SiloNum) continue;
        any = true;
        SetNozzleText(t, tank);
        out_.Text().PrintRepeat();
        out_.Text().ClearVars();
        SetNozzleHtml(t, tank);
        out_.Html().EndLine();
      }
      // Without this row a tank that has no nozzles would not be printed, and its text values
      // would still be set when the next tank begins.
      if (!any) {
        out_.Text().PrintRepeat();
        out_.Text().ClearVars();
        out_.Html().EndLine();
      }
      out_.Text().EndGroup();
    }
    SetTextTotals();
    THTML_Jet& h = out_.Html();
    h.MakeItog2("%.2n");
    h.MakeItog();
    h.EndOGroup();
    h.AddFloat("Bezn", fl2_, static_cast<double>(sum_.BeznL));
    h.AddFloat("NAL", fl2_, static_cast<double>(sum_.NalTotL));
    h.AddMoney("ItogoRub", money_, static_cast<double>(sum_.NalTotSum));
  }

 private:
  void SetHeader() {
    out_.BothText("SmNum", ShiftNumText(rep_));
    auto dateTime = [&](const char* name, TDateTime v) {
      out_.Text().SetVar(name, FormatDateTime("dd.mm.yyyy hh:nn", v));
      out_.Html().AddDateTime(name, "dd.mm.yyyy hh:nn", v);
    };
    // LocateShift moves SmLogData to the shift's record, so the begin fields have to be read
    // before the second LocateShift below moves it on. If the shift is not found, BegTime and
    // Operator stay unset.
    if (rep_.LocateShift(rep_.BegSmena())) {
      dateTime("BegTime", rep_.SmLogData()->FieldByName("BEGTIME").AsDateTime());
      if (rep_.BegSmena() == rep_.EndSmena()) out_.BothText("Operator", rep_.SmLogData()->FieldByName("OPERATOR").AsString());
    }
    if (rep_.IsCurrent()) {
      out_.Text().SetVar("EndTime", "не закрыта"_cp);
      // A negative date-time shows the picture itself.
      out_.Html().AddDateTime("EndTime", "не закрыта"_cp, -1);
    } else if (rep_.LocateShift(rep_.EndSmena())) {
      dateTime("EndTime", rep_.SmLogData()->FieldByName("ENDTIME").AsDateTime());
    }
  }

  // Goes over the sale lines twice: the first pass gathers the sums that the balances need, the
  // second shows the pay-type values. Call it once per tank and no more, as the last step adds the
  // tank to the grand totals.
  void SetTankVars(const TSiloInfo& s) {
    TRepGen& x = out_.Text();
    THTML_Jet& h = out_.Html();
    auto text = [&](const char* name, const std::string& picture, double v) { x.SetVar(name, Num(rep_, picture, v)); };
    auto integer = [&](const char* name, const std::string& picture, double v) {
      text(name, picture, v);
      h.AddInteger(name, v);
    };
    auto both = [&](const char* name, const std::string& picture, const std::string& htmlPicture, double v) {
      text(name, picture, v);
      h.AddFloat(name, htmlPicture, v);
    };
    // The tank's lines: outflow by tank, cash, non-cash and pay-type groups.
    double siloOut = 0, siloOutKg = 0, nalL = 0, nalSum = 0, bNalL = 0, cardL = 0;
    for (int i = 0; i < s.Items.Count(); ++i) {
      const auto& line = *static_cast<const TSaleItem*>(s.Items.GetObject(i));
      // Pay type 5 is kept out of the outflow, but its litres can still count below as cash or
      // non-cash, depending on the check type.
      if (line.VidOpl != 5) {
        siloOut += line.Litre;
        siloOutKg += line.Kg;
      }
      if (IsCashCheck(line.CheckType)) {
        nalL += line.Litre;
        nalSum += CurrencyValue(line.Summa);
      } else if (IsNonCashCheck(line.CheckType)) {
        bNalL += line.Litre;
      }
    }
    // End balance less the expected one, so a surplus is positive. With 5000 at the beginning,
    // 3000 received and 2000 sold, 6000 is expected; an EndL of 5990 gives -10, shown as 10 under
    // Pog-.
    const double pog = s.EndL - (s.BegL + s.Prx - siloOut);

    x.SetVar("R", std::to_string(s.SiloNum));
    h.AddInteger("R", s.SiloNum);
    x.SetVar("Gsm", s.GsmName);
    std::string lastWord;
    h.Add("Gsm", HtmlNoBrText(std::string(s.GsmName)));
    GetLastWord(s.GsmName, lastWord);
    out_.BothText("G", lastWord);
    text("SPr", "%5.0f", s.Prx);
    integer("SPrx", "%6.0f", s.Prx);
    integer("SPrk", "%6.0f", s.PrxKg);
    integer("SPrxF", "%6.0f", s.PrxFact);
    integer("SPrkF", "%6.0f", s.PrxFactKg);
    integer("SBegM", "%7.0f", s.BegLevel);
    const std::string l7 = DecPicture(7, decL2_, 'f');
    both("SBegL", l7, "%.2n", Round(decL2_, s.BegL));
    text("SBegK", l7, Round(decL2_, s.BegKg));
    h.AddFloat("SBegK", "%.2n", Round(decKg2_, s.BegKg));
    // A tenth of the level: 1234 is shown as 123.4, beside the undivided SBegM.
    both("BSm", "%5.1f", "%.1f", s.BegLevel / 10);
    text("BL", DecPicture(5, decL2_, 'f'), Round(decL2_, s.BegL));
    text("CBl", "%6.0f", s.BegCalcL);
    h.AddInteger("CBL", s.BegCalcL);
    integer("CBK", "%6.0f", s.BegCalcKg);
    text("CB0", "%5.0f", s.BegCalcL);
    both("Plt", "%6.4f", "%.4f", s.UdVes);
    both("PltB", "%6.4f", "%.4f", s.UdVesBeg);
    both("PltE", "%6.4f", "%.4f", s.UdVesEnd);
    integer("SEndM", "%5.0f", s.EndLevel);
    integer("SEndK", "%5.0f", s.EndKg);
    integer("SEndL", "%5.0f", s.EndL);
    both("OSm", "%5.1f", "%.1f", s.EndLevel / 10);
    integer("Ol", "%5.0f", s.EndL);
    integer("Wt", "%.0f", s.Water);
    integer("CEL", "%5.0f", s.EndCalcL);
    integer("CEK", "%5.0f", s.EndCalcKg);
    integer("REndL", "%7.0f", s.EndL - s.EndCalcL);
    both("SiloSm", "%8.2f", "%.2n", siloOut);
    both("SiloSmK", "%8.2f", "%.2n", siloOutKg);
    integer("SSm", "%5.0f", siloOut);
    integer("Pog", "%5.0f", pog);
    // Just one of Pog+ and Pog- is set, with the sign removed; an exact zero goes to Pog-.
    if (pog > 0)
      integer("Pog+", "%5.0f", pog);
    else
      integer("Pog-", "%5.0f", -pog);
    h.AddInteger("CEL2", s.BegL + s.Prx - siloOut);
    h.AddInteger("CEK2", s.BegKg + s.PrxKg - siloOutKg);
    // The last line of a pay-type group decides the value shown.
    for (int i = 0; i < s.Items.Count(); ++i) {
      const auto& line = *static_cast<const TSaleItem*>(s.Items.GetObject(i));
      switch (PayGroup(line.VidOpl)) {
        case TPayGroup::Pay3:
          text("SK", "%4.0f", line.Litre);
          text("BNSum", "%7.2f", CurrencyValue(line.Summa));
          // Unlike the shown value, the total takes in every line of the group: sums of 100 and 50
          // leave BNSum at 50 and raise SumPay3 by 150.
          sum_.SumPay3 += CurrencyValue(line.Summa);
          break;
        case TPayGroup::Vessel:
          text("SmM", "%5.1f", line.Litre);
          h.AddFloat("SmM", fl2_, line.Litre);
          text("Mr", "%4.0f", line.Litre);
          sum_.MerL += line.Litre;
          break;
        case TPayGroup::Card:
          cardL += line.Litre;
          break;
        case TPayGroup::None:
          break;
      }
    }
    both("NalL", "%8.2f", fl2_, nalL);
    text("NL0", "%5.0f", nalL);
    text("Summa", "%9.2n", nalSum);
    h.AddMoney("Summa", money_, nalSum);
    // Card takes the litres of non-cash checks, Cd those of the Card pay types; the two are picked
    // by different fields of the line and may differ.
    text("Card", "%6.2f", bNalL);
    text("Cd", "%4.0f", cardL);
    h.AddFloat("BNalL", fl2_, bNalL);
    text("Pri", "%5.2n", s.GsmPrice);
    h.AddMoney("Pri", money_, s.GsmPrice);

    // Totals take the unrounded values, so they may not match the printed column: receipts of 10.4
    // in two tanks print as 10 and 10, yet total 21.
    sum_.InL += s.Prx;
    sum_.BOsL += s.BegL;
    sum_.OstL += s.EndL;
    sum_.OstLC += s.EndCalcL;
    sum_.TrkL += siloOut;
    sum_.BeznL += bNalL;
    sum_.CardTotL += cardL;
    sum_.NalTotL += nalL;
    sum_.NalTotSum += nalSum;
    sum_.PogSum += pog;
    // Surpluses and shortages are kept apart so that they do not cancel out: 30 and -10 give 20 in
    // PogSum, 30 in PogPlus and 10 in PogMinus.
    if (pog > 0)
      sum_.PogPlus += pog;
    else
      sum_.PogMinus += -pog;
  }

  struct TNozzleValues {
    TCounterPair C;
    double V, M;
  };
  // Used by both nozzle writers, so text and HTML work from the same counters and the same rounded
  // litres.
  TNozzleValues Values(const TTRKInfo& t) const {
    return {ShownCounters(rep_, t), Round(decL2_, t.TrkSmena), Round(decL2_, t.TrkSmenaM)};
  }

  void SetNozzleText(const TTRKInfo& t, const TSiloInfo& tank) {
    TRepGen& x = out_.Text();
    const TNozzleValues v = Values(t);
    const std::string l8 = DecPicture(8, decL2_);
    auto text = [&](const char* name, const std::string& picture, double value) {
      x.SetVar(name, Num(rep_, picture, value));
    };
    x.SetVar("N", Int(rep_, "%2.0d", t.TrkIndex));
    text("Trk", DecPicture(5, decL2_, 'f'), v.V);
    text("TrkBeg", "%11.0n", v.C.Beg);
    text("TrkEnd", "%11.0n", v.C.End);
    text("TrkBeg2", "%11.0n", t.Trk2Beg);
    text("TrkEnd2", "%11.0n", t.Trk2End);
    text("TrkBegEl", "%10.0n", t.BegElCounter);
    text("TrkEndEl", "%10.0n", t.EndElCounter);
    text("TrkRsx", l8, v.V + v.M);
    // Litres become mass through the tank's density at the end of the range: 100 and 2.5 at 0.75
    // give 76.875.
    text("TrkRsk", l8, (v.V + v.M) * tank.UdVesEnd);
    text("TrkSmM", l8, v.M);
    // Taken from V alone, without M: 1000 gives 2.5.
    text("PL", DecPicture(5, decL2_, 'f'), v.V * kShareFraction);
  }

  void SetNozzleHtml(const TTRKInfo& t, const TSiloInfo& tank) {
    THTML_Jet& h = out_.Html();
    const TNozzleValues v = Values(t);
    h.AddInteger("N", t.TrkIndex);
    h.AddFloat("Trk", fl2_, v.V);
    h.AddInteger("TrkBeg", v.C.Beg);
    h.AddInteger("TrkEnd", v.C.End);
    h.AddInteger("TrkBeg2", t.Trk2Beg);
    h.AddInteger("TrkEnd2", t.Trk2End);
    h.AddInteger("TrkBegEl", t.BegElCounter);
    h.AddInteger("TrkEndEl", t.EndElCounter);
    h.AddFloat("TrkRsx", fl2_, v.V + v.M);
    h.AddFloat("TrkRsk", fl2_, (v.V + v.M) * tank.UdVesEnd);
    h.AddFloat("TrkSmM", fl2_, v.M);
    h.AddFloat("PL", fl2_, v.V * kShareFraction);
  }

  void SetTextTotals() {
    TRepGen& x = out_.Text();
    auto text = [&](const char* name, const char* picture, long double v) {
      x.SetVar(name, Num(rep_, picture, static_cast<double>(v)));
    };
    text("InL", "%6.0n", sum_.InL);
    text("OstL", "%7.0n", sum_.OstL);
    text("OstLC", "%7.0n", sum_.OstLC);
    text("BOsL", "%7.0n", sum_.BOsL);
    text("TrkL", "%8.2n", sum_.TrkL);
    text("TrkLN", "%9.0n", sum_.TrkL);
    text("Mer", "%5.0n", sum_.MerL);
    text("AM", "%4.0n", sum_.MerL);
    text("Bezn", "%6.1n", sum_.BeznL);
    text("AC", "%4.0f", sum_.CardTotL);
    // What is left of the non-cash litres after the card litres: 500 less 420 gives 80.
    text("AS", "%4.0f", sum_.BeznL - sum_.CardTotL);
    text("ABN", "%7.2f", sum_.SumPay3);
    text("NAL", "%8.2f", sum_.NalTotL);
    text("ItogoRub", "%10.2n", sum_.NalTotSum);
    text("iPog", "%5.0f", sum_.PogSum);
    text("iPog+", "%5.0f", sum_.PogPlus);
    text("iPog-", "%5.0f", sum_.PogMinus);
  }

  TCloseSmenaRep& rep_;
  TReportOutput& out_;
  int decL2_, decKg2_;
  std::string fl2_, money_;
  TGrandTotals sum_;
};

void FillNonStdFinSection(TCloseSmenaRep& rep, const std::string& textForm, const std::string& htmlTemplate,
                          std::string& sectionText) {
  {
    TReportOutput out(rep.Context(), {rep.FormFileName(textForm, "Smena2_1.FRM")}, rep.HtmlFileName(htmlTemplate));
    TNonStdFinSection(rep, out).Build();
    // Reached only if Build has not thrown, and while out is still alive; a failed run appends
    // nothing here.
    AppendSection(rep, out, sectionText);
  }
}

}  // namespace

// Hands a standard exception to ReportSectionFailure instead of letting it through; exceptions of
// other types still reach the caller.
void BuildNonStdFinSection(TCloseSmenaRep& rep, const std::string& textForm, const std::string& htmlTemplate,
                           std::string& sectionText) {
  try {
    FillNonStdFinSection(rep, textForm, htmlTemplate, sectionText);
  } catch (const std::exception& e) {
    ReportSectionFailure(rep, "Ошибка при формировании нестандартного финансового отчета: "_cp, e, sectionText);
  }
}

}  // namespace koru
