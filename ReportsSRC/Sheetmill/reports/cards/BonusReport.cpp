// The bonus and discount report: the fuel sold under the station's bonus and
// discount rules over a shift or a range of shifts, as the station recorded
// it in BONUS (the open shift's rows from the host), one line per pay type,
// pay subtype, fuel and rule, with totals per fuel, subtype, pay type and for
// the report. Filled as the text form "Bonus.frm" and the HTML template
// "Отчет по бонусам и скидкам" at once.
//
// The money figure of every total line follows the money basis: whether the
// most recently read row carried its own sum (the station recorded the money)
// or not (the money is litres times price).
//
// Made in three steps: LoadBonusData reads the range's shift header and its
// bonus lines, GroupBonusLines puts them under the report's pay types,
// subtypes and fuels with every total, WriteBonusReport fills both forms.
#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJetFuncUnit.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/ClientDataSetCopy.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/cards/CardsReports.h"
#include "platform/db/ClientDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

namespace {

// One bonus line as read (the sums of its rule over the range).
struct TBonusRow {
  std::int32_t VidOpl = 0;
  std::string Sub, Gsm;  // trimmed
  std::string GsmRead, NameBonus;
  double Porog = 0, Price = 0, P = 0, B = 0, Summa = 0;
  bool Rounding = false;
};

// The pay types of one report: code and name, in the order added, each code
// once.
class TVidOplList {
 public:
  int IndexOfCode(std::int32_t code) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (items_[i].Code == code) return static_cast<int>(i);
    return -1;
  }
  void Add(std::int32_t code, const std::string& name) {
    if (IndexOfCode(code) < 0) items_.push_back({code, name});
  }
  const std::vector<TPayTypeEntry>& Items() const { return items_; }

 private:
  std::vector<TPayTypeEntry> items_;
};

// The distinct values of a column, sorted without letter case (the first
// spelling met stays); rows are matched to them without letter case too, so
// that a row written in another case is not lost.
class TNameList {
 public:
  int Add(const std::string& s) {
    const std::string key = AnsiUpperCase(s);
    auto it = index_.find(key);
    if (it != index_.end()) return it->second;
    const int i = static_cast<int>(names_.size());
    names_.push_back(s);
    index_.emplace(key, i);
    return i;
  }
  // Sorts the names; Position maps an index given by Add to its place.
  void Sort() {
    std::vector<int> order(names_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return AnsiCompareText(names_[a], names_[b]) < 0; });
    position_.assign(names_.size(), 0);
    std::vector<std::string> sorted;
    for (std::size_t k = 0; k < order.size(); ++k) {
      position_[order[k]] = static_cast<int>(k);
      sorted.push_back(names_[order[k]]);
    }
    names_ = std::move(sorted);
  }
  int Position(int added) const { return position_[added]; }
  int Count() const { return static_cast<int>(names_.size()); }
  const std::string& operator[](int i) const { return names_[i]; }

 private:
  std::vector<std::string> names_;
  std::map<std::string, int> index_;
  std::vector<int> position_;
};

struct TFuelTotals {
  double LastPrice = 0, B = 0, P = 0, RowMoney = 0, RowBMoney = 0, RoundSum = 0;
  int Count = 0;
};
// A subtype's or a pay type's totals.
struct TGroupTotals {
  double B = 0, P = 0, LpMoney = 0, BMoney = 0, RowMoney = 0, RowBMoney = 0;
  int Count = 0;
  void AddFuel(const TFuelTotals& f) {
    B += f.B;
    P += f.P;
    LpMoney += (f.P - f.B) * f.LastPrice;
    BMoney += f.LastPrice * f.B + f.RoundSum;
  }
};
struct TReportTotals {
  double Money = 0, BMoney = 0, Paid = 0, BonusL = 0;
  int Count = 0;
};

double Num(TClientField& f) { return f.IsNull() ? 0.0 : f.AsFloat(); }

