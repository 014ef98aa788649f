// Section 4 of the shift report, the money section ("Smena3" and
// "Финансовый отчет"): fuel sold by grade and pay type with its cash,
// non-cash and overall groups, goods sold through the cash registers'
// goods sections and their VAT rows, the totals per pay type, and per cash
// register the money received, handed over and passed on. The text form and
// the HTML template are filled in one pass.
#include <array>
#include <cmath>
#include <memory>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJetFuncUnit.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/reports/shift/CloseSmenaRep.h"
#include "ReportsSRC/Sheetmill/reports/shift/SectionKit.h"
#include "ReportsSRC/Sheetmill/reports/shift/MoneyData.h"
#include "ReportsSRC/Sheetmill/reports/shift/ShiftSections.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

namespace {

// Scaled counts ten-thousandths, so 12.34 is held as 123400 and comes back as 12.34.
double Dbl(const TCurrency& c) { return static_cast<double>(c.Scaled) / 10000.0; }
// Sums kept as currency have four decimals.
void AddCur(double& field, double value) { field = std::llround((field + value) * 10000.0) / 10000.0; }
// Here the added value alone is rounded to ten-thousandths, since the running total is already a
// whole number of them. The overload for double rounds the new total instead.
void AddCur(TCurrency& field, double value) { field.Scaled += std::llround(value * 10000.0); }
// The five sums of a set of sales lines.
struct TFive {
  // S is the money of the sale and Sc the same goods at the price-list sum. Their difference is
  // the discount that FiveCells prints.
  double L = 0, K = 0, S = 0, Sc = 0, Kol = 0;
  void Add(const TSaleItem& i) {
    L += i.Litre;
    K += i.Kg;
    S += Dbl(i.Summa);
    Sc += Dbl(i.PriceSumma);
    Kol += Dbl(i.Count);
  }
};

struct TPayTypeTotals {
  // Filled by FuelRows and then by GoodsRow. Count takes both the fuel lines' counts and the
  // number of goods lines, so it belongs to neither alone.
  double FuelL = 0, FuelKg = 0, FuelSum = 0, Count = 0, GoodsQty = 0, GoodsSum = 0;
};

struct TCashDeskRec {
  // The plain fields add up all shifts of the report, PrinBeg holds the first shift's share, and
  // the fields ending in End hold the last shift's. CashSum starts as check cash and gets the
  // goods sum added before Peredano is worked out from it.
  double Prin = 0, PrinBeg = 0, PrinEnd = 0, Sdano = 0, SdanoEnd = 0, CashSum = 0, CashSumEnd = 0, GoodsSum = 0,
         GoodsSumEnd = 0, Peredano = 0, PeredanoEnd = 0;
};

// Types 1 to 5, 7 and 8. Type 0 is the cash group, and type 6 belongs to no group, not even the
// overall one.
bool IsNonCash(int checkType) { return checkType >= 1 && checkType <= 8 && checkType != 6; }

// Serves one Build call: the members are running sums that start at zero and are never reset, so a
// second Build on the same object would add to the first one's figures. Each pass leaves sums that
// later passes print, which fixes their order.
class TMoneySection {
 public:
  TMoneySection(TCloseSmenaRep& rep, const std::string& form, const std::string& html)
      : rep_(rep),
        out_(rep.Context(), {form}, html),
        gen_(out_.Text()),
        jet_(out_.Html()) {
    const TReportNumberSettings& n = rep.Context().Numbers();
    decL_ = n.DecL;
    decKg_ = n.DecKg;
    volFmt_ = "%." + std::to_string(decL_) + "n";
    massFmt_ = "%." + std::to_string(decKg_) + "n";
  }

