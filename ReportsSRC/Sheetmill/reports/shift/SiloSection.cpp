// Section 3 of the shift report, the tanks: one row per tank of the range
// with its balances, levels, water, temperatures, densities, receipts,
// outflows, surplus, blocking and pending quantities, and its sales split
// into cash and non-cash; optional rows per fuel grade and a total row.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ReportsSRC/Sheetmill/engine/HTMLJetFuncUnit.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/reports/shift/SectionKit.h"
#include "ReportsSRC/Sheetmill/reports/shift/ShiftSections.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

namespace {

// The section's number pictures: whole numbers unless the report settings
// ask for two decimals.
struct TSiloFormats {
  std::string F8, F9, F7, F5, F16, FL2, FK2, Money;
  // With decimals on, 1234.56 under F8 prints as " 1234.56"; with decimals off it prints as "
  // 1235". The whole-number pictures are also narrower, so the column width follows the switch.
  // Money ignores the switch and takes the picture from the settings.
  TSiloFormats(const TReportContext& context, bool decimals) {
    const TJetSettings& s = context.Settings();
    F8 = decimals ? "%8.2f" : "%6.0f";
    F9 = decimals ? "%9.2f" : "%7.0f";
    F7 = decimals ? "%7.2f" : "%5.0f";
    F5 = decimals ? "%5.2f" : "%3.0f";
    F16 = decimals ? "%16.2f" : "%14.0f";
    FL2 = decimals ? s.Numbers.DecL2Format : "%.0f";
    FK2 = decimals ? s.Numbers.DecKg2Format : "%.0f";
    Money = s.MoneyFormat;
  }
};

// A quantity held as currency (four decimal places), as the blocked and
// pending totals are kept.
struct TCurrencySum {
  // Held in ten-thousandths as a whole number, so adding many tanks gathers no binary fraction
  // error.
  std::int64_t Scaled = 0;
  // Each addend is rounded before it is summed: 12.34567 becomes 123457 and reads back as 12.3457.
  void Add(double v) { Scaled += std::llround(v * 10000.0); }
  void Add(TCurrency c) { Scaled += c.Scaled; }
  double Value() const { return static_cast<double>(Scaled) / 10000.0; }
};

// Adds to summary without clearing it, so the caller zeroes the six sums first. FillSiloSales
// passes one tank as both arguments; that works because only Items is read and only the Real* sums
// are written. A line that is neither cash nor non-cash counts nowhere. Buffer tanks are not left
// out here, unlike in AddSiloTotals.
void AddSiloSales(TSiloInfo& summary, const TSiloInfo& tank) {
  for (int i = 0; i < tank.Items.Count(); ++i) {
    const auto& line = *static_cast<const TSaleItem*>(tank.Items.GetObject(i));
    const double summa = CurrencyValue(line.Summa);
    if (IsCashCheck(line.CheckType)) {
      summary.RealNSumma += summa;
      summary.RealNLitre += line.Litre;
      summary.RealNKg += line.Kg;
    } else if (IsNonCashCheck(line.CheckType)) {
      summary.RealBSumma += summa;
      summary.RealBLitre += line.Litre;
      summary.RealBKg += line.Kg;
    }
  }
}

// Buffer tanks stay out of every quantity total.
void AddSiloTotals(const TSiloInfo& tank, TSiloInfo& target) {
  // Only figures that can be summed over tanks are taken below. Temperatures, densities, water,
  // price and the pending quantities are not carried over, and the Real* sales come through
  // AddSiloSales instead.
  if (tank.IsBuffer) return;
  target.MaxVolume += tank.MaxVolume;
  target.BegL += tank.BegL;
  target.BegCalcL += tank.BegCalcL;
  target.EndL += tank.EndL;
  target.EndCalcL += tank.EndCalcL;
  target.BegKg += tank.BegKg;
  target.BegCalcKg += tank.BegCalcKg;
  target.BegCalcKgByDensity += tank.BegCalcKgByDensity;
  target.EndKg += tank.EndKg;
  target.EndCalcKg += tank.EndCalcKg;
  target.EndCalcKgByDensity += tank.EndCalcKgByDensity;
  target.BegLevel += tank.BegLevel;
  target.EndLevel += tank.EndLevel;
  target.EndCalcLevel += tank.EndCalcLevel;
  target.SurplusL += tank.SurplusL;
  target.SurplusKg += tank.SurplusKg;
  target.Prx += tank.Prx;
  target.PrxKg += tank.PrxKg;
  target.PrxFact += tank.PrxFact;
  target.PrxFactKg += tank.PrxFactKg;
  target.RashL += tank.RashL;
  target.RashKg += tank.RashKg;
  target.RashFact += tank.RashFact;
  target.RashFactKg += tank.RashFactKg;
}

// By grade name as bytes (letter case counts), then by tank number.
int CompareSiloByGsm(const TStringList& list, int a, int b) {
  const auto& x = *static_cast<const TSiloInfo*>(list.GetObject(a));
  const auto& y = *static_cast<const TSiloInfo*>(list.GetObject(b));
  const std::string& gx = x.GsmName.Str();
  const std::string& gy = y.GsmName.Str();
  // Within one grade the tank number decides, and equal numbers compare as equal.
  if (gx == gy) return x.SiloNum < y.SiloNum ? -1 : (x.SiloNum > y.SiloNum ? 1 : 0);
  const std::size_t n = std::min(gx.size(), gy.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The cast matters for Cyrillic grade names: their CP1251 bytes are above 127 and would be
    // negative as signed char, sorting ahead of Latin letters and digits.
    const auto cx = static_cast<unsigned char>(gx[i]), cy = static_cast<unsigned char>(gy[i]);
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  // One name is the beginning of the other here, so the shorter comes first: "AB" before "ABC".
  return gx.size() < gy.size() ? -1 : 1;
}

// Serves one run: Build first, then Finish. Build gathers totals_ and the blocked and pending sums
// while it writes the rows, and Finish only prints them. Nothing resets these sums, so a second
// Build on the same object would count the tanks twice.
class TSiloSection {
 public:
  // The settings flag says not to round, so it is negated twice over on its way to a picture: flag
  // set means decimals off, flag clear means two decimals.
  TSiloSection(TCloseSmenaRep& rep, TReportOutput& out)
      : rep_(rep), out_(out), f_(rep.Context(), !rep.Context().Numbers().NotRoundRVal) {}

  void Build() {
    // The list must exist already; FillSection fills it before it calls a section marked kSilo.
    TStringList& list = *rep_.SiloList();
    // The list goes back into its order for the next section, whatever happens here.
    std::vector<std::pair<std::string, TObject*>> order;
    // Keeps the strings and the object pointers of each position. The pointers are borrowed; the
    // tanks stay with the list.
    for (int i = 0; i < list.Count(); ++i) order.emplace_back(list.Get(i), list.GetObject(i));
    struct TRestore {
      TStringList& List;
      const std::vector<std::pair<std::string, TObject*>>& Order;
      // Runs on a normal return and on an exception alike. The snapshot is declared before this
      // guard, so it is still alive when the guard reads it.
      ~TRestore() {
        for (std::size_t i = 0; i < Order.size(); ++i) {
          List.Put(static_cast<int>(i), Order[i].first);
          List.PutObject(static_cast<int>(i), Order[i].second);
        }
      }
    } restore{list, order};
    // Any other setting leaves the tanks in the order the list came in. Sorting comes before
    // grouping, because the groups follow the order of the tanks.
    if (rep_.Context().Numbers().SiloReportSortField == 1) list.CustomSort(&CompareSiloByGsm);
    // Must precede the rows: AddSiloRow prints the Real* sums that this call computes.
    FillSiloSales();
    TStringList groups;
    // The grade sums are created with new in GroupSilosByGsm, and this list frees them when Build
    // ends.
    groups.OwnsObjects = true;
    const bool byGrade = rep_.Context().Numbers().RezGrGSM;
    if (byGrade) GroupSilosByGsm(groups);
    for (int i = 0; i < list.Count(); ++i) AddSiloRow(*static_cast<TSiloInfo*>(list.GetObject(i)));
    for (int i = 0; i < groups.Count(); ++i) {
      // Grade rows follow all the tank rows and go to the HTML only; the text form gets no line
      // for them.
      SetSiloRowVars(*static_cast<TSiloInfo*>(groups.GetObject(i)), true, false);
      out_.Html().EndLine();
    }
  }

  void Finish() {
    // Set here and not during Build, because AddSiloRow clears the text variables around each
    // tank.
    out_.Text().SetVar("ItogoRub", Num(rep_, f_.F16, totals_.RealNSumma));
    THTML_Jet& html = out_.Html();
    SetSiloRowVars(totals_, true, true);
    // In both tables litres and kilograms must alternate, litres first: the picture is chosen by
    // even or odd position, so a reordered pair would print in the other's format.
    const std::pair<const char*, const TCurrencySum*> blocked[] = {
        {"IBLKCL", &blkCL_}, {"IBLKCKg", &blkCKg_}, {"IBLKFL", &blkFL_}, {"IBLKFKg", &blkFKg_}};
    const std::pair<const char*, const TCurrencySum*> pending[] = {
        {"IWaitPrxL", &waitPrxL_}, {"IWaitPrxKg", &waitPrxKg_}, {"IWaitRsxL", &waitRsxL_}, {"IWaitRsxKg", &waitRsxKg_}};
    // Litres in F9, kilograms in F8.
    auto picture = [&](int i) { return i % 2 == 0 ? f_.F9 : f_.F8; };
    for (int i = 0; i < 4; ++i) html.AddInItogFloat(blocked[i].first, picture(i), blocked[i].second->Value());
    for (int i = 0; i < 4; ++i) html.AddInItogFloat(pending[i].first, picture(i), pending[i].second->Value());
    html.MakeItog();
    html.EndOGroup();
    // The blocked sums are set once more as ordinary variables after the group is closed. The
    // pending sums go to the totals block only.
    for (int i = 0; i < 4; ++i) html.AddFloat(blocked[i].first, picture(i), blocked[i].second->Value());
  }

 private:
  void FillSiloSales() {
    TStringList& list = *rep_.SiloList();
    for (int i = 0; i < list.Count(); ++i) {
      auto& t = *static_cast<TSiloInfo*>(list.GetObject(i));
      // The tanks belong to the report's shared list and outlive this section, so without the
      // reset a second pass over them would add the same sales again.
      t.RealNSumma = t.RealNLitre = t.RealNKg = t.RealBSumma = t.RealBLitre = t.RealBKg = 0;
      AddSiloSales(t, t);
      // The grand total of sales is gathered here, once per tank. AddSiloTotals leaves the Real*
      // fields alone, so the later call in AddSiloRow does not double it.
      AddSiloSales(totals_, t);
    }
  }

  // Groups in the order of their first tank; names compared without letter case.
  void GroupSilosByGsm(TStringList& groups) {
    TStringList& list = *rep_.SiloList();
    for (int i = 0; i < list.Count(); ++i) {
      const auto& t = *static_cast<const TSiloInfo*>(list.GetObject(i));
      // Sorting separates names that differ only in letter case, but this lookup joins them: tanks
      // of "Ab" and "AB" share one group, shown with the spelling of the tank met first.
      int g = groups.IndexOf(t.GsmName.Str());
      if (g < 0) {
        auto* group = new TSiloInfo;
        group->GsmName = t.GsmName.Str();
        g = groups.AddObject(t.GsmName.Str(), group);
      }
      auto& group = *static_cast<TSiloInfo*>(groups.GetObject(g));
      // A buffer tank adds no quantities but still opens a group for its grade, and its sales
      // count in the next line.
      AddSiloTotals(t, group);
      AddSiloSales(group, t);
    }
  }

  void AddSiloRow(const TSiloInfo& t) {
    // The flag at the end of the range decides, and the end balances are what is summed. The blkF
    // sums take EndL and EndKg, the blkC sums take EndCalcL and EndCalcKg.
    if (!t.IsBuffer && t.EndBlocked) {
      blkFL_.Add(t.EndL);
      blkFKg_.Add(t.EndKg);
      blkCL_.Add(t.EndCalcL);
      blkCKg_.Add(t.EndCalcKg);
    }
    AddSiloTotals(t, totals_);
    // Several variables are set only under a condition, such as those of non-buffer tanks.
    // Clearing first keeps the previous tank's values from showing in this tank's line.
    out_.Text().ClearVars();
    SetTextVars(t);
    SetSiloRowVars(t, false, false);
    out_.Html().EndLine();
    out_.Text().PrintRepeat();
    out_.Text().ClearVars();
  }

  // One value is often set under several names, with different widths: EndL goes out as EOL, SEndL
  // and VOL. A form may use whichever it knows, so a new picture or source has to be applied to
  // each name.
  void SetTextVars(const TSiloInfo& t) {
    TRepGen& x = out_.Text();
    auto num = [&](const char* name, const std::string& picture, double v) { x.SetVar(name, Num(rep_, picture, v)); };
    x.SetVar("S", std::to_string(t.SiloNum));
    x.SetVar("SiloName", t.SiloName);
    // A tank with no capacity given leaves Volume unset, and FreeV below as well, rather than
    // printing zero.
    if (t.MaxVolume != 0) x.SetVar("Volume", std::to_string(static_cast<long long>(std::nearbyint(t.MaxVolume))));
    x.SetVar("Gsm", t.GsmName);
    x.SetVar("GsmName", t.GsmName);
    num("Price", "%8.2n", t.GsmPrice);
    // For a buffer tank the balance and movement variables stay unset; its name, price and sales
    // are still given.
    if (!t.IsBuffer) {
      num("SBegM", f_.F9, t.BegLevel);
      num("SBM", f_.F7, t.BegLevel);
      num("BOL", f_.F8, t.BegL);
      num("SBegL", f_.F9, t.BegL);
      num("BOK", f_.F8, t.BegKg);
      num("CBegL", f_.F9, t.BegCalcL);
      num("BOKc", f_.F8, t.BegCalcKg);
      num("BOKcuv", f_.F8, t.BegCalcKg);
      num("SEndM", f_.F9, t.EndLevel);
      num("SEM", f_.F7, t.EndLevel);
      num("EOL", f_.F8, t.EndL);
      num("SEndL", f_.F9, t.EndL);
      num("EOK", f_.F8, t.EndKg);
      num("EOR", f_.F8, t.EndCalcL);
      num("CEndL", f_.F9, t.EndCalcL);
      num("EOKc", f_.F8, t.EndCalcKg);
      num("EOKcuv", f_.F8, t.EndCalcKg);
      num("LV", f_.F8, t.EndLevel);
      num("VOL", f_.F8, t.EndL);
      num("Wt", f_.F8, t.Water);
      num("W", f_.F5, t.Water);
      num("T", "%5.1f", t.Temper);
      num("BegT", "%5.1f", t.BegTemper);
      num("Plt", "%6.4f", t.UdVes);
      num("Plot", "%6.4f", t.UdVes);
      num("PltB", "%6.4f", t.UdVesBeg);
      num("PltE", "%6.4f", t.UdVesEnd);
      num("Pl20", "%6.4f", static_cast<double>(DensityTo20(t.UdVes, t.Temper)));
      num("P20B", "%6.4f", static_cast<double>(DensityTo20(t.UdVesBeg, t.Temper)));
      num("P20E", "%6.4f", static_cast<double>(DensityTo20(t.UdVesEnd, t.Temper)));
      // Capacity less the end balance: 10000 and 7200 give 2800.
      if (t.MaxVolume != 0) num("FreeV", f_.F9, t.MaxVolume - t.EndL);
      num("SPrx", f_.F8, t.Prx);
      num("PL", f_.F8, t.Prx);
      num("SPrk", f_.F8, t.PrxKg);
      num("PK", f_.F8, t.PrxKg);
      num("SPrxF", f_.F8, t.PrxFact);
      num("SPrkF", f_.F8, t.PrxFactKg);
      num("Rash", f_.F8, t.RashL);
      num("Rask", f_.F8, t.RashKg);
      num("RashF", f_.F8, t.RashFact);
      num("RaskF", f_.F8, t.RashFactKg);
    }
    num("RNL", "%8.2f", t.RealNLitre);
    num("RNK", "%8.2f", t.RealNKg);
    num("RNKg", "%8.2f", t.RealNKg);
    num("RBL", "%8.2f", t.RealBLitre);
    num("RBK", "%8.2f", t.RealBKg);
    num("RBKg", "%8.2f", t.RealBKg);
    num("RNR", "%8.2f", t.RealNSumma);
    num("RBR", "%8.2f", t.RealBSumma);
    num("Itog", "%8.2f", t.RealNLitre + t.RealBLitre);
    num("IRL", "%8.2f", t.RealNLitre + t.RealBLitre);
    // In the text form SRsx and SRsk are the sales, cash plus non-cash. In the HTML row the same
    // names carry RashL and RashKg, so the two outputs can differ under one name.
    num("SRsx", f_.F8, Round(2, t.RealNLitre + t.RealBLitre));
    num("ItogKg", "%8.2f", t.RealNKg + t.RealBKg);
    num("IRK", "%8.2f", t.RealNKg + t.RealBKg);
    num("SRsk", f_.F8, t.RealNKg + t.RealBKg);
    num("ItogS", "%8.2f", t.RealNSumma + t.RealBSumma);
    num("IRR", "%8.2f", t.RealNSumma + t.RealBSumma);
    num("Summa", "%11.2n", t.RealNSumma + t.RealBSumma);
    if (!t.IsBuffer) {
      num("REndM", f_.F9, t.EndLevel - t.EndCalcLevel);
      // The differences are end balance minus calculated balance: 5000 against 4980 gives 20, and
      // a shortfall comes out negative.
      num("BL", f_.F9, t.EndL - t.EndCalcL);
      num("BLK", f_.F8, t.EndKg - t.EndCalcKg);
      num("BLKuv", f_.F8, t.EndKg - t.EndCalcKg);
      num("REndL", f_.F9, t.SurplusL);
      num("REL", f_.F7, 0.0);
      num("REndK", f_.F7, t.SurplusKg);
    }
  }

  // One tank row, grade row (total) or the total row (inTotals: the
  // numbers go to the totals block instead of the running sums).
  void SetSiloRowVars(const TSiloInfo& o, bool isTotal, bool inTotals) {
    THTML_Jet& h = out_.Html();
    auto add = [&](const char* name, const std::string& picture, double v) {
      if (inTotals)
        h.AddInItogFloat(name, picture, v);
      else
        h.AddFloat(name, picture, v);
    };
    // The total row's texts go to the totals block with its numbers.
    auto text = [&](const char* name, const std::string& value) {
      if (inTotals)
        h.AddInItog(name, value);
      else
        h.Add(name, value);
    };
    const std::string gsm = HtmlNoBrText(std::string(o.GsmName));
    // Number, name, capacity and price belong to a single tank. A grade or total row puts a bold
    // caption in the number's cell instead.
    if (!isTotal) {
      h.AddInteger("S", o.SiloNum);
      h.AddText("SiloName", o.SiloName);
      if (o.MaxVolume != 0) h.AddInteger("Volume", o.MaxVolume);
      h.Add("Gsm", gsm);
      add("Price", f_.Money, o.GsmPrice);
    } else {
      text("S", "<b>Итого:</b>"_cp);
      text("Gsm", "<b>" + gsm + "</b>");
    }
    if (!o.IsBuffer) {
      add("BOL", f_.F8, o.BegL);
      add("BOK", f_.F8, o.BegKg);
      add("BOR", f_.F9, o.BegCalcL);
      add("BOKc", f_.F8, o.BegCalcKg);
      add("BOKcuv", f_.F8, o.BegCalcKg);
      add("SEM", f_.F7, o.EndLevel);
      add("EOL", f_.F8, o.EndL);
      add("EOK", f_.F8, o.EndKg);
      add("EOR", f_.F8, o.EndCalcL);
      add("EOKc", f_.F8, o.EndCalcKg);
      add("EOKcuv", f_.F8, o.EndCalcKg);
      // Mostly readings of one tank. Temperature, density and water have no sum in AddSiloTotals,
      // so a grade or total row has nothing to show for them.
      if (!isTotal) {
        add("SBM", f_.F7, o.BegLevel);
        add("LV", f_.F8, o.EndLevel);
        add("Wt", f_.F8, o.Water);
        add("W", f_.F5, o.Water);
        add("T", "%.1f", o.Temper);
        add("BegT", "%.1f", o.BegTemper);
        add("Plt", "%.4f", o.UdVes);
        add("Plot", "%.4f", o.UdVes);
        add("PltB", "%.4f", o.UdVesBeg);
        add("PltE", "%.4f", o.UdVesEnd);
        add("Pl20", "%.4f", static_cast<double>(DensityTo20(o.UdVes, o.Temper)));
        add("P20B", "%.4f", static_cast<double>(DensityTo20(o.UdVesBeg, o.Temper)));
        add("P20E", "%.4f", static_cast<double>(DensityTo20(o.UdVesEnd, o.Temper)));
      }
      add("VOL", f_.F8, o.EndL);
      if (o.MaxVolume != 0) add("FreeV", f_.F9, o.MaxVolume - o.EndL);
      add("SPrx", f_.F8, o.Prx);
      add("PL", f_.F8, o.Prx);
      add("SPrk", f_.F8, o.PrxKg);
      add("PK", f_.F8, o.PrxKg);
      add("SPrxF", f_.F8, o.PrxFact);
      add("SPrkF", f_.F8, o.PrxFactKg);
      add("SRsx", f_.F8, o.RashL);
      add("SRsk", f_.F8, o.RashKg);
      add("SRsxF", f_.F8, o.RashFact);
      add("SRskF", f_.F8, o.RashFactKg);
      add("REndM", f_.F9, o.EndLevel - o.EndCalcLevel);
      add("BL", f_.F9, o.EndL - o.EndCalcL);
      add("BLK", f_.F8, o.EndKg - o.EndCalcKg);
      add("BLKuv", f_.F8, o.EndKg - o.EndCalcKg);
      add("REndL", f_.F9, o.SurplusL);
      add("REL", f_.F7, 0.0);
      add("REndK", f_.F7, o.SurplusKg);
      text("Blocked", o.EndBlocked ? "Да"_cp : "Нет"_cp);
      text("BlockedB", o.BegBlocked ? "Да"_cp : "Нет"_cp);
      add("WtB", f_.F8, CurrencyValue(o.BegWater));
      add("PressB", "%.2n", CurrencyValue(o.BegPressure));
      add("PressE", "%.2n", CurrencyValue(o.Pressure));
      add("WaitPrxL", "%.2n", CurrencyValue(o.WaitPrxL));
      add("WaitPrxKg", "%.2n", CurrencyValue(o.WaitPrxKg));
      add("WaitRsxL", "%.2n", CurrencyValue(o.WaitRsxL));
      add("WaitRsxKg", "%.2n", CurrencyValue(o.WaitRsxKg));
      // The pending totals grow as a side effect of filling a row, so each tank must pass here
      // exactly once. Grade and total rows pass here too; they add nothing because AddSiloTotals
      // does not carry the Wait* fields. Summing those fields there would count them again here.
      waitPrxL_.Add(o.WaitPrxL);
      waitPrxKg_.Add(o.WaitPrxKg);
      waitRsxL_.Add(o.WaitRsxL);
      waitRsxKg_.Add(o.WaitRsxKg);
    }
    // Outside the buffer test, so buffer tanks show their sales here as in the text form. Litres
    // are rounded to two decimals before the picture is applied, kilograms are not.
    add("RNL", f_.FL2, Round(2, o.RealNLitre));
    add("RNK", f_.FK2, o.RealNKg);
    add("RBL", f_.FL2, Round(2, o.RealBLitre));
    add("RBK", f_.FK2, o.RealBKg);
    add("RNR", f_.Money, o.RealNSumma);
    add("RBR", f_.Money, o.RealBSumma);
    // The sum is rounded, not its parts: 10.004 cash and 10.004 non-cash show as 10.00 each but as
    // 20.01 together.
    add("IRL", f_.FL2, Round(2, o.RealNLitre + o.RealBLitre));
    add("IRK", f_.FK2, o.RealNKg + o.RealBKg);
    add("IRR", f_.Money, o.RealNSumma + o.RealBSumma);
  }

  TCloseSmenaRep& rep_;
  TReportOutput& out_;
  TSiloFormats f_;
  TSiloInfo totals_;
  TCurrencySum blkFL_, blkFKg_, blkCL_, blkCKg_, waitPrxL_, waitPrxKg_, waitRsxL_, waitRsxKg_;
};

void FillSiloSection(TCloseSmenaRep& rep, const std::string& textForm, const std::string& htmlTemplate,
                     std::string& sectionText) {
  {
    // A request that names no text form gets Smena2.FRM. Both names are checked against the
    // template folder first, and a refused one throws before any row is built.
    TReportOutput out(rep.Context(), {rep.FormFileName(textForm, "Smena2.FRM")}, rep.HtmlFileName(htmlTemplate));
    TSiloSection section(rep, out);
    section.Build();
    section.Finish();
    // Comes last, so an exception in Build or Finish leaves no half-filled table in the report.
    AppendSection(rep, out, sectionText);
  }
}

}  // namespace

void BuildSiloSection(TCloseSmenaRep& rep, const std::string& textForm, const std::string& htmlTemplate,
                      std::string& sectionText) {
  try {
    FillSiloSection(rep, textForm, htmlTemplate, sectionText);
  } catch (const std::exception& e) {
    // The failure ends here as text in sectionText, so FillSection sees a normal return and
    // appends the message like any section's text.
    ReportSectionFailure(rep, "Ошибка при формировании отчета по резервуарам: "_cp, e, sectionText);
  }
}

}  // namespace koru