// A figure as it is shown, with two decimals: rounded half away from zero on
// its decimal value before it is formatted, as the rows' sold litres are.
// Litres come with three decimals, and 71,845 l held in a double lies just
// below the half, which the formatter alone would round down: a fuel of one
// row would show 71,85 l sold on its row and 71,84 on its total.
double Shown(double v) { return RoundDecimal(2, v); }
// The litres sold without the bonus as shown beside the bonus litres and
// all litres: the shown all less the shown bonus, so that the two shown
// parts always add up to the shown whole.
double ShownSold(double all, double bonus) { return Shown(Shown(all) - Shown(bonus)); }
std::string Text(TClientField& f) { return f.IsNull() ? std::string() : f.AsString(); }

// ---- Load -------------------------------------------------------------

// A header variable of both forms: a time ("dd.mm.yyyy hh:nn") or a text,
// in the order the forms get them.
struct THeaderVar {
  const char* Name;
  bool IsTime;
  TDateTime Time;
  std::string Text;
};
struct TBonusData {
  std::string SmNumText, SmNumHtml;  // the shift or range caption
  std::vector<THeaderVar> Header;
  std::vector<TBonusRow> Rows;  // in the order read
};

TBonusRow ReadBonusRow(TClientDataSet& data) {
  TBonusRow r;
  r.VidOpl = data.FieldByName("VIDOPL").IsNull() ? 0 : data.FieldByName("VIDOPL").AsInteger();
  r.GsmRead = Text(data.FieldByName("GSM"));
  r.Gsm = Trim(r.GsmRead);
  r.Sub = Trim(Text(data.FieldByName("SUBVIDOPL")));
  r.NameBonus = Text(data.FieldByName("NAMEBONUS"));
  r.Rounding = r.NameBonus == "ОКРУГЛЕНИЕ"_cp;
  r.Porog = Num(data.FieldByName("POROG"));
  r.Price = Num(data.FieldByName("PRICE"));
  r.P = Num(data.FieldByName("PRODANOL"));
  r.B = Num(data.FieldByName("BONUSL"));
  r.Summa = Num(data.FieldByName("SUMMA"));
  return r;
}