  void Build(std::string& sectionText) {
    // -1 stands for no chosen pay type and is set again after a failed parse, so a missing or
    // malformed parameter leaves the BNItog totals out.
    int summaVO = -1;
    if (!TryStrToInt(jet_.Params.Values("SummaVO"), summaVO)) summaVO = -1;
    summaVO_ = summaVO;
    // These totals live in the report object, not in this section, so they carry on from earlier
    // use until a template asks for them to be cleared. The clearing has to come before the first
    // row is added.
    if (jet_.Params.Values("ClearCounters") == "1") rep_.SummaVO().L = rep_.SummaVO().Kg = rep_.SummaVO().Sum = TCurrency{};
    for (const std::string& code : rep_.PayTypeList()) codes_.push_back(StrToInt(code));
    paySum_.assign(codes_.size(), 0.0);
    payL_.assign(codes_.size(), 0.0);
    payKol_.assign(codes_.size(), 0.0);
    // The excess sums are read by FuelTotals and CashDesks, so they are computed first.
    ComputeExcess();
    FuelRows();
    // Has to run before FuelTotals, which prints the non-cash goods sum gathered here, and before
    // PayTypeTotals, which prints the goods part of each pay type.
    GoodsRowsAndVat();
    FuelTotals();
    PayTypeTotals();
    // Comes after FuelRows because the fuel cash total is its fallback for register 1 and part of
    // its final sums.
    CashDesks();
    jet_.MakeItogs("%.2n");
    if (summaVO_ >= 0) {
      jet_.AddOutItogFloat("BNItogL", volFmt_, Dbl(rep_.SummaVO().L));
      jet_.AddOutItogFloat("BNItogK", massFmt_, Dbl(rep_.SummaVO().Kg));
      jet_.AddOutItogFloat("BNItogS", rep_.Context().MoneyFormat(), Dbl(rep_.SummaVO().Sum));
    }
    jet_.EndOGroup();
    AddCommonReportVars(rep_.Context().StationCnfFile(), &gen_, &jet_, -1);
    AppendSection(rep_, out_, sectionText);
  }

 private:
  // Text form numbers with the request's separators, as every section writes them.
  std::string Fmt(const std::string& format, double v) const { return rep_.Context().Number(format, v); }
  // A variable in both outputs.
  void Both(const std::string& name, const std::string& text, double value, const std::string& htmlFormat) {
    gen_.SetVar(name, text);
    jet_.AddFloat(name, htmlFormat, value);
  }
  void BothMoney(const std::string& name, const std::string& textFormat, double value) {
    gen_.SetVar(name, Fmt(textFormat, value));
    jet_.AddMoney(name, "", value);
  }
  void BothInteger(const std::string& name, const std::string& textFormat, double value) {
    gen_.SetVar(name, Fmt(textFormat, value));
    jet_.AddInteger(name, value);
  }
  // The litre, kilogram, money, price-list, discount and count cells of a
  // set of lines under a name suffix ("3" for pay type 3, "N" for group N).
  void FiveCells(const std::string& prefixOrCode, bool prefix, const TFive& f) {
    // With prefix set, "N" and "L" give "NL"; without it, "3" and "L" give "L3". The form and the
    // template refer to these exact names.
    auto name = [&](const char* cell) { return prefix ? prefixOrCode + cell : cell + prefixOrCode; };
    // Litres and kilograms are rounded once, before formatting, so the text form and the HTML
    // start from the same figure.
    const double l = static_cast<double>(RoundToDigits(static_cast<signed char>(decL_), f.L));
    const double k = static_cast<double>(RoundToDigits(static_cast<signed char>(decKg_), f.K));
    Both(name("L"), Fmt("%9." + std::to_string(decL_) + "n", l), l, volFmt_);
    Both(name("K"), Fmt("%9." + std::to_string(decKg_) + "n", k), k, massFmt_);
    BothMoney(name("S"), "%10.2n", f.S);
    BothMoney(name("Sc"), "%10.2n", f.Sc);
    // The discount: a price-list sum of 1000 sold for 950 shows 50. It turns negative when the
    // sale exceeds the price list.
    BothMoney(name("Sd"), "%10.2n", f.Sc - f.S);
    BothInteger(name("Kol"), "%10.2n", f.Kol);
  }

