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
#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "Library/AbstractPayment.h"
#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJetFuncUnit.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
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
std::string Text(TClientField& f) { return f.IsNull() ? std::string() : f.AsString(); }

// The rows of the range: one grouped read of BONUS, or the host's rows of the
// open shift; the header variables on both outputs.
void LoadRows(TReportCreator& creator, TIBDatabase& db, std::int32_t begSmena, std::int32_t endSmena, TRepGen& gen,
              THTML_Jet& jet, TClientDataSet& rows) {
  if (!creator.Schema().HasTable("BONUS"))
    throw EReportFrameError("В базе данных нет таблицы бонусов и скидок BONUS"_cp);
  const bool single = begSmena == endSmena;
  if (single) {
    gen.SetVar("SmNum", Format("%3.0d", {begSmena}));
    jet.Add("SmNum", std::to_string(begSmena));
  } else {
    const std::string range = Format("%3.0d", {begSmena}) + " - " + Format("%3.0d", {endSmena});
    gen.SetVar("SmNum", range);
    jet.Add("SmNum", range);
  }
  auto setTime = [&](const char* name, TDateTime t) {
    gen.SetVar(name, FormatDateTime("dd.mm.yyyy hh:nn", t));
    jet.AddDateTime(name, "dd.mm.yyyy hh:nn", t);
  };
  auto setText = [&](const char* name, const std::string& v) {
    gen.SetVar(name, v);
    jet.AddText(name, v);
  };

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

  if (begFound) {
    setTime("BegTime", begTime);
    if (single || endFound) setTime("EndTime", endTime);
    if (single) {
      setText("Operator", ops[0]);
      setText("Operator2", ops[1]);
      setText("Operator3", ops[2]);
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
    return;
  }
  if (IsOpenShift(begSmena)) {
    setText("Operator", AskHost(HostValue::ShiftOperator).AsString());
    setTime("BegTime", OpenShiftBegin());
    setText("EndTime", "не закрыта"_cp);
    setText("Operator2", AskHost(3).AsString());
    setText("Operator3", AskHost(4).AsString());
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
    return;
  }
  throw EReportFrameError(Format("Смена %d не найдена"_cp, {begSmena}));
}

}  // namespace