// The bonus lines of the range: one grouped read of BONUS for a logged
// shift, else the host's rows when the first shift is the open one (its KA
// rows dropped unless the alternative data mode holds); the shift header
// from the shift log or the host.
TBonusData LoadBonusData(TReportCreator& creator, TIBDatabase& db, std::int32_t begSmena, std::int32_t endSmena) {
  if (!creator.Schema().HasTable("BONUS"))
    throw EReportFrameError("В базе данных нет таблицы бонусов и скидок BONUS"_cp);
  TBonusData d;
  const bool single = begSmena == endSmena;
  if (single) {
    d.SmNumText = Format("%3.0d", {begSmena});
    d.SmNumHtml = std::to_string(begSmena);
  } else {
    d.SmNumText = d.SmNumHtml = Format("%3.0d", {begSmena}) + " - " + Format("%3.0d", {endSmena});
  }
  auto time = [&](const char* name, TDateTime t) { d.Header.push_back({name, true, t, std::string()}); };
  auto text = [&](const char* name, const std::string& v) { d.Header.push_back({name, false, 0, v}); };

  TReportQuery log(db, "SELECT * FROM SMLOG WHERE SMNUM IN (:pBegSm, :pEndSm)", creator.Context().RowCap());
  log.ParamByName("pBegSm").SetAsInteger(begSmena);
  log.ParamByName("pEndSm").SetAsInteger(endSmena);
  log.Open();
  bool begFound = false, endFound = false;
  TDateTime begTime = 0, endTime = 0;
  std::string ops[3];
  for (; !log.Eof(); log.Next()) {
    const std::int32_t no = log.FieldByName("SMNUM").AsInteger();
    if (no == begSmena) {
      begFound = true;
      begTime = log.FieldByName("BEGTIME").AsDateTime();
      if (single) {
        endTime = log.FieldByName("ENDTIME").AsDateTime();
        const char* names[3] = {"OPERATOR", "OPERATOR2", "OPERATOR3"};
        for (int i = 0; i < 3; ++i) {
          TField& f = log.FieldByName(names[i]);
          ops[i] = f.IsNull() ? std::string() : f.AsString();
        }
      }
    }
    if (no == endSmena && !single) {
      endFound = true;
      endTime = log.FieldByName("ENDTIME").AsDateTime();
    }
  }

  TComponent owner;
  TClientDataSet rows(&owner);
  if (begFound) {
    time("BegTime", begTime);
    if (single || endFound) time("EndTime", endTime);
    if (single) {
      text("Operator", ops[0]);
      text("Operator2", ops[1]);
      text("Operator3", ops[2]);
    }
    TReportQuery q(db,
                   "SELECT VidOpl, SubVidOpl, GSM, Porog, NameBonus, Price, Sum(ProdanoL) AS ProdanoL, "
                   "Sum(BonusL) AS BonusL, Sum(Summa) AS Summa\r\nFROM Bonus\r\n"
                   "WHERE SmenaNum BETWEEN :pBegSm AND :pEndSm" +
                       std::string(creator.Context().AltData() ? "" : " AND KA = 0") +
                       "\r\nGROUP BY VidOpl, SubVidOpl, GSM, Porog, NameBonus, Price", creator.Context().RowCap());
    q.ParamByName("pBegSm").SetAsInteger(begSmena);
    q.ParamByName("pEndSm").SetAsInteger(endSmena);
    CopyToClientDataSet(q.DataSet(), rows);
  } else if (IsOpenShift(creator.Context(), begSmena)) {
    text("Operator", OpenShiftOperator(creator.Context()));
    time("BegTime", OpenShiftBegin(creator.Context()));
    text("EndTime", "не закрыта"_cp);
    text("Operator2", OpenShiftOperator(creator.Context(), 2));
    text("Operator3", OpenShiftOperator(creator.Context(), 3));
    // An open shift without the host's rows would print as one without bonuses.
    if (!creator.SaveCurrentData) throw EReportFrameError("not assigned SaveCurrentData");
    TReportQuery structure(db, "SELECT * FROM BONUS WHERE SMENANUM = -1", creator.Context().RowCap());
    CopyDataSetStructure(structure.DataSet(), rows);
    creator.SaveCurrentData(5, rows);
    if (!creator.Context().AltData() && rows.FindField("KA")) {
      rows.First();
      while (!rows.Eof()) {
        TClientField& ka = rows.FieldByName("KA");
        if (!ka.IsNull() && ka.AsInteger() == 1)
          rows.Delete();
        else
          rows.Next();
      }
    }
  } else {
    throw EReportFrameError(Format("Смена %d не найдена"_cp, {begSmena}));
  }
  for (rows.First(); !rows.Eof(); rows.Next()) d.Rows.push_back(ReadBonusRow(rows));
  return d;
}

// ---- Group ------------------------------------------------------------

// The report's tree: pay types, each with every subtype of the report (in
// name order, empty ones too), each with the fuels it sold (in name order),
// each with its lines in the order read; every level with its totals and its
// money basis (whether its last line carried its own sum).
struct TFuelGroup {
  std::vector<const TBonusRow*> Lines;
  TFuelTotals Totals;
  bool MoneyBasis = false;
};
struct TSubGroup {
  std::string Name;
  std::vector<TFuelGroup> Fuels;
  TGroupTotals Totals;
  bool MoneyBasis = false;
};
struct TPayTypeGroup {
  TPayTypeEntry PayType;
  std::vector<TSubGroup> Subs;
  TGroupTotals Totals;
  int LastSub = -1;  // the last subtype with lines, -1 for none
  bool MoneyBasis = false;
};
struct TBonusGroups {
  std::vector<TPayTypeGroup> PayTypes;
  TReportTotals Report;
};