  // Prices how far ELCOUNTER runs ahead of the TRKBEG to TRKEND difference on each row. With
  // TRKBEG 1000, TRKEND 1500, ELCOUNTER 510, PERELIV 4 and a price of 50, the difference is 10:
  // excessEp_ grows by 10 * 50 = 500 and excessEl_ by (10 - 4) * 50 = 300.
  void ComputeExcess() {
    TClientDataSet* t = rep_.SmTrkData();
    if (!t || !t->Active()) return;
    // The column is looked up with FindField because it may be absent. Without it, or where it is
    // null, both excess sums get the same amount.
    TClientField* pereliv = t->FindField("PERELIV");
    for (t->First(); !t->Eof(); t->Next()) {
      const double d = t->FieldByName("TRKEND").AsFloat() - t->FieldByName("TRKBEG").AsFloat();
      double x = t->FieldByName("ELCOUNTER").AsFloat() - d;
      const double y = x;
      if (pereliv && !pereliv->IsNull()) x -= pereliv->AsFloat();
      const double price = t->FieldByName("GSMPRICE").AsFloat();
      // Only positive differences count, so a row that falls short does not offset another row's
      // excess.
      if (x > 0) excessEl_ += x * price;
      if (y > 0) excessEp_ += y * price;
    }
  }

  // Writes one row per grade, scanning the grade's lines once for each pay type. A line whose pay
  // type is not in codes_ enters no cell and no total, and a code listed twice would count its
  // lines twice.
  void FuelRows() {
    if (!rep_.GsmList()) return;
    for (int g = 0; g < rep_.GsmList()->Count(); ++g) {
      // The list stores plain object pointers, so the cast holds only while GsmList carries
      // TGSMInfo_2 objects.
      const auto* grade = static_cast<const TGSMInfo_2*>(rep_.GsmList()->GetObject(g));
      std::string name = rep_.GsmList()->Get(g);
      // Keeps the part before "="; a name without one stays whole, because substr accepts npos as
      // the length.
      if (rep_.Context().Numbers().FinPrcDelim) name = name.substr(0, name.find('='));
      gen_.SetVar("GsmName", name);
      const std::string noBr = HtmlNoBrText(name);
      jet_.Add("GSM", noBr);
      gen_.SetVar("Price", Fmt("%8.2n", grade->GsmPrice));
      jet_.AddMoney("Price", "", grade->GsmPrice);
      TFive groupN, groupB, groupA;
      for (std::size_t p = 0; p < codes_.size(); ++p) {
        TFive f;
        for (int i = 0; i < grade->Items.Count(); ++i) {
          const auto* line = static_cast<const TSaleItem*>(grade->Items.GetObject(i));
          if (line->VidOpl != codes_[p]) continue;
          // The entry is created on the first matching line, so fuel alone gives no totals to a
          // pay type without sales.
          TPayTypeTotals& t = totals_.Get(std::to_string(codes_[p]));
          AddCur(t.FuelL, line->Litre);
          AddCur(t.FuelKg, line->Kg);
          AddCur(t.FuelSum, Dbl(line->Summa));
          AddCur(t.Count, Dbl(line->Count));
          f.Add(*line);
          // A type 6 line still counts in its pay type's cells and totals. If one of 100 is paid
          // by type 3, S3 includes the 100 while NS, BS and AS do not.
          if (line->CheckType != 6) {
            groupA.Add(*line);
            allL_ += line->Litre;
            allS_ += Dbl(line->Summa);
            allKol_ += Dbl(line->Count);
          }
          if (line->CheckType == 0) groupN.Add(*line);
          if (IsNonCash(line->CheckType)) groupB.Add(*line);
        }
        // The unrounded sums are carried on; rounding takes place only when the totals are
        // printed.
        paySum_[p] += f.S;
        payL_[p] += f.L;
        payKol_[p] += f.Kol;
        FiveCells(std::to_string(codes_[p]), false, f);
        // The chosen pay type adds up the litres and kilograms as shown in the rows. With two
        // decimals, two grades of 10.004 litres give 20.00, not 20.01.
        if (codes_[p] == summaVO_) {
          AddCur(rep_.SummaVO().L, static_cast<double>(RoundToDigits(static_cast<signed char>(decL_), f.L)));
          AddCur(rep_.SummaVO().Kg, static_cast<double>(RoundToDigits(static_cast<signed char>(decKg_), f.K)));
          AddCur(rep_.SummaVO().Sum, f.S);
        }
      }
      FiveCells("N", true, groupN);
      FiveCells("B", true, groupB);
      FiveCells("A", true, groupA);
      // Group sums go into the section totals after the pay type loop, because a grade's groups
      // gather lines from every pay type.
      nalS_ += groupN.S;
      nalL_ += groupN.L;
      nalKol_ += groupN.Kol;
      bnalS_ += groupB.S;
      bnalL_ += groupB.L;
      bnalKol_ += groupB.Kol;
      gen_.PrintRepeat();
      gen_.ClearVars();
      jet_.EndLine();
    }
  }

