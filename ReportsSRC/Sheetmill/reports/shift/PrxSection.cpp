// Sections 5 and 12 of the shift report, the receipts and the pump-outs of
// the range: the receipt journal's operations with their tank lines,
// grouped by tanker car and fuel grade, one row per tank line, a total row
// per group and the grand totals.
#include "ReportsSRC/Sheetmill/reports/shift/PrxSection.h"

#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJetFuncUnit.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/frame/ReportQuery.h"
#include "ReportsSRC/Sheetmill/reports/shift/SectionKit.h"
#include "ReportsSRC/Sheetmill/reports/shift/ShiftSections.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"

namespace koru {

namespace {

}  // namespace

// Turns the receipt journal into rows and totals, in a text form and an HTML template together.
// The optional columns of the database are probed first, and those flags decide both the SELECT
// and some of the fields read from it, so both steps must get the same flags. The rows are held in
// memory and then walked once; grouping compares neighbours, so it relies on the statement's ORDER
// BY. Group sums flow into the grand sums as each group closes. Receipts and pump-outs take the
// same path and differ only in the condition that one flag selects.
TPrxColumns ProbePrxColumns(TSchemaProbe& schema) {
  auto prx = [&schema](const char* column) { return schema.HasColumn("PRX", column); };
  TPrxColumns c;
  c.ContrId = prx("CONTR_ID");
  c.NameSliv = prx("NAMESLIV");
  c.KeeperId = prx("KEEPER_ID");
  c.MassFromTtn = prx("MASSAFROMTTN");
  c.PrxSiloLevel = prx("SILOLEVELBEFORE");
  c.CarTypeSection = prx("CARTYPE") && prx("CARSECTION");
  c.DensityBefore = schema.HasColumn("PRXSILO", "DENSITYBEFORE");
  c.TankLineLevel = schema.HasColumn("PRXSILO", "SILOLEVELBEFORE");
  return c;
}

// CONTR_ID serves as the mark of a journal with tank lines: with it the statement joins PRXSILO
// and CONTRAGENT, without it the journal is read alone as p.*. The joins are left joins, so an
// operation without tank lines keeps one row, while one with three lines gives three.
std::string PrxSelect(const TPrxColumns& c, bool receipt, bool current, bool altData) {
  std::string sql;
  if (c.ContrId) {
    // The tank line's levels, or the operation's when the journal has them too;
    // a database whose tank lines have no levels shows none.
    auto level = [&](const char* col) {
      const std::string s = col;
      if (c.PrxSiloLevel) return "COALESCE(ps." + s + ", p." + s + ") AS " + s;
      if (c.TankLineLevel) return "ps." + s + " AS " + s;
      return "CAST(NULL AS DOUBLE PRECISION) AS " + s;
    };
    // Fields are read back by name, so the order is free, but the aliases are not. COALESCE lets
    // the tank line's own value win and falls back to the operation's. DATE is quoted because it
    // is an SQL keyword.
    const std::vector<std::string> items = {
        "p.OPNUM",
        "p.\"DATE\"",
        "p.SMNUM",
        c.PrxSiloLevel ? "COALESCE(ps.SILONUM, p.SILONUM) AS SILONUM" : "ps.SILONUM AS SILONUM",
        "p.CARVOLTTN",
        c.PrxSiloLevel ? "COALESCE(ps.SILONAME, p.SILONAME) AS SILONAME" : "ps.SILONAME AS SILONAME",
        "p.OPERATOR",
        "p.GSMNAME",
        "COALESCE(ps.BEGTIME, p.BEGTIME) AS BEGTIME",
        "COALESCE(ps.ENDTIME, p.ENDTIME) AS ENDTIME",
        level("SILOLEVELBEFORE"),
        level("SILOLEVELAFTER"),
        "COALESCE(ps.FACTL, p.FACT1) AS FACT1",
        "p.DOPUSK",
        "p.DELTA",
        "p.UDVES",
        "p.TEMPER",
        "p.PRIM",
        "COALESCE(ps.FACTPLOTN, p.FACTPLOTN) AS FACTPLOTN",
        "p.COR",
        "p.PRIHOD",
        "p.CARVOLFACT",
        "p.CARUDVESFACT",
        "p.CARTEMPERFACT",
        "p.\"AUTO\"",
        "p.CARNAME",
        "p.TTNDATA",
        "p.CONTR_ID",
        "p.TTNNUM",
        "c.NAME AS CONTRNAME",
        "c.FULLNAME AS CONTRFULLNAME",
        "c.INN",
    };
    sql = "SELECT ";
    for (std::size_t i = 0; i < items.size(); ++i) sql += (i ? ", " : "") + items[i];
    // Every optional piece begins with a comma, so it has to follow the fixed list.
    if (c.NameSliv) sql += ", p.NAMESLIV";
    // The kp alias comes from the join added below under the same flag; the two must change
    // together.
    if (c.KeeperId) sql += " , p.KEEPER_ID, kp.NAME AS KPNAME, kp.FULLNAME AS KPFULLNAME, kp.INN AS KPINN ";
    if (c.MassFromTtn) sql += " , p.MASSAFROMTTN ";
    if (c.DensityBefore)
      sql += " , ps.DensityBefore , ps.DensityAfter , ps.TemperBefore , ps.TemperAfter , ps.PressureBefore ,"
             " ps.PressureAfter ";
    if (c.CarTypeSection) sql += " , p.CARMASSAFACT , p.CARHEIGHTFACT , p.CARTYPE , p.CARSECTION ";
    sql += "\r\nFROM Prx p\r\nLEFT JOIN PRXSILO ps ON p.OPNUM=ps.OPNUM\r\nLEFT JOIN CONTRAGENT c ON p.CONTR_ID=c.CONTR_ID";
    if (c.KeeperId) sql += "\r\nLEFT JOIN CONTRAGENT kp ON p.KEEPER_ID=kp.CONTR_ID";
  } else {
    sql = "SELECT p.* FROM Prx p";
  }
  // Without the tank lines the direction is the journal's own.
  std::string cond;
  // A tank line without TypeOper, or no tank line at all, counts as 0, a receipt. The pump-out
  // side also takes TypeOper 1 lines of operations whose Prihod is 1. Its brackets matter: without
  // them the shift limits added next would bind to the TypeOper half alone, and Prihod 0 rows of
  // any shift would come through.
  if (c.ContrId)
    cond = receipt ? "p.Prihod = 1 and COALESCE(ps.TypeOper, 0) = 0" : "(p.Prihod = 0 or ps.TypeOper = 1)";
  else
    cond = receipt ? "p.Prihod = 1" : "p.Prihod = 0";
  // The open shift also takes operations with shift number 0. Its condition has no ENDSM, and
  // ReadRows must leave that parameter out in the same case.
  if (current)
    cond += " and (p.SmNum = :BEGSM or p.SmNum = 0) ";
  else
    cond += " and p.SmNum >= :BEGSM and p.SmNum <= :ENDSM";
  // Unless alternative data is asked for, rows with a non-zero COR are dropped; a null COR counts
  // as 0.
  if (!altData) cond += " and COALESCE(p.COR, 0) = 0";
  // CarName and GSMName bring a group together and OPNUM keeps an operation's tank lines adjacent;
  // Build relies on both.
  return sql + "\r\nwhere " + cond + " Order By p.CarName, p.GSMName, p.OPNUM";
}

namespace {

// One row of the statement, the optional columns kept only where read.
struct TPrxRow {
  int OpNum = 0;
  std::string SiloName, GsmName, CarName, Prim, BegTimeText;
  double BegTime = 0;
  double CarVolTtn = 0, UdVes = 0, MassFromTtn = 0, Fact1 = 0, FactPlotn = 0, Temper = 0, Delta = 0;
  double CarVolFact = 0, CarUdVesFact = 0, CarTemperFact = 0;
  std::vector<std::pair<const char*, double>> Readings;  // tank line readings and tanker measurements
  std::vector<std::pair<const char*, std::string>> Texts;  // present, non-null text columns
  std::optional<double> TtnDate;
};

// A missing column and a null both come back as 0, so the same reading code serves either form of
// the statement.
double F(TReportQuery& q, const char* name) {
  TField* f = q.FindField(name);
  return f && !f->IsNull() ? f->AsFloat() : 0.0;
}
std::string S(TReportQuery& q, const char* name) {
  TField* f = q.FindField(name);
  return f && !f->IsNull() ? f->AsString() : std::string();
}

std::vector<TPrxRow> ReadRows(TCloseSmenaRep& rep, const TPrxColumns& cols, bool receipt) {
  const std::string sql = PrxSelect(cols, receipt, rep.IsCurrent(), rep.UseAltData());
  TReportQuery::TParams params = {{"BEGSM", TDbValue(static_cast<long long>(rep.BegSmena()))}};
  if (!rep.IsCurrent()) params.push_back({"ENDSM", TDbValue(static_cast<long long>(rep.EndSmena()))});
  TReportQuery q(rep.Creator().StationDb(), sql, params, rep.Context().RowCap());
  std::vector<TPrxRow> rows;
  for (q.Open(); !q.Eof(); q.Next()) {
    TPrxRow r;
    r.OpNum = static_cast<int>(F(q, "OPNUM"));
    r.SiloName = S(q, "SILONAME");
    r.GsmName = S(q, "GSMNAME");
    r.CarName = S(q, "CARNAME");
    r.Prim = S(q, "PRIM");
    r.BegTime = F(q, "BEGTIME");
    r.BegTimeText = S(q, "BEGTIME");
    r.CarVolTtn = F(q, "CARVOLTTN");
    r.UdVes = F(q, "UDVES");
    r.MassFromTtn = F(q, "MASSAFROMTTN");
    r.Fact1 = F(q, "FACT1");
    r.FactPlotn = F(q, "FACTPLOTN");
    r.Temper = F(q, "TEMPER");
    r.Delta = F(q, "DELTA");
    r.CarVolFact = F(q, "CARVOLFACT");
    r.CarUdVesFact = F(q, "CARUDVESFACT");
    r.CarTemperFact = F(q, "CARTEMPERFACT");
    // Both flags are checked because PRXSILO is joined only when CONTR_ID exists; otherwise six
    // zeros would be added to the HTML row.
    if (cols.ContrId && cols.DensityBefore)
      for (const char* n : {"DensityBefore", "DensityAfter", "TemperBefore", "TemperAfter", "PressureBefore",
                            "PressureAfter"})
        r.Readings.push_back({n, F(q, n)});
    if (cols.CarTypeSection) {
      r.Readings.push_back({"CARMASSAFACT", F(q, "CARMASSAFACT")});
      r.Readings.push_back({"CARHEIGHTFACT", F(q, "CARHEIGHTFACT")});
    }
    // A value under 2.0 counts as no date, so a stored 0 leaves TtnDate empty and the row gets no
    // TTNDate.
    if (TField* d = q.FindField("TTNDATA"); d && !d->IsNull() && d->AsDateTime() >= 2.0) r.TtnDate = d->AsDateTime();
    static const std::pair<const char*, const char*> texts[] = {
        {"TTNNum", "TTNNUM"},       {"Supplier", "CONTRNAME"},     {"SupFullName", "CONTRFULLNAME"},
        {"INN", "INN"},             {"Keeper", "KPNAME"},           {"KeeperFullName", "KPFULLNAME"},
        {"KeeperINN", "KPINN"},     {"NAMESLIV", "NAMESLIV"},
    };
    // A missing or null column adds no entry, so its HTML variable is not set for the row, whereas
    // CARTYPE and CARSECTION below are entered even when empty.
    for (const auto& [var, col] : texts)
      if (TField* f = q.FindField(col); f && !f->IsNull()) r.Texts.push_back({var, f->AsString()});
    if (cols.CarTypeSection) {
      r.Texts.push_back({"CARTYPE", S(q, "CARTYPE")});
      r.Texts.push_back({"CARSECTION", S(q, "CARSECTION")});
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

struct TPrxSums {
  double Vol = 0, VolF = 0, Mass = 0, MassF = 0, CFVol = 0, CFVKg = 0;
};

class TPrxSection {
 public:
  TPrxSection(TCloseSmenaRep& rep, TReportOutput& out) : rep_(rep), out_(out) {}

  // Takes the rows in statement order. With no rows the loop is skipped, and a grand total row of
  // zeros is still printed.
  void Build(const std::vector<TPrxRow>& rows) {
    // 0 means no operation yet, so operation numbers must be non-zero for their first line to be
    // recognised.
    int lastOp = 0;
    std::size_t groupStart = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const TPrxRow& r = rows[i];
      const double mass = WaybillMass(r);
      const bool firstLine = r.OpNum != lastOp;
      try {
        AddPrxRow(r, mass, firstLine);
      } catch (...) {
        RaiseWrapped("ДобавлениеСтроки"_cp);
      }
      // The waybill figures belong to the operation and the join repeats them on each of its
      // lines, so they are added once. A waybill of 10000 poured into two tanks as 6000 and 3990
      // adds 10000 to Vol and 9990 to VolF.
      if (firstLine) {
        group_.Vol += r.CarVolTtn;
        group_.Mass += mass;
        lastOp = r.OpNum;
      }
      group_.VolF += r.Fact1;
      group_.MassF += r.Fact1 * r.FactPlotn;
      group_.CFVol += r.CarVolFact;
      group_.CFVKg += r.CarVolFact * r.CarUdVesFact;
      const bool last = i + 1 == rows.size();
      // The end test comes first, so rows[i + 1] is not touched past the last row. Looking ahead
      // closes a group right after its final row; the last row closes the last group, without
      // which its sums would miss the grand totals.
      if (last || rows[i + 1].CarName != rows[groupStart].CarName || rows[i + 1].GsmName != rows[groupStart].GsmName) {
        try {
          AddPrxGroupTotals();
        } catch (...) {
          RaiseWrapped("ПодсчетИтогов"_cp);
        }
        groupStart = i + 1;
      }
    }
    TRepGen& x = out_.Text();
    x.ClearVars();
    x.SetVar("iVol", Num(rep_, "%7.2f", grand_.Vol));
    x.SetVar("iVolF", Num(rep_, "%7.2f", grand_.VolF));
    x.SetVar("iMass", Num(rep_, "%7.2f", grand_.Mass));
    x.SetVar("iMassF", Num(rep_, "%7.2f", grand_.MassF));
    x.SetVar("iCFVol", Num(rep_, "%8.2f", grand_.CFVol));
    x.SetVar("iCFVKg", Num(rep_, "%8.2f", grand_.CFVKg));
    x.PrintRepeat();
    THTML_Jet& h = out_.Html();
    h.AddOutItogFloat("iVol", "%.2n", grand_.Vol);
    h.AddOutItogFloat("iVolF", "%.2n", grand_.VolF);
    h.AddOutItogFloat("iMass", "%.2n", grand_.Mass);
    h.AddOutItogFloat("iMassF", "%.2n", grand_.MassF);
    h.AddOutItogFloat("iCFVol", "%.2n", grand_.CFVol);
    h.AddOutItogFloat("iCFVKg", "%.2n", grand_.CFVKg);
    h.EndLine();
    h.MakeItog2("%.2n");
    h.MakeItog();
    h.EndOGroup();
  }

 private:
  // The waybill's mass, or volume times density where the journal has none;
  // kept to four decimals.
  static double WaybillMass(const TPrxRow& r) {
    // Null and missing masses arrive as 0 and take the fallback; the small tolerance treats
    // near-zero values alike. A volume of 1234.5 at 0.74567 gives 920.529615, kept as 920.5296.
    double m = r.MassFromTtn;
    if (std::fabs(m) <= 1e-12) m = r.CarVolTtn * r.UdVes;
    return std::round(m * 10000.0) / 10000.0;
  }

  std::string Bold(const std::string& s, bool bold) {
    if (!bold) return s;
    std::string b;
    HTMLBold(s, b);
    return b;
  }

  void AddPrxRow(const TPrxRow& r, double mass, bool firstLine) {
    TRepGen& x = out_.Text();
    THTML_Jet& h = out_.Html();
    const TFormatSettings& fs = rep_.Context().Formats();
    auto num = [&](const char* name, const char* picture, double v) { x.SetVar(name, Num(rep_, picture, v)); };
    x.ClearVars();
    x.SetVar("SiloName", r.SiloName);
    h.AddText("S", r.SiloName);
    x.SetVar("Gsm", r.GsmName);
    const std::string noBr = HtmlNoBrText(r.GsmName);
    h.Add("Gsm", noBr);
    x.SetVar("PrD", FormatDateTime("dd.mm.yyyy", r.BegTime));
    h.AddDateTime("PrD", "dd.mm.yyyy", r.BegTime);
    x.SetVar("PrT", FormatDateTime("hh:nn:ss", r.BegTime));
    h.AddDateTime("PrT", "hh:nn:ss", r.BegTime);
    x.SetVar("PrDT", r.BegTimeText);
    h.AddDateTime("PrDT", "dd.mm.yyyy hh:nn:ss", r.BegTime);
    x.SetVar("PrName", r.Prim);
    h.AddText("PrName", r.Prim);
    x.SetVar("NDoc", Int(rep_, "%5.d", r.OpNum));
    h.AddInteger("NDoc", r.OpNum);
    num("Vol", "%7.2f", r.CarVolTtn);
    // Bold marks the line whose waybill volume enters the group total; the operation's further
    // lines repeat the value in plain type.
    h.Add("Vol", Bold(Format("%0.2n", {r.CarVolTtn}, fs), firstLine));
    num("VolF", "%7.2f", r.Fact1);
    h.AddFloat("VolF", "%.2n", r.Fact1);
    num("Den", "%8.4f", r.UdVes);
    h.Add("Den", Format("%0.4f", {r.UdVes}, fs));
    num("DenF", "%8.4f", r.FactPlotn);
    h.Add("DenF", Format("%0.4f", {r.FactPlotn}, fs));
    num("Mass", "%7.2f", r.CarVolTtn * r.UdVes);
    h.Add("Mass", Bold(Format("%0.2n", {mass}, fs), firstLine));
    num("MassF", "%7.2f", r.Fact1 * r.FactPlotn);
    h.AddFloat("MassF", "%.2n", r.Fact1 * r.FactPlotn);
    num("T", "%5.2f", r.Temper);
    h.AddFloat("T", "%.2n", r.Temper);
    num("Delta", "%5.2f", r.Delta);
    h.AddFloat("Delta", "%.2n", r.Delta);
    num("CFVol", "%8.2f", r.CarVolFact);
    h.AddFloat("CFVol", "%.2n", r.CarVolFact);
    num("CFDen", "%8.2f", r.CarUdVesFact);
    h.AddFloat("CFDen", "%.2n", r.CarUdVesFact);
    num("CFTmp", "%8.2f", r.CarTemperFact);
    h.AddFloat("CFTmp", "%.2n", r.CarTemperFact);
    num("CFVKg", "%8.2f", r.CarVolFact * r.CarUdVesFact);
    h.AddFloat("CFVKg", "%.2n", r.CarVolFact * r.CarUdVesFact);
    x.SetVar("CarName", r.CarName);
    h.AddText("CarName", r.CarName);
    for (const auto& [name, v] : r.Readings) h.AddFloat(name, "%.2n", v);
    if (r.TtnDate) h.AddDateTime("TTNDate", "dd.mm.yyyy", *r.TtnDate);
    for (const auto& [name, v] : r.Texts) h.AddText(name, v);
    x.PrintRepeat();
    x.ClearVars();
    h.EndLine();
  }

  void AddPrxGroupTotals() {
    TRepGen& x = out_.Text();
    THTML_Jet& h = out_.Html();
    const TFormatSettings& fs = rep_.Context().Formats();
    x.ClearVars();
    x.SetVar("Vol", Num(rep_, "%7.2f", group_.Vol));
    x.SetVar("VolF", Num(rep_, "%7.2f", group_.VolF));
    x.SetVar("Mass", Num(rep_, "%7.2f", group_.Mass));
    x.SetVar("MassF", Num(rep_, "%7.2f", group_.MassF));
    x.SetVar("CFVol", Num(rep_, "%8.2f", group_.CFVol));
    x.SetVar("CFVKg", Num(rep_, "%8.2f", group_.CFVKg));
    // The label takes the fuel grade's place, so the total row fits the layout of an ordinary row.
    x.SetVar("Gsm", "Итого:"_cp);
    x.PrintRepeat();
    h.Add("Vol", Bold(Format("%0.2n", {group_.Vol}, fs), true));
    h.Add("Mass", Bold(Format("%0.2n", {group_.Mass}, fs), true));
    h.AddFloat("VolF", "%.2n", group_.VolF);
    h.AddFloat("MassF", "%.2n", group_.MassF);
    h.AddFloat("CFVol", "%.2n", group_.CFVol);
    h.AddFloat("CFVKg", "%.2n", group_.CFVKg);
    h.Add("Gsm", "Итого:"_cp);
    h.EndLine();
    // The grand totals are fed from here and nowhere else. The reset has to follow these
    // additions: earlier, the group's sums would be lost; left out, they would be counted again
    // with the next group.
    grand_.Vol += group_.Vol;
    grand_.VolF += group_.VolF;
    grand_.Mass += group_.Mass;
    grand_.MassF += group_.MassF;
    grand_.CFVol += group_.CFVol;
    grand_.CFVKg += group_.CFVKg;
    group_ = TPrxSums();
  }

  TCloseSmenaRep& rep_;
  TReportOutput& out_;
  TPrxSums group_, grand_;
};

void FillPrxSection(TCloseSmenaRep& rep, const std::string& textForm, const std::string& htmlTemplate, bool receipt,
                    std::string& sectionText) {
  {
    TReportOutput out(rep.Context(), {rep.FormFileName(textForm, "Smena4.FRM")}, rep.HtmlFileName(htmlTemplate));
    const TPrxColumns cols = ProbePrxColumns(rep.Creator().Schema());
    // The rows are read completely before the first one is printed, so a query that fails does so
    // before any row is written.
    const std::vector<TPrxRow> rows = ReadRows(rep, cols, receipt);
    TPrxSection(rep, out).Build(rows);
    AppendSection(rep, out, sectionText);
  }
}

// Receipts and pump-outs share this wrapper and its failure text. Exceptions not derived from
// std::exception are not caught here.
void BuildPrx(TCloseSmenaRep& rep, const std::string& textForm, const std::string& htmlTemplate, bool receipt,
              std::string& sectionText) {
  try {
    FillPrxSection(rep, textForm, htmlTemplate, receipt, sectionText);
  } catch (const std::exception& e) {
    ReportSectionFailure(rep, "Ошибка при формировании отчета \"Поступление/Откачка НП\": "_cp, e, sectionText);
  }
}

}  // namespace

// Passes true, which picks operations with Prihod 1 and leaves out their tank lines of TypeOper 1.
void BuildReceiptSection(TCloseSmenaRep& rep, const std::string& textForm, const std::string& htmlTemplate,
                         std::string& sectionText) {
  BuildPrx(rep, textForm, htmlTemplate, true, sectionText);
}

// Passes false, which picks operations with Prihod 0 and, where tank lines are joined, those of
// TypeOper 1.
void BuildPumpOutSection(TCloseSmenaRep& rep, const std::string& textForm, const std::string& htmlTemplate,
                         std::string& sectionText) {
  BuildPrx(rep, textForm, htmlTemplate, false, sectionText);
}

}  // namespace koru