// The pay types of the report: every listed one (and every code the lines
// carry, named after its base code) when all are asked, else the flagged
// ones.
TVidOplList ReportPayTypes(Variant vidOplFlags, const Variant& vidOplList, bool cbAllVO,
                           const std::vector<TBonusRow>& rows) {
  BuildVidOplSelection(vidOplFlags, vidOplList);
  const bool everyPayType = cbAllVO || (vidOplFlags.IsArray() && VarArrayHighBound(vidOplFlags, 1) <
                                                                    VarArrayLowBound(vidOplFlags, 1));
  TVidOplList payTypes;
  if (everyPayType) {
    for (const TPayTypeEntry& p : HostPayTypes()) payTypes.Add(p.Code, p.Name);
    for (const TBonusRow& r : rows) {
      if (payTypes.IndexOfCode(r.VidOpl) >= 0) continue;
      const int base = payTypes.IndexOfCode(r.VidOpl % 100);
      std::string name = base < 0 ? std::string() : payTypes.Items()[static_cast<std::size_t>(base)].Name;
      if (Trim(name).empty()) name = "Неизвестный"_cp;
      payTypes.Add(r.VidOpl, Format("%s (%s)", {name, std::to_string(r.VidOpl)}));
    }
  } else {
    if (!vidOplFlags.IsArray() && !vidOplFlags.IsEmpty())
      throw EReportFrameError("Виды оплаты отчета переданы не массивом"_cp);
    for (const TPayTypeEntry& p : FlaggedPayTypes(vidOplFlags)) payTypes.Add(p.Code, p.Name);
  }
  return payTypes;
}

// One line into its fuel's, subtype's, pay type's and the report's totals.
void AddLine(const TBonusRow& r, TFuelTotals& ft, TGroupTotals& st, TGroupTotals& pt, TReportTotals& report) {
  if (r.Rounding) {
    // A money correction: its litres count nowhere.
    ft.RoundSum += r.Summa;
    report.BMoney += r.Summa;
  } else {
    const double rowMoney = r.Summa != 0 ? r.Summa : (r.P - r.B) * r.Price;
    ft.LastPrice = r.Price;
    ft.B += r.B;
    ft.P += r.P;
    ft.RowMoney += rowMoney;
    ft.RowBMoney += r.B * r.Price;
    st.RowMoney += rowMoney;
    pt.RowMoney += rowMoney;
    pt.RowBMoney += r.B * r.Price;
    report.Money += rowMoney;
    report.BMoney += r.B * r.Price;
    report.Paid += r.P - r.B;
    report.BonusL += r.B;
  }
  ++ft.Count, ++st.Count, ++pt.Count, ++report.Count;
}

TBonusGroups GroupBonusLines(const std::vector<TBonusRow>& rows, const TVidOplList& payTypes) {
  TNameList fuels, subs;
  std::vector<std::pair<int, int>> added;  // (fuel, subtype) as added
  for (const TBonusRow& r : rows) added.push_back({fuels.Add(r.Gsm), subs.Add(r.Sub)});
  fuels.Sort();
  subs.Sort();
  // The lines of each (pay type, subtype, fuel), in the order read.
  std::map<std::tuple<std::int32_t, int, int>, std::vector<int>> cells;
  std::map<std::pair<std::int32_t, int>, bool> codeHasSub;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int sub = subs.Position(added[i].second), fuel = fuels.Position(added[i].first);
    cells[{rows[i].VidOpl, sub, fuel}].push_back(static_cast<int>(i));
    codeHasSub[{rows[i].VidOpl, sub}] = true;
  }

  TBonusGroups g;
  for (const TPayTypeEntry& payType : payTypes.Items()) {
    TPayTypeGroup pt;
    pt.PayType = payType;
    for (int s = subs.Count() - 1; s >= 0 && pt.LastSub < 0; --s)
      if (codeHasSub.count({payType.Code, s})) pt.LastSub = s;
    for (int s = 0; s < subs.Count(); ++s) {
      TSubGroup st;
      st.Name = subs[s];
      for (int f = 0; f < fuels.Count(); ++f) {
        auto cell = cells.find({payType.Code, s, f});
        if (cell == cells.end()) continue;
        TFuelGroup ft;
        for (int index : cell->second) {
          const TBonusRow& r = rows[static_cast<std::size_t>(index)];
          ft.Lines.push_back(&r);
          AddLine(r, ft.Totals, st.Totals, pt.Totals, g.Report);
          ft.MoneyBasis = st.MoneyBasis = pt.MoneyBasis = r.Summa != 0;
        }
        st.Totals.AddFuel(ft.Totals);
        pt.Totals.AddFuel(ft.Totals);
        st.Fuels.push_back(std::move(ft));
      }
      pt.Subs.push_back(std::move(st));
    }
    g.PayTypes.push_back(std::move(pt));
  }
  return g;
}