  // Goods rows by cash-register section (when the settings ask for them) and
  // the VAT variables (when the template shows them); HTML only.
  void GoodsRowsAndVat() {
    // The text is lowered before the search, so the variable matches in any letter case, and the
    // searched string itself must stay in lower case.
    std::string templateText;
    jet_.GetTemplateText(templateText);
    const bool vatWanted = AnsiLowerCase(templateText).find("&lt;#nds") != std::string::npos;
    // Leaves before any trade department database is opened when neither the goods rows nor the
    // VAT variables are needed.
    if (!rep_.PutTovarSalesToFinReport() && !vatWanted) return;
    TDeptSums sums;
    TNdsList nds;
    // An error raised while reading a department passes through Build and ends the whole section
    // in BuildMoneySection.
    LoadGoodsSalesByKKMSection(rep_, sums, nds);
    if (rep_.PutTovarSalesToFinReport()) {
      for (const std::string& line : rep_.KKMSectionNames()) GoodsRow(line, sums);
    }
    if (vatWanted) {
      // A goods line at a 20 percent rate and non-cash pay type 3 appears under NDS200, NDS200VO3
      // and NDS200BNAL. The rows overlap, so adding them together would count the line three
      // times.
      for (const auto& [key, r] : nds.Items()) {
        jet_.AddInteger(key + "TCount", r.TCount);
        jet_.AddFloat(key + "Count", "%.2n", r.Count);
        jet_.AddMoney(key + "ZSum", "", r.ZSum);
        jet_.AddMoney(key + "RSum", "", r.RSum);
      }
    }
  }

