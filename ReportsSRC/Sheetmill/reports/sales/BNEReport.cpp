// The contract sales report: for every selected contract pay type one row
// per buyer (the buyer name kept with each sale) with litres and sum per
// fuel and a last column with the buyer's total, and a total row per pay
// type. Also the open-shift wrapper.
#include "Library/HostCallbacks.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/sales/SalesReports.h"
#include "ReportsSRC/Sheetmill/reports/sales/StatementConventions.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

using namespace statements;

// Runs one grouped query per pay type and walks it with a control break on the buyer: the row
// under construction is printed when the buyer's name changes and once more after the last record.
// Each figure goes both to the text form's numbered variables and to the HTML cells, so a change
// to a column has to be made on both sides.
std::string CreateBNEReport(TReportCreator& creator, std::string begSmenaText, std::string oper, TDateTime begDate,
                            TDateTime endDate, std::int32_t shiftMode, Variant vidOplFlags, Variant vidOplList) {
  TIBDatabase& db = creator.StationDb();
  const std::vector<TPayType> payTypes = SelectPayTypes(vidOplFlags, vidOplList, kContractKind);
  const TReportQuery::TParams period = {{"BegDate", TDbValue::DateTime(begDate)},
                                        {"EndDate", TDbValue::DateTime(endDate)}};
  std::vector<std::string> columns = FuelColumns(db, creator.Context().RowCap(), payTypes, begDate, endDate);
  // Counted before the total column is appended below, so n stays the number of fuels. With three
  // fuels n is 3, the fuel columns have indexes 0 to 2 and numbers 1 to 3, and the total column
  // has index 3 and number 4.
  const int n = static_cast<int>(columns.size());
  TReportOutput out(creator.Context(), StatementForm(std::string(), "BNERep.frm", n + 1),
                    StatementTemplate(std::string(), "Отчет по договорам"_cp), true, n);
  TFileRepGen& gen = out.Text();
  THTML_Jet& jet = out.Html();
  columns.push_back("ИТОГО"_cp);
  AddCommonReportVars(creator.Context().StationCnfFile(), &gen, &jet, -1);
  // The break on the buyer relies on this ordering, which brings all fuels of one buyer together.
  // The grouping leaves at most one record per buyer and fuel name.
  const std::string sql = "select a.Pokupatel, a.GSMName, sum(a.liter) as Liter, SUM(a.Summa) as Summa\r\n"
                          "from LogTran a\r\nwhere a.Data BETWEEN :BegDate AND :EndDate AND a.VidOpl = :VidOpl" +
                          CounterpartyClause(creator.Context()) + "\r\nGROUP BY a.Pokupatel, a.GSMName\r\nORDER BY a.Pokupatel, a.GSMName";

  // No resolution of a negative mode here: it shows no period line.
  THeader h;
  h.Mode = shiftMode;
  h.BegSmenaText = begSmenaText;
  h.Operator = oper;
  h.Beg = begDate;
  h.End = endDate;
  SetHeaderVars(&gen, &jet, h);
  FuelHeadings(out, columns);

  const std::string zero = creator.Context().Number("%.2n", 0);
  const std::string last = std::to_string(n + 1);
  struct TColumn {
    long double Litre = 0, Summa = 0;
  };
  // One element per fuel and a last one for the buyers' totals, which only emit adds to.
  std::vector<TColumn> totals(static_cast<std::size_t>(n + 1));
  for (const TPayType& payType : payTypes) {
    std::fill(totals.begin(), totals.end(), TColumn());
    // Starts from a fresh copy of the period each time, so that the list holds a single VidOpl
    // value for every pay type.
    TReportQuery::TParams params = period;
    params.push_back({"VidOpl", TDbValue(payType.Code)});
    TReportQuery q(db, sql, params, creator.Context().RowCap());
    q.Open();
    out.BothText("VidOplName", payType.Name);
    // The first buyer is taken before the loop, so that the first record does not count as a
    // change of buyer and print an empty row.
    std::string buyer = q.Eof() ? std::string() : q.Field("POKUPATEL").AsString();
    out.BothNoBr("Organization", buyer);
    long double buyerLitre = 0, buyerSumma = 0;
    std::vector<std::string> litreCells(static_cast<std::size_t>(n + 1), zero), sumCells = litreCells;
    // The buyer's row; its sums go to the total column.
    auto emit = [&](bool buyerChanged) {
      gen.SetVar("Liter" + last, creator.Context().Number("%8.2n", static_cast<double>(buyerLitre)));
      gen.SetVar("Summa" + last, creator.Context().Number("%10.2n", static_cast<double>(buyerSumma)));
      litreCells.back() = creator.Context().Number(LitreFormat(creator.Context()), static_cast<double>(buyerLitre));
      sumCells.back() = creator.Context().Number("%.2n", static_cast<double>(buyerSumma));
      gen.PrintRepeat();
      // Clearing comes after printing, so that a fuel the next buyer did not take does not show
      // this buyer's figure. The HTML cells get the same effect from being refilled with the
      // formatted zero below.
      if (buyerChanged) gen.ClearVars();
      jet.AddStrings("Liter", litreCells);
      jet.AddStrings("Summa", sumCells);
      jet.EndLine();
      // A buyer with 10 litres of one fuel and 20 of another adds 10 and 20 to those fuels' totals
      // in the loop and 30 here, so the last total equals the sum of the others.
      totals.back().Litre += buyerLitre;
      totals.back().Summa += buyerSumma;
      buyerLitre = buyerSumma = 0;
      std::fill(litreCells.begin(), litreCells.end(), zero);
      std::fill(sumCells.begin(), sumCells.end(), zero);
    };
    for (; !q.Eof(); q.Next()) {
      const std::string rowBuyer = q.Field("POKUPATEL").AsString();
      if (rowBuyer != buyer) {
        // The finished row must go out before the new name is set, since Organization still holds
        // the previous buyer at this point.
        emit(true);
        buyer = rowBuyer;
        out.BothNoBr("Organization", buyer);
      }
      const std::string gsm = q.Field("GSMNAME").AsString();
      int col = -1;
      // The search ignores letter case, takes the first match and stops before index n, so the
      // heading of the total column can never be taken for a fuel.
      for (int i = 0; i < n && col < 0; ++i)
        if (AnsiSameText(columns[static_cast<std::size_t>(i)], gsm)) col = i;
      // A record whose fuel has no column is left out of the buyer's sums and the totals alike,
      // which keeps the row and its last column in agreement.
      if (col < 0) continue;
      const double litre = q.Field("LITER").AsFloat(), summa = q.Field("SUMMA").AsFloat();
      const std::string no = std::to_string(col + 1);
      gen.SetVar("Liter" + no, creator.Context().Number("%8.2n", litre));
      gen.SetVar("Summa" + no, creator.Context().Number("%10.2n", summa));
      litreCells[static_cast<std::size_t>(col)] = creator.Context().Number(LitreFormat(creator.Context()), litre);
      sumCells[static_cast<std::size_t>(col)] = creator.Context().Number("%.2n", summa);
      buyerLitre += litre;
      buyerSumma += summa;
      totals[static_cast<std::size_t>(col)].Litre += litre;
      totals[static_cast<std::size_t>(col)].Summa += summa;
    }
    // Prints the last buyer. A pay type without sales comes here too, and gives one row with an
    // empty name and zeros.
    emit(false);
    // Runs to n inclusive, so the total column is filled along with the fuels.
    for (int k = 0; k <= n; ++k) {
      const std::string no = std::to_string(k + 1);
      gen.SetVar("LitA" + no, creator.Context().Number("%8.2n", static_cast<double>(totals[static_cast<std::size_t>(k)].Litre)));
      gen.SetVar("Itogo" + no, creator.Context().Number("%10.2n", static_cast<double>(totals[static_cast<std::size_t>(k)].Summa)));
    }
    jet.MakeItog2("%.2n");
    jet.MakeItog();
    jet.EndIGroup();
  }
  return out.FinishInto(creator);
}

std::string CreateCurrentShiftBNEReport(TReportCreator& creator, Variant vidOplFlags, Variant vidOplList) {
  // The shift is still open, so the period ends at the moment of the call and the shift number is
  // passed as the heading text.
  return CreateBNEReport(creator, IntToStr(OpenShiftNumber(creator.Context())),
                         OpenShiftOperator(creator.Context()), OpenShiftBegin(creator.Context()),
                         Now(), 2, vidOplFlags, vidOplList);
}

}  // namespace koru