// ---- Write ------------------------------------------------------------

// What the request asks of the layout.
struct TBonusLayout {
  bool NullStr = false;            // empty subtypes and pay types shown
  bool ShowGsmItog = false;        // a total line per fuel in the HTML
  bool ShowSubVidoplItog = false;  // a total line per subtype in the HTML
};

void WriteHeader(const TBonusData& d, TRepGen& gen, THTML_Jet& jet) {
  gen.SetVar("SmNum", d.SmNumText);
  jet.Add("SmNum", d.SmNumHtml);
  for (const THeaderVar& v : d.Header) {
    if (v.IsTime) {
      gen.SetVar(v.Name, FormatDateTime("dd.mm.yyyy hh:nn", v.Time));
      jet.AddDateTime(v.Name, "dd.mm.yyyy hh:nn", v.Time);
    } else {
      gen.SetVar(v.Name, v.Text);
      jet.AddText(v.Name, v.Text);
    }
  }
}

void WriteLine(const TReportContext& c, const TBonusRow& r, TRepGen& gen, THTML_Jet& jet) {
  const double shownMoney = r.Rounding ? 0.0 : r.Summa != 0 ? r.Summa : RoundDecimal(2, (r.P - r.B) * r.Price);
  const double shownBMoney = r.Rounding ? r.Summa : RoundDecimal(2, r.B * r.Price);
  const double priceB = r.P == 0 ? 0.0 : RoundDecimal(2, (r.P - r.B) * r.Price / r.P);
  gen.SetVar("GSM", r.GsmRead);
  jet.Add("GSM", HtmlNoBrText(r.GsmRead));
  gen.SetVar("por", c.Number("%6.2f", r.Porog));
  jet.AddFloat("por", "%.2n", r.Porog);
  gen.SetVar("prc", r.NameBonus);
  jet.Add("prc", HtmlNoBrText(r.NameBonus));
  gen.SetVar("Price", c.Number("%7.2n", r.Price));
  jet.AddMoney("Price", "", r.Price);
  gen.SetVar("PriceB", r.P == 0 ? Format("%8.d", {0}) : c.Number("%8.2n", priceB));
  jet.AddMoney("PriceB", "", priceB);
  gen.SetVar("Prodano", c.Number("%10.2f", ShownSold(r.P, r.B)));
  jet.AddFloat("Prodano", "%.2n", ShownSold(r.P, r.B));
  gen.SetVar("BonusL", c.Number("%9.2f", Shown(r.B)));
  jet.AddFloat("BonusL", "%.2n", Shown(r.B));
  gen.SetVar("AllL", c.Number("%10.2f", Shown(r.P)));
  jet.AddFloat("AllL", "%.2n", Shown(r.P));
  gen.SetVar("Money", c.Number("%10.2n", shownMoney));
  jet.AddMoney("Money", "", shownMoney);
  gen.SetVar("BMoney", c.Number("%9.2n", shownBMoney));
  jet.AddMoney("BMoney", "", shownBMoney);
  gen.PrintRepeat();
  jet.EndLine();
}

// A total line of the HTML (a fuel's or a subtype's): litres paid, bonus
// and sold, money and bonus money.
void WriteHtmlTotalLine(const std::string& caption, double p, double b, double money, double bMoney, THTML_Jet& jet) {
  jet.Add("GSM", caption);
  jet.AddFloat("Prodano", "%.2n", ShownSold(p, b));
  jet.AddFloat("BonusL", "%.2n", Shown(b));
  jet.AddFloat("AllL", "%.2n", Shown(p));
  jet.AddMoney("Money", "", money);
  jet.AddMoney("BMoney", "", bMoney);
  jet.EndLine();
}