  // Takes a setting of the form number=name. A line without "=", with a number that is negative or
  // does not parse, or with an empty name gives no row.
  void GoodsRow(const std::string& line, const TDeptSums& sums) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    // Section numbers are compared as numbers: "02" is section 2.
    int number = -1;
    if (!TryStrToInt(Trim(line.substr(0, eq)), number) || number < 0) return;
    const std::string name = Trim(line.substr(eq + 1));
    if (name.empty()) return;
    const std::string sec = std::to_string(number);
    // The marks in the name tell whether the section's quantity is shown as litres, as kilograms,
    // as both or not at all.
    const bool volume = name.find("[Объем]"_cp) != std::string::npos || name.find("[Объём]"_cp) != std::string::npos;
    const bool mass = name.find("[Масса]"_cp) != std::string::npos;
    const std::size_t bracket = name.find('[');
    // The mark is cut from the shown name, but a bracket in the first two positions leaves the
    // name whole, so that it does not shrink to one letter or nothing.
    const std::string shown = bracket != std::string::npos && bracket >= 2 ? Trim(name.substr(0, bracket)) : name;
    const std::string noBr = HtmlNoBrText(shown);
    jet_.Add("GSM", noBr);
    for (int code : codes_) {
      const std::string c = std::to_string(code);
      TPayTypeTotals& t = totals_.Get(c);
      // For section 2 and pay type 3 the keys are "2_3", "2_3К" and "2_3C". They must match byte
      // for byte what LoadGoodsSalesByKKMSection writes, Cyrillic К through _cp included, because
      // DeptSum returns 0 for an unknown key without any error.
      const double m = DeptSum(sums, sec + "_" + c), q = DeptSum(sums, sec + "_" + c + "К"_cp),
                   n = DeptSum(sums, sec + "_" + c + "C");
      AddCur(t.GoodsSum, m);
      jet_.AddMoney("S" + c, "", m);
      if (code == summaVO_) AddCur(rep_.SummaVO().Sum, m);
      AddCur(t.GoodsQty, q);
      AddCur(t.Count, n);
      jet_.AddInteger("Kol" + c, n);
      if (volume) {
        jet_.AddFloat("L" + c, volFmt_, static_cast<double>(RoundToDigits(static_cast<signed char>(decL_), q)));
        // Only the cell is rounded here; the running total takes the quantity as read.
        if (code == summaVO_) AddCur(rep_.SummaVO().L, q);
      }
      if (mass) {
        jet_.AddFloat("K" + c, massFmt_, static_cast<double>(RoundToDigits(static_cast<signed char>(decKg_), q)));
        if (code == summaVO_) AddCur(rep_.SummaVO().Kg, q);
      }
    }
    // The cash and non-cash sums cover every payment of the section, also those whose code is not
    // in codes_, so NS + BS can exceed the sum of the S cells.
    const double nKol = DeptSum(sums, sec + "_НC"_cp), nS = DeptSum(sums, sec + "_Н"_cp);
    const double nQ = volume || mass ? DeptSum(sums, sec + "_НК"_cp) : 0.0;
    jet_.AddInteger("NKol", nKol);
    jet_.AddMoney("NS", "", nS);
    if (volume) jet_.AddFloat("NL", volFmt_, static_cast<double>(RoundToDigits(static_cast<signed char>(decL_), nQ)));
    if (mass) jet_.AddFloat("NK", massFmt_, static_cast<double>(RoundToDigits(static_cast<signed char>(decKg_), nQ)));
    // The loader counts a line without a payment kind as non-cash, so it lands in these sums.
    const double bKol = DeptSum(sums, sec + "_БC"_cp), bS = DeptSum(sums, sec + "_Б"_cp);
    const double bQ = volume || mass ? DeptSum(sums, sec + "_БК"_cp) : 0.0;
    // Only the non-cash part is kept. The goods total that CashDesks adds comes from the
    // operations journal or the shift log instead.
    bnalTovar_ += bS;
    jet_.AddInteger("BKol", bKol);
    jet_.AddMoney("BS", "", bS);
    if (volume) jet_.AddFloat("BL", volFmt_, bQ);
    if (mass) jet_.AddFloat("BK", massFmt_, bQ);
    jet_.AddInteger("AKol", nKol + bKol);
    jet_.AddMoney("AS", "", nS + bS);
    if (volume) jet_.AddFloat("AL", volFmt_, nQ + bQ);
    if (mass) jet_.AddFloat("AK", massFmt_, nQ + bQ);
    jet_.EndLine();
  }

