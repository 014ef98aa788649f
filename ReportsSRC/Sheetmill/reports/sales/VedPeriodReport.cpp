// The statement report for a period: for every selected statement pay type,
// one line per counterparty with litres, kilograms, sum and price of each
// fuel and of all fuels ("ИТОГО"), the counterparty's litre limits, and the
// pay type's totals per fuel.
#include <algorithm>
#include <array>
#include <unordered_map>

#include "Library/ConfUtils.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/sales/CounterpartyFuelSums.h"
#include "ReportsSRC/Sheetmill/reports/sales/SalesReports.h"
#include "ReportsSRC/Sheetmill/reports/sales/StatementConventions.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

using namespace statements;

namespace {

struct TTotals {
  long double Litre = 0, Kg = 0, Summa = 0;
};

// The counterparty limits of the four types (day, week, month, all), read
// once per report with one grouped query instead of four queries a line.
class TLimits {
 public:
  TLimits(TIBDatabase& db, TReportQuery::TRowCap cap, bool contragent) : db_(db), cap_(cap), contragent_(contragent) {}
  std::array<double, 4> Of(const std::string& idCnt) {
    if (!loaded_) Load();
    std::int64_t id = 0;
    if (!TryStrToInt64(idCnt.empty() ? std::string("0") : idCnt, id)) return {};
    auto it = limits_.find(id);
    return it == limits_.end() ? std::array<double, 4>{} : it->second;
  }