// The fuel's total: always in the text form, in the HTML when asked.
void WriteFuelTotal(const TReportContext& c, const TFuelGroup& fg, const TBonusLayout& layout, TRepGen& gen,
                    THTML_Jet& jet) {
  const TFuelTotals& ft = fg.Totals;
  const double lp = RoundDecimal(2, (ft.P - ft.B) * ft.LastPrice);
  const double money = Shown(fg.MoneyBasis ? ft.RowMoney : lp);
  gen.ClearVars();
  gen.SetVar("GSM", "Итого:"_cp);
  gen.SetVar("Price", c.Number("%7.2n", ft.LastPrice));
  gen.SetVar("PriceB", ft.P == 0 ? Format("%8.d", {0})
                                 : c.Number("%8.2n", RoundDecimal(2, (ft.P - ft.B) * ft.LastPrice / ft.P)));
  gen.SetVar("Prodano", c.Number("%10.2f", ShownSold(ft.P, ft.B)));
  gen.SetVar("BonusL", c.Number("%9.2f", Shown(ft.B)));
  gen.SetVar("AllL", c.Number("%10.2f", Shown(ft.P)));
  gen.SetVar("Money", c.Number("%10.2n", money));
  gen.SetVar("BMoney", c.Number("%9.2n", RoundDecimal(2, ft.LastPrice * ft.B)));
  gen.PrintRepeat();
  gen.ClearVars();
  if (layout.ShowGsmItog) WriteHtmlTotalLine("Итог по ГСМ"_cp, ft.P, ft.B, money, Shown(ft.RowBMoney), jet);
}

// The subtype's total: the text form's group variables always, the HTML's
// group (and its total line when asked) for a subtype with lines.
void WriteSubTotal(const TReportContext& c, const TSubGroup& sg, const TBonusLayout& layout, TRepGen& gen,
                   THTML_Jet& jet) {
  const TGroupTotals& st = sg.Totals;
  const double stMoney = Shown(sg.MoneyBasis ? st.RowMoney : st.LpMoney);
  gen.SetVar("ProdAL2", c.Number("%10f", ShownSold(st.P, st.B)));
  gen.SetVar("BonAL2", c.Number("%9f", Shown(st.B)));
  gen.SetVar("AllAL2", c.Number("%10f", Shown(st.P)));
  gen.SetVar("MoneyA2", c.Number("%10n", stMoney));
  gen.SetVar("BMonA2", c.Number("%9n", Shown(st.BMoney)));
  if (st.Count == 0) return;
  jet.AddText("SubOpl", sg.Name);
  if (layout.ShowSubVidoplItog) WriteHtmlTotalLine("<b>ИТОГО:</b>"_cp, st.P, st.B, stMoney, Shown(st.BMoney), jet);
  jet.EndIGroup();
}

// The pay type's total, after its last subtype with lines.
void WritePayTypeTotal(const TReportContext& c, const TPayTypeGroup& pg, const std::string& money, TRepGen& gen,
                       THTML_Jet& jet) {
  const TGroupTotals& pt = pg.Totals;
  const double ptMoney = Shown(pg.MoneyBasis ? pt.RowMoney : pt.LpMoney);
  gen.SetVar("Opl2", "Итого:"_cp);
  gen.SetVar("ProdAL", c.Number("%10f", ShownSold(pt.P, pt.B)));
  gen.SetVar("BonusAL", c.Number("%9f", Shown(pt.B)));
  gen.SetVar("AllAL", c.Number("%10f", Shown(pt.P)));
  gen.SetVar("MoneyA", c.Number("%10n", ptMoney));
  gen.SetVar("BMoneyA", c.Number("%9n", Shown(pt.BMoney)));
  jet.AddText("VidOpl", pg.PayType.Name);
  jet.AddOutItogFloat("ProdAL", "%.2n", ShownSold(pt.P, pt.B));
  jet.AddOutItogFloat("BonusAL", "%.2n", Shown(pt.B));
  jet.AddOutItogFloat("AllAL", "%.2n", Shown(pt.P));
  jet.AddOutItogFloat("MoneyA", money, ptMoney);
  jet.AddOutItogFloat("BMoneyA", money, Shown(pt.RowBMoney));
  jet.EndOGroup();
}