  void FuelTotals() {
    for (std::size_t p = 0; p < codes_.size(); ++p) {
      const std::string c = std::to_string(codes_[p]);
      // The pay type totals include type 6 lines, so together they can exceed AllItog, which is
      // built from the cash and non-cash groups.
      gen_.SetVar("ItogoRub" + c, Fmt("%12.2n", paySum_[p]));
      gen_.SetVar("ItogoL" + c, Fmt("%9.2n", payL_[p]));
      gen_.SetVar("ItogoKolvo" + c, Fmt("%9.2n", payKol_[p]));
      gen_.SetVar("iL" + c, Fmt("%9.2n", payL_[p]));
    }
    const std::string volText = "%9." + std::to_string(decL_) + "n";
    const double itogL = static_cast<double>(RoundToDigits(static_cast<signed char>(decL_), allL_));
    Both("Itog_L", Fmt(volText, itogL), itogL, volFmt_);
    gen_.SetVar("Itog_S", Fmt("%12.2n", allS_));
    gen_.SetVar("Itog_K", Fmt("%12.2n", allKol_));
    BothMoney("NalItog", "%12.2n", nalS_);
    BothInteger("NalItogKolvo", "%12.2n", nalKol_);
    // The text form follows the request's litre decimals, while the HTML variable below has two
    // decimals fixed.
    gen_.SetVar("NSumL", Fmt(volText, static_cast<double>(RoundToDigits(static_cast<signed char>(decL_), nalL_))));
    jet_.AddFloat("NSumL", "%.2n", nalL_);
    BothMoney("NalItogEl", "%12.2n", nalS_ + excessEl_);
    BothMoney("NalItogEp", "%12.2n", nalS_ + excessEp_);
    BothMoney("BNalItog", "%12.2n", bnalS_);
    BothInteger("BNalItogKolvo", "%12.2n", bnalKol_);
    gen_.SetVar("BNSumL", Fmt(volText, static_cast<double>(RoundToDigits(static_cast<signed char>(decL_), bnalL_))));
    jet_.AddFloat("BNSumL", "%.2n", bnalL_);
    BothMoney("AllItog", "%12.2n", nalS_ + bnalS_);
    jet_.AddMoney("_AllItog", "", nalS_ + bnalS_);
    // Stays 0 when the settings leave out the goods rows, as only GoodsRow adds to it.
    BothMoney("BNalTovar", "%.2n", bnalTovar_);
    BothMoney("BNalAllSum", "%.2n", bnalTovar_ + bnalS_);
  }

  void PayTypeTotals() {
    // Goes in order of first appearance. Once a goods row has been written, every code of codes_
    // has an entry, with zeros where nothing was sold.
    for (const auto& [code, t] : totals_.Items()) {
      jet_.AddMoney("IGSMSVO" + code, "", t.FuelSum);
      jet_.AddFloat("IGSMLVO" + code, "%.2n", t.FuelL);
      jet_.AddFloat("IGSMKVO" + code, "%.2n", t.FuelKg);
      jet_.AddInteger("IGSMKolVO" + code, t.Count);
      jet_.AddMoney("ITovSVO" + code, "", t.GoodsSum);
      jet_.AddFloat("ITovKVO" + code, "%.2n", t.GoodsQty);
      jet_.AddMoney("IAllSVO" + code, "", t.FuelSum + t.GoodsSum);
    }
  }