 private:
  void Load() {
    const std::string key = contragent_ ? "CONTR_ID" : "CID";
    TReportQuery q(db_, "SELECT " + key + " AS CNT, LimitType, Min(Liters) AS LimLiter\r\nFROM vdLimits\r\n"
                        "WHERE LimitType BETWEEN 0 AND 3 AND CarID IS NULL AND DriverID IS NULL\r\n"
                        "GROUP BY " + key + ", LimitType",
                   cap_);
    for (q.Open(); !q.Eof(); q.Next()) {
      if (q.Field("CNT").IsNull()) continue;
      double v = q.Field("LIMLITER").AsFloat();
      if (v == 999999999 || v < 0) v = 0;
      limits_[q.Field("CNT").AsLargeInt()][static_cast<std::size_t>(q.Field("LIMITTYPE").AsInteger())] = v;
    }
    loaded_ = true;
  }
  TIBDatabase& db_;
  TReportQuery::TRowCap cap_;
  bool contragent_;
  bool loaded_ = false;
  std::unordered_map<std::int64_t, std::array<double, 4>> limits_;
};

// A period names no operator of its own: it shows the operators of the
// shifts it overlaps, each once, in shift order.
std::string PeriodOperators(TIBDatabase& db, TReportQuery::TRowCap cap, TDateTime beg, TDateTime end) {
  TReportQuery q(db, "SELECT \"OPERATOR\" AS OPER FROM SMLOG\r\n"
                     "WHERE BEGTIME <= :EndDate AND (ENDTIME IS NULL OR ENDTIME >= :BegDate)\r\nORDER BY SMNUM",
                 {{"BegDate", TDbValue::DateTime(beg)}, {"EndDate", TDbValue::DateTime(end)}}, cap);
  std::vector<std::string> seen;
  std::string out;
  for (q.Open(); !q.Eof(); q.Next()) {
    const std::string name = Trim(q.Field("OPER").AsString());
    if (name.empty() || std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    seen.push_back(name);
    out += (out.empty() ? "" : ", ") + name;
  }
  return out;
}

}  // namespace

std::string CreateVedPeriodReport(TReportCreator& creator, std::string begSmenaText, std::string oper,
                                  TDateTime begDate, TDateTime endDate, std::int32_t shiftMode,
                                  std::string endSmenaText, Variant vidOplFlags, std::string frmFile,
                                  std::string htmlFile, std::string orgIds, Variant vidOplList) {
  TIBDatabase& db = creator.StationDb();
  const bool hide0 = ConfReadBool("Reports", "Reports", "VedHide0", true);
  const bool contragent = UseContragentScheme(creator);
  TReportQuery::TParams orgParams;
  const std::string orgWhere = OrgIdsClause(creator.Context(), orgIds, orgParams);
  const std::vector<TPayType> payTypes = SelectPayTypes(vidOplFlags, vidOplList, kStatementKind);

  // The period's sales read once, summed here rather than grouped by the
  // engine, whose sorts grow with the sales.
  const TPeriodSums sums(db, creator.Context().QueryRowLimit(), payTypes, begDate, endDate, orgWhere, orgParams);
  std::vector<std::string> fuels = sums.Fuels();
  const int n = static_cast<int>(fuels.size());
  TReportOutput out(creator.Context(), StatementForm(frmFile, "vdPeriod.frm", n + 1),
                    StatementTemplate(htmlFile, "Отчет по ведомостям за период"_cp), true, n);
  TFileRepGen& gen = out.Text();
  THTML_Jet& jet = out.Html();
  fuels.push_back("ИТОГО"_cp);
  AddCommonReportVars(creator.Context().StationCnfFile(), &gen, &jet, -1);

  THeader h;
  h.Mode = ResolveShiftMode(shiftMode, begSmenaText, endSmenaText);
  h.BegSmenaText = begSmenaText;
  h.Operator = oper;
  h.Beg = begDate;
  h.End = endDate;
  SetHeaderVars(&gen, &jet, h);
  if (h.Mode == 0) {
    h.Operator = PeriodOperators(db, creator.Context().RowCap(), begDate, endDate);
    out.BothText("Operator", h.Operator);
  }
  FuelHeadings(out, fuels);

  const TReportNumberSettings numbers = creator.Context().Settings().Numbers;
  // The litre cells of the text form are as wide as the widest figure of a
  // report (nine integer digits with their separators and the decimals).
  const std::string textLitre = "%15." + std::to_string(numbers.DecL2) + "n";
  const std::string textKg = "%9." + std::to_string(numbers.DecKg2) + "n";
  TLimits limits(db, creator.Context().RowCap(), contragent);
  TCounterpartyNames names(db, contragent);
  std::vector<TTotals> totals(static_cast<std::size_t>(n + 1));

  for (const TPayType& payType : payTypes) {
    std::fill(totals.begin(), totals.end(), TTotals());
    out.BothText("VidOplName", payType.Name);

    const std::vector<TCounterpartyLine> lines = sums.Lines(payType.Code, names);

    for (const TCounterpartyLine& line : lines) {
      const bool unknown = line.Name.empty();
      const std::string name = unknown ? "<b>Имя контрагента неизвестно</b>"_cp : line.Name;
      // The plain text shows the words without the page's bold marks.
      gen.SetVar("Organization", unknown ? "Имя контрагента неизвестно"_cp : name);
      jet.Add("Organization", unknown ? "<nobr>" + name + "</nobr>" : HtmlNoBrText(name));
      const std::array<double, 4> lim = limits.Of(line.IdCnt);
      const char* limitNames[] = {"DayLimit", "WeekLimit", "MonthLimit", "AllLimit"};
      for (std::size_t t = 0; t < 4; ++t) {
        gen.SetVar(limitNames[t], creator.Context().Number("%.2f", lim[t]));
        jet.AddFloat(limitNames[t], "%.2n", lim[t]);
      }
      std::vector<std::string> litreCells, kgCells, sumCells, priceCells;
      auto htmlCell = [&](std::vector<std::string>& cells, const std::string& format, double v) {
        cells.push_back(hide0 && v == 0 ? std::string(" ") : "<nobr>" + creator.Context().Number(format, v) + "</nobr>");
      };
      auto cell = [&](int column, double l, double k, double s) {
        const double p = l == 0 ? 0.0 : static_cast<double>(RoundToDigits(2, static_cast<long double>(s) / l));
        const std::string no = std::to_string(column + 1);
        gen.SetVar("Liter" + no, Format(textLitre, {l}));
        gen.SetVar("Kg" + no, Format(textKg, {k}));
        gen.SetVar("Summa" + no, creator.Context().Number("%12.2n", s));
        gen.SetVar("Price" + no, creator.Context().Number("%7.2n", p));
        htmlCell(litreCells, LitreFormat(creator.Context()), l);
        htmlCell(kgCells, KgFormat(creator.Context()), k);
        htmlCell(sumCells, MoneyFormat(creator.Context()), s);
        htmlCell(priceCells, MoneyFormat(creator.Context()), p);
        TTotals& t = totals[static_cast<std::size_t>(column)];
        t.Litre += l;
        t.Kg += k;
        t.Summa += s;
      };
      double lineLitre = 0, lineKg = 0, lineSum = 0;
      for (int i = 0; i < n; ++i) {
        const TFuelCell& c = line.Cells[static_cast<std::size_t>(i)];
        if (!c.Sold) {
          htmlCell(litreCells, LitreFormat(creator.Context()), 0);
          htmlCell(kgCells, KgFormat(creator.Context()), 0);
          htmlCell(sumCells, MoneyFormat(creator.Context()), 0);
          htmlCell(priceCells, MoneyFormat(creator.Context()), 0);
          continue;
        }
        cell(i, c.Litre, c.Kg, c.Summa);
        lineLitre += c.Litre;
        lineKg += c.Kg;
        lineSum += c.Summa;
      }
      cell(n, lineLitre, lineKg, lineSum);
      gen.PrintRepeat();
      gen.ClearVars();
      jet.AddStrings("Liter", litreCells);
      jet.AddStrings("Kg", kgCells);
      jet.AddStrings("Summa", sumCells);
      jet.AddStrings("Price", priceCells);
      jet.EndLine();
    }
    for (int i = 0; i <= n; ++i) {
      const std::string no = std::to_string(i + 1);
      const TTotals& t = totals[static_cast<std::size_t>(i)];
      gen.SetVar("LiterA" + no, Format(textLitre, {static_cast<double>(t.Litre)}));
      gen.SetVar("KgA" + no, Format(textKg, {static_cast<double>(t.Kg)}));
      gen.SetVar("Itogo" + no, creator.Context().Number("%12.2n", static_cast<double>(t.Summa)));
    }
    // Each pay type's lines end with its own totals in the text form too.
    gen.EndGroup();
    jet.MakeItogs("%.2n");
    jet.EndIGroup();
  }
  // The lines cleared the header's text variables; the operator closes the page.
  if (h.Mode >= 0 && h.Mode <= 2) gen.SetVar("Operator", h.Operator);
  return out.FinishInto(creator);
}

}  // namespace koru