void WriteReportTotal(const TReportContext& c, const TReportTotals& report, TRepGen& gen, THTML_Jet& jet) {
  if (report.Count == 0) return;
  gen.SetVar("Summa", c.Number("%10n", Shown(report.Money)));
  gen.SetVar("BSumma", c.Number("%9n", Shown(report.BMoney)));
  gen.SetVar("Litre", c.Number("%10n", ShownSold(report.Paid + report.BonusL, report.BonusL)));
  gen.SetVar("BLitre", c.Number("%9n", Shown(report.BonusL)));
  gen.SetVar("ALitre", c.Number("%10n", Shown(report.Paid + report.BonusL)));
  jet.AddMoney("Summa", "", Shown(report.Money));
  jet.AddMoney("BSumma", "", Shown(report.BMoney));
  jet.AddFloat("Litre", "%.2n", ShownSold(report.Paid + report.BonusL, report.BonusL));
  jet.AddFloat("BLitre", "%.2n", Shown(report.BonusL));
  jet.AddFloat("ALitre", "%.2n", Shown(report.Paid + report.BonusL));
}

void WriteBonusReport(const TReportContext& c, const TBonusData& data, const TBonusGroups& groups,
                      const TBonusLayout& layout, TRepGen& gen, THTML_Jet& jet) {
  const std::string money = c.Settings().MoneyFormat;
  WriteHeader(data, gen, jet);
  for (const TPayTypeGroup& pg : groups.PayTypes) {
    for (std::size_t s = 0; s < pg.Subs.size(); ++s) {
      const TSubGroup& sg = pg.Subs[s];
      gen.SetVar("Opl", pg.PayType.Name);
      gen.SetVar("SubOpl", sg.Name);
      for (const TFuelGroup& fg : sg.Fuels) {
        for (const TBonusRow* r : fg.Lines) WriteLine(c, *r, gen, jet);
        WriteFuelTotal(c, fg, layout, gen, jet);
      }
      WriteSubTotal(c, sg, layout, gen, jet);
      if (static_cast<int>(s) == pg.LastSub) WritePayTypeTotal(c, pg, money, gen, jet);
      if (sg.Totals.Count > 0 || layout.NullStr) {
        gen.EndGroup();
        // The pay type's line shows only under its last subtype.
        for (const char* v : {"Opl2", "ProdAL", "BonusAL", "AllAL", "MoneyA", "BMoneyA"}) gen.SetVar(v, "");
      }
      if (s + 1 == pg.Subs.size() && pg.Totals.Count == 0 && layout.NullStr) {
        jet.AddText("VidOpl", pg.PayType.Name);
        for (const char* v : {"ProdAL", "BonusAL", "AllAL"}) jet.AddOutItogFloat(v, "%.2n", 0);
        for (const char* v : {"MoneyA", "BMoneyA"}) jet.AddOutItogFloat(v, money, 0);
        jet.EndOGroup();
      }
    }
  }
  WriteReportTotal(c, groups.Report, gen, jet);
}

}  // namespace

std::string CreateBonusReport(TReportCreator& creator, std::int32_t begSmena, Variant vidOplFlags, bool nullStr,
                              std::int32_t endSmena, bool showGsmItog, bool showSubVidoplItog, bool cbAllVO,
                              Variant vidOplList) {
  try {
    TIBDatabase& db = creator.StationDb();
    const TReportContext& c = creator.Context();
    TReportOutput out(c, {TextFormFile("Bonus.frm")}, TemplateFile("Отчет по бонусам и скидкам.html"_cp));
    AddCommonReportVars(c.StationCnfFile(), nullptr, &out.Html(), -1);

    const TBonusData data = LoadBonusData(creator, db, begSmena, endSmena);
    const TBonusGroups groups = GroupBonusLines(data.Rows, ReportPayTypes(vidOplFlags, vidOplList, cbAllVO, data.Rows));
    WriteBonusReport(c, data, groups, {nullStr, showGsmItog, showSubVidoplItog}, out.Text(), out.Html());
    return out.FinishInto(creator);
  } catch (...) {
    RaiseWrapped("Отчет по бонусам и скидкам"_cp);
  }
}

}  // namespace koru