  // Per cash register 1 to 6: received, handed over, the cash through the
  // register and its goods, passed on; then the report's final totals.
  void CashDesks() {
    // Slot 0 stays unused, so register numbers serve as indexes directly.
    std::array<TCashDeskRec, 7> reg{};  // 1 .. 6
    const TKKMOperSums oper(rep_);
    const std::int32_t beg = rep_.BegSmena(), end = rep_.EndSmena();
    std::int32_t lastShift = 0;
    TClientDataSet* log = rep_.SmLogData();
    // A missing column or a null reads as 0, so a shift log without the second register's columns
    // still works.
    auto num = [](TClientDataSet& d, const char* name) {
      TClientField* f = d.FindField(name);
      return f && !f->IsNull() ? f->AsFloat() : 0.0;
    };
    if (log && log->Active()) {
      // Every row of the log is added without a check against beg and end, so the dataset must
      // hold just the report's shifts.
      for (log->First(); !log->Eof(); log->Next()) {
        const std::int32_t s = log->FieldByName("SMNUM").AsInteger();
        lastShift = s;
        // For shifts 5 to 7, Prin adds up all three, PrinBeg takes shift 5 and PrinEnd shift 7. In
        // a one-shift report the same row is both first and last.
        const bool first = beg == end || beg == s, isEnd = s == end;
        auto add = [&](int i, double r, double h) {
          reg[i].Prin += r;
          reg[i].Sdano += h;
          if (isEnd) {
            reg[i].SdanoEnd += h;
            reg[i].PrinEnd += r;
          }
          if (first) reg[i].PrinBeg += r;
        };
        double r = 0, h = 0;
        if (oper.HasGoodsOperations(s)) {
          // The result depends on the shift alone, not on the register, so asking for register 1
          // answers for all six.
          const bool withSums = oper.LoadKKMOperSums(s, 1, r, h);
          for (int i = 1; i <= 6; ++i) {
            const double goods = oper.GoodsSum(s, i);
            reg[i].GoodsSum += goods;
            if (isEnd) reg[i].GoodsSumEnd += goods;
            r = h = 0;
            if (withSums) oper.LoadKKMOperSums(s, i, r, h);
            add(i, r, h);
          }
          // The journal has supplied the goods of this shift, so the log's own goods columns are
          // skipped; reading both would count the goods twice.
          continue;
        }
        if (oper.LoadKKMOperSums(s, 1, r, h)) {
          for (int i = 1; i <= 6; ++i) {
            // Each call zeroes r and h first, so a register without journal rows adds nothing from
            // the one before.
            oper.LoadKKMOperSums(s, i, r, h);
            add(i, r, h);
          }
        } else {
          // Without journal rows for the shift, the log's columns supply registers 1 and 2 only.
          add(1, num(*log, "INKKM"), num(*log, "OUTKKM"));
          add(2, num(*log, "INKKM2"), num(*log, "OUTKKM2"));
        }
        // A TOVARKKM of 1 puts the goods on register 2; any other value, null or a missing column
        // puts them on register 1.
        const int goodsReg = num(*log, "TOVARKKM") == 1 ? 2 : 1;
        const double goods = num(*log, "SUMMATOVARY");
        reg[goodsReg].GoodsSum += goods;
        if (isEnd) reg[goodsReg].GoodsSumEnd += goods;
      }
    }
    // Compares the last row read, so it relies on the log being ordered with the end shift last.
    // Otherwise the EndSmena figures of what was passed on stay 0.
    const bool endShiftSeen = lastShift == end;
    // The cash through registers 1 to 4 from the checks; without any, the
    // fuel cash total stands for register 1.
    auto cash = [&](std::int32_t from, std::int32_t to, double TCashDeskRec::*field) {
      const std::map<int, double> sums = LoadBCheckSums(rep_, from, to);
      // One row for any of the four registers is enough to rule out the fallback, even if its sum
      // is 0.
      bool any = false;
      for (int n = 1; n <= 4; ++n)
        if (auto it = sums.find(n); it != sums.end()) {
          reg[n].*field = it->second;
          any = true;
        }
      if (!any) reg[1].*field = nalS_;
    };
    cash(beg, end, &TCashDeskRec::CashSum);
    if (endShiftSeen) cash(end, end, &TCashDeskRec::CashSumEnd);

    double prin = 0, sdano = 0, peredano = 0, prinBeg = 0, peredanoEnd = 0, tovary = 0;
    for (int i = 1; i <= 6; ++i) {
      TCashDeskRec& c = reg[i];
      // Goods join the check cash before Peredano is computed. With 1000 received, 5000 check
      // cash, 700 goods and 4000 handed over, 1000 + 5700 - 4000 = 2700 is passed on.
      c.CashSum += c.GoodsSum;
      c.CashSumEnd += c.GoodsSumEnd;
      c.Peredano = c.Prin + c.CashSum - c.Sdano;
      if (endShiftSeen) c.PeredanoEnd = c.PrinEnd + c.CashSumEnd - c.SdanoEnd;
      const std::string n = std::to_string(i);
      Both("Sdano" + n, Fmt("%.2n", c.Sdano), c.Sdano, "%.2n");
      Both("Prin" + n, Fmt("%.2n", c.Prin), c.Prin, "%.2n");
      Both("Prin" + n + "BegSmena", Fmt("%.2n", c.PrinBeg), c.PrinBeg, "%.2n");
      Both("Peredano" + n, Fmt("%.2n", c.Peredano), c.Peredano, "%.2n");
      Both("Peredano" + n + "EndSmena", Fmt("%.2n", c.PeredanoEnd), c.PeredanoEnd, "%.2n");
      sdano += c.Sdano;
      prin += c.Prin;
      peredano += c.Peredano;
      prinBeg += c.PrinBeg;
      peredanoEnd += c.PeredanoEnd;
      tovary += c.GoodsSum;
    }
    Both("Prin", Fmt("%.2n", prin), prin, "%.2n");
    Both("Sdano", Fmt("%.2n", sdano), sdano, "%.2n");
    Both("Peredano", Fmt("%.2n", peredano), peredano, "%.2n");
    Both("PrinBegSmena", Fmt("%.2n", prinBeg), prinBeg, "%.2n");
    Both("PeredanoEndSmena", Fmt("%.2n", peredanoEnd), peredanoEnd, "%.2n");
    BothMoney("Tovary", "%12.2n", tovary);
    BothMoney("TovaryAllSum", "%.2n", bnalTovar_ + tovary);
    BothMoney("AllSum", "%12.2n", nalS_ + tovary);
    // Register 1 is worked out anew from the fuel cash total rather than the check cash, since the
    // excess sums added below belong to that total.
    const double reg1 = reg[1].Prin + reg[1].GoodsSum - reg[1].Sdano + nalS_;
    Both("PeredanoEl", Fmt("%.2n", reg1 + excessEl_), reg1 + excessEl_, "%.2n");
    Both("PeredanoEp", Fmt("%.2n", reg1 + excessEp_), reg1 + excessEp_, "%.2n");
    // Fuel and goods, cash and non-cash together; type 6 lines stay out, as they do in AllItog.
    const double all2 = nalS_ + bnalS_ + tovary + bnalTovar_;
    BothMoney("AllItog2", "%12.2n", all2);
    jet_.AddMoney("_AllItog2", "", all2);
  }