std::string CreateBonusReport(TReportCreator& creator, std::int32_t begSmena, Variant vidOplFlags, bool nullStr,
                              std::int32_t endSmena, bool showGsmItog, bool showSubVidoplItog, bool cbAllVO,
                              Variant vidOplList) {
  try {
    TIBDatabase& db = creator.StationDb();
    TReportTempFile temp;
    std::string html;
    {
      TFileRepGen gen("C:\\KORU\\FORMS\\REPORT\\Bonus.frm", temp.Name, true, 0, 1, creator.Context().AltDataMode());
      THTML_Jet jet(creator.Context().Settings(), TemplateFile("Отчет по бонусам и скидкам.html"_cp), "", false, 0);
      jet.Init();
      AddCommonReportVars(creator.Context().StationCnfFile(), nullptr, &jet, -1);
      const std::string money = creator.Context().Settings().MoneyFormat;

      TComponent owner;
      TClientDataSet data(&owner);
      LoadRows(creator, db, begSmena, endSmena, gen, jet, data);

      std::vector<TBonusRow> rows;
      TNameList fuels, subs;
      std::vector<std::pair<int, int>> added;  // (fuel, subtype) as added
      for (data.First(); !data.Eof(); data.Next()) {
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
        added.push_back({fuels.Add(r.Gsm), subs.Add(r.Sub)});
        rows.push_back(std::move(r));
      }
      fuels.Sort();
      subs.Sort();
      // The rows of each (pay type, subtype, fuel), in the order read.
      std::map<std::tuple<std::int32_t, int, int>, std::vector<int>> cells;
      std::map<std::pair<std::int32_t, int>, bool> codeHasSub;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const int sub = subs.Position(added[i].second), fuel = fuels.Position(added[i].first);
        cells[{rows[i].VidOpl, sub, fuel}].push_back(static_cast<int>(i));
        codeHasSub[{rows[i].VidOpl, sub}] = true;
      }

      // The pay types of the report.
      BuildVidOplSelection(vidOplFlags, vidOplList);
      const bool everyPayType = cbAllVO || (vidOplFlags.IsArray() && VarArrayHighBound(vidOplFlags, 1) <
                                                                        VarArrayLowBound(vidOplFlags, 1));
      TVidOplList payTypes;
      if (everyPayType) {
        const std::shared_ptr<const TPayTypes> list = CurrentPayTypes();
        if (list->Table.IsArray())
          for (int i = 0; i < list->Count; ++i) payTypes.Add(list->Code(i), list->Table.Get({i, kPayTypeName}).AsString());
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

      bool moneyBasis = false;
      TReportTotals report;
      auto basisMoney = [&](double rowMoney, double lpMoney) { return moneyBasis ? rowMoney : lpMoney; };
      for (const TPayTypeEntry& payType : payTypes.Items()) {
        TGroupTotals pt;
        int previousSub = -1;  // no subtype
        int lastSub = -1;
        for (int s = subs.Count() - 1; s >= 0 && lastSub < 0; --s)
          if (codeHasSub.count({payType.Code, s})) lastSub = s;
        for (int s = 0; s < subs.Count(); ++s) {
          const std::string& sub = subs[s];
          gen.SetVar("Opl", payType.Name);
          gen.SetVar("SubOpl", sub);
          TGroupTotals st;
          for (int f = 0; f < fuels.Count(); ++f) {
            auto cell = cells.find({payType.Code, s, f});
            if (cell == cells.end()) continue;
            TFuelTotals ft;
            for (int index : cell->second) {
              const TBonusRow& r = rows[static_cast<std::size_t>(index)];
              moneyBasis = r.Summa != 0;
              previousSub = s;
              const double rowMoney = r.Summa != 0 ? r.Summa : (r.P - r.B) * r.Price;
              const double shownMoney = r.Rounding ? 0.0 : r.Summa != 0 ? r.Summa : RoundDecimal(2, (r.P - r.B) * r.Price);
              const double shownBMoney = r.Rounding ? r.Summa : RoundDecimal(2, r.B * r.Price);
              const double priceB = r.P == 0 ? 0.0 : RoundDecimal(2, (r.P - r.B) * r.Price / r.P);
              gen.SetVar("GSM", r.GsmRead);
              jet.Add("GSM", HtmlNoBrText(r.GsmRead));
              gen.SetVar("por", creator.Context().Number("%6.2f", r.Porog));
              jet.AddFloat("por", "%.2n", r.Porog);
              gen.SetVar("prc", r.NameBonus);
              jet.Add("prc", HtmlNoBrText(r.NameBonus));
              gen.SetVar("Price", creator.Context().Number("%7.2n", r.Price));
              jet.AddMoney("Price", "", r.Price);
              gen.SetVar("PriceB", r.P == 0 ? Format("%8.d", {0}) : creator.Context().Number("%8.2n", priceB));
              jet.AddMoney("PriceB", "", priceB);
              gen.SetVar("Prodano", creator.Context().Number("%10.2f", RoundDecimal(2, r.P - r.B)));
              jet.AddFloat("Prodano", "%.2n", RoundDecimal(2, r.P - r.B));
              gen.SetVar("BonusL", creator.Context().Number("%9.2f", Shown(r.B)));
              jet.AddFloat("BonusL", "%.2n", Shown(r.B));
              gen.SetVar("AllL", creator.Context().Number("%10.2f", Shown(r.P)));
              jet.AddFloat("AllL", "%.2n", Shown(r.P));
              gen.SetVar("Money", creator.Context().Number("%10.2n", shownMoney));
              jet.AddMoney("Money", "", shownMoney);
              gen.SetVar("BMoney", creator.Context().Number("%9.2n", shownBMoney));
              jet.AddMoney("BMoney", "", shownBMoney);
              if (r.Rounding) {
                // A money correction: its litres count nowhere.
                ft.RoundSum += r.Summa;
                report.BMoney += r.Summa;
              } else {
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
              gen.PrintRepeat();
              jet.EndLine();
              ++ft.Count, ++st.Count, ++pt.Count, ++report.Count;
            }
            if (ft.Count == 0) continue;
            const double lp = RoundDecimal(2, (ft.P - ft.B) * ft.LastPrice);
            gen.ClearVars();
            gen.SetVar("GSM", "Итого:"_cp);
            gen.SetVar("Price", creator.Context().Number("%7.2n", ft.LastPrice));
            gen.SetVar("PriceB", ft.P == 0 ? Format("%8.d", {0})
                                           : creator.Context().Number("%8.2n", RoundDecimal(2, (ft.P - ft.B) * ft.LastPrice / ft.P)));
            gen.SetVar("Prodano", creator.Context().Number("%10.2f", Shown(ft.P - ft.B)));
            gen.SetVar("BonusL", creator.Context().Number("%9.2f", Shown(ft.B)));
            gen.SetVar("AllL", creator.Context().Number("%10.2f", Shown(ft.P)));
            gen.SetVar("Money", creator.Context().Number("%10.2n", Shown(basisMoney(ft.RowMoney, lp))));
            gen.SetVar("BMoney", creator.Context().Number("%9.2n", RoundDecimal(2, ft.LastPrice * ft.B)));
            gen.PrintRepeat();
            gen.ClearVars();
            if (showGsmItog) {
              jet.Add("GSM", "Итог по ГСМ"_cp);
              jet.AddFloat("Prodano", "%.2n", Shown(ft.P - ft.B));
              jet.AddFloat("BonusL", "%.2n", Shown(ft.B));
              jet.AddFloat("AllL", "%.2n", Shown(ft.P));
              jet.AddMoney("Money", "", Shown(basisMoney(ft.RowMoney, lp)));
              jet.AddMoney("BMoney", "", Shown(ft.RowBMoney));
              jet.EndLine();
            }
            st.AddFuel(ft);
            pt.AddFuel(ft);
          }

          const double stMoney = Shown(basisMoney(st.RowMoney, st.LpMoney));
          gen.SetVar("ProdAL2", creator.Context().Number("%10f", Shown(st.P - st.B)));
          gen.SetVar("BonAL2", creator.Context().Number("%9f", Shown(st.B)));
          gen.SetVar("AllAL2", creator.Context().Number("%10f", Shown(st.P)));
          gen.SetVar("MoneyA2", creator.Context().Number("%10n", stMoney));
          gen.SetVar("BMonA2", creator.Context().Number("%9n", Shown(st.BMoney)));
          if (st.Count > 0) {
            jet.AddText("SubOpl", sub);
            if (showSubVidoplItog) {
              jet.Add("GSM", "<b>ИТОГО:</b>"_cp);
              jet.AddFloat("Prodano", "%.2n", Shown(st.P - st.B));
              jet.AddFloat("BonusL", "%.2n", Shown(st.B));
              jet.AddFloat("AllL", "%.2n", Shown(st.P));
              jet.AddMoney("Money", "", stMoney);
              jet.AddMoney("BMoney", "", Shown(st.BMoney));
              jet.EndLine();
            }
            jet.EndIGroup();
          }

          const bool payTypeEnds = lastSub >= 0 && lastSub == previousSub;
          if (payTypeEnds) {
            const double ptMoney = Shown(basisMoney(pt.RowMoney, pt.LpMoney));
            gen.SetVar("Opl2", "Итого:"_cp);
            gen.SetVar("ProdAL", creator.Context().Number("%10f", Shown(pt.P - pt.B)));
            gen.SetVar("BonusAL", creator.Context().Number("%9f", Shown(pt.B)));
            gen.SetVar("AllAL", creator.Context().Number("%10f", Shown(pt.P)));
            gen.SetVar("MoneyA", creator.Context().Number("%10n", ptMoney));
            gen.SetVar("BMoneyA", creator.Context().Number("%9n", Shown(pt.BMoney)));
            jet.AddText("VidOpl", payType.Name);
            jet.AddOutItogFloat("ProdAL", "%.2n", Shown(pt.P - pt.B));
            jet.AddOutItogFloat("BonusAL", "%.2n", Shown(pt.B));
            jet.AddOutItogFloat("AllAL", "%.2n", Shown(pt.P));
            jet.AddOutItogFloat("MoneyA", money, ptMoney);
            jet.AddOutItogFloat("BMoneyA", money, Shown(pt.RowBMoney));
            jet.EndOGroup();
            previousSub = -1;
          }
          if (st.Count > 0 || nullStr) {
            gen.EndGroup();
            // The pay type's line shows only under its last subtype.
            for (const char* v : {"Opl2", "ProdAL", "BonusAL", "AllAL", "MoneyA", "BMoneyA"}) gen.SetVar(v, "");
          }
          if (s == subs.Count() - 1 && pt.Count == 0 && nullStr) {
            jet.AddText("VidOpl", payType.Name);
            for (const char* v : {"ProdAL", "BonusAL", "AllAL"}) jet.AddOutItogFloat(v, "%.2n", 0);
            for (const char* v : {"MoneyA", "BMoneyA"}) jet.AddOutItogFloat(v, money, 0);
            jet.EndOGroup();
          }
        }
      }

      if (report.Count > 0) {
        gen.SetVar("Summa", creator.Context().Number("%10n", Shown(report.Money)));
        gen.SetVar("BSumma", creator.Context().Number("%9n", Shown(report.BMoney)));
        gen.SetVar("Litre", creator.Context().Number("%10n", Shown(report.Paid)));
        gen.SetVar("BLitre", creator.Context().Number("%9n", Shown(report.BonusL)));
        gen.SetVar("ALitre", creator.Context().Number("%10n", Shown(report.Paid + report.BonusL)));
        jet.AddMoney("Summa", "", Shown(report.Money));
        jet.AddMoney("BSumma", "", Shown(report.BMoney));
        jet.AddFloat("Litre", "%.2n", Shown(report.Paid));
        jet.AddFloat("BLitre", "%.2n", Shown(report.BonusL));
        jet.AddFloat("ALitre", "%.2n", Shown(report.Paid + report.BonusL));
      }
      gen.EndReport();
      jet.EndDoc();
      jet.GetReady(html);
    }
    std::string text;
    LoadFileToString(temp.Name, text);
    creator.Html = html;
    return text;
  } catch (...) {
    RaiseWrapped("Отчет по бонусам и скидкам"_cp);
  }
}

}  // namespace koru