  TCloseSmenaRep& rep_;
  // Must stay declared before gen_ and jet_: members are initialised in declaration order, and
  // those two refer to outputs owned by this one.
  TReportOutput out_;
  TFileRepGen& gen_;
  THTML_Jet& jet_;
  int decL_ = 2, decKg_ = 2;
  std::string volFmt_, massFmt_;
  int summaVO_ = -1;
  std::vector<int> codes_;
  // Parallel to codes_: index p is the same pay type in all of them, and Build sizes them before
  // FuelRows adds anything.
  std::vector<double> paySum_, payL_, payKol_;
  TOrderedSums<TPayTypeTotals> totals_;
  double excessEl_ = 0, excessEp_ = 0;
  double nalS_ = 0, nalL_ = 0, nalKol_ = 0, bnalS_ = 0, bnalL_ = 0, bnalKol_ = 0, allL_ = 0, allS_ = 0, allKol_ = 0;
  double bnalTovar_ = 0;
};

}  // namespace

void BuildMoneySection(TCloseSmenaRep& rep, const std::string& textForm, const std::string& htmlTemplate,
                       std::string& sectionText) {
  // Build appends the section's output as its last step, so an error before that leaves the error
  // report in place of half a section. Amounts already added to the report's SummaVO totals are
  // not taken back.
  try {
    const std::string form = rep.FormFileName(textForm, "Smena3.FRM");
    const std::string html = rep.HtmlFileName(htmlTemplate);
    TMoneySection section(rep, form, html);
    section.Build(sectionText);
  } catch (const std::exception& e) {
    ReportSectionFailure(rep, "Ошибка при формировании финансового отчета: "_cp, e, sectionText);
  }
}

}  // namespace koru
