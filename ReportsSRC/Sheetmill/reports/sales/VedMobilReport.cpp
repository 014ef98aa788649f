// The statement of one car or one driver of a counterparty: its statement
// sales of a period, one row per sale ordered by fuel and time, with litre
// and sum totals.
#include <cmath>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/sales/SalesReports.h"
#include "ReportsSRC/Sheetmill/reports/sales/StatementConventions.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

using namespace statements;

// Builds one SQL select for the whole statement, runs it once and feeds each row to the text form
// and the HTML page side by side. The header values go in first, then the loop sets a row's values
// in both outputs and closes the row, and the totals come last. The text totals are summed here,
// while the HTML page is told to make its own. Sums depend on the sale sum mode, and litres are
// rounded before anything is computed from them. The return value is whatever FinishInto gives for
// the finished pair.
std::string CreateVedMobilReport(TReportCreator& creator, std::string counterparty, std::string carOrDriver,
                                 TDateTime begDate, TDateTime endDate, bool byDriver, Variant vidOplFlags,
                                 Variant vidOplList) {
  TIBDatabase& db = creator.StationDb();
  const bool contragent = UseContragentScheme(creator);
  const std::vector<TPayType> payTypes = SelectPayTypes(vidOplFlags, vidOplList, kStatementKind);
  // The counterparty's sales by its ids: no join of the counterparty table
  // to every sale of the period.
  TReportQuery::TParams params;
  // The same params list goes to this filter first and takes the dates and the car or driver name
  // further down, so the query gets one list matching all the clauses joined below.
  const std::string orgFilter = CounterpartyNameFilter(db, creator.Context().RowCap(), contragent, counterparty, params);
  // Under the contragent scheme cars and drivers are matched by ID alone; otherwise the ID counts
  // only together with the counterparty's CID. The joins are outer, but the name condition drops
  // sales without the asked car or driver. The other one may be absent: a driver's statement still
  // lists a sale that has no car.
  const std::string sql =
      std::string("select a.GSMName as GSM, a.Data, c.Name as Number, d.Name as Driver, a.Liter, a.Summa, "
                  "a.PListNum as ListNumber, a.GSMPrice as Price, a.VidOpl\r\nfrom LogTran a\r\n") +
      (contragent ? "LEFT JOIN VDDriver d ON a.IDDrv = d.ID\r\nLEFT JOIN VDCar c ON a.IDCar = c.ID\r\n"
                  : "LEFT JOIN VDDriver d ON a.IDDrv = d.ID and a.IDCnt = d.CID\r\n"
                    "LEFT JOIN VDCar c ON a.IDCar = c.ID and a.IDCnt = c.CID\r\n") +
      "WHERE a.Data BETWEEN :BegDate AND :EndDate" + RowFilterClause(payTypes) +
      (byDriver ? " AND UPPER(d.Name) = :CarOrDriver" : " AND UPPER(c.Name) = :CarOrDriver") +
      orgFilter + CounterpartyClause(creator.Context()) + "\r\nORDER BY A.GSMName, a.Data";

  TReportOutput out(creator.Context(), StatementForm(std::string(), "vdMobil.frm", 1),
                    StatementTemplate(std::string(), byDriver ? "Ведомость по водителю"_cp : "Ведомость по автомобилю"_cp));
  TFileRepGen& gen = out.Text();
  THTML_Jet& jet = out.Html();
  AddCommonReportVars(creator.Context().StationCnfFile(), &gen, &jet, -1);
  const TDateTime now = Now();
  const std::string station = StationName();
  out.BothText("MOVRA", station);
  gen.SetVar("Data", DateTimeToStr(now));
  jet.AddDateTime("CurDate", "dd.mm.yyyy", now);
  jet.AddDateTime("CurTime", "hh:nn:ss", now);
  out.BothNoBr("Organization", counterparty);
  // The text form gets the name under AutoMobil in both cases and under DriverName as well for a
  // driver; the page gets either Driver or Auto.
  gen.SetVar("AutoMobil", carOrDriver);
  if (byDriver) {
    gen.SetVar("DriverName", carOrDriver);
    jet.AddText("Driver", carOrDriver);
  } else {
    jet.AddText("Auto", carOrDriver);
  }
  gen.SetVar("Date1", DateTimeToStr(begDate));
  gen.SetVar("Date2", DateTimeToStr(endDate));
  jet.AddDateTime("Date1", "dd.mm.yyyy hh:nn:ss", begDate);
  jet.AddDateTime("Date2", "dd.mm.yyyy hh:nn:ss", endDate);

  const int decL2 = creator.Context().Settings().Numbers.DecL2;
  // Mode 1 takes price times the rounded litres, so 50.10 by 10.13 gives 507.513 and then 507.51.
  // Any other mode takes the stored sum rounded to two digits.
  const int sumMode = SaleSumMode(creator.Context());
  int rowNo = 0;
  double grandLiter = 0, grandSumma = 0;
  params.push_back({"BegDate", TDbValue::DateTime(begDate)});
  params.push_back({"EndDate", TDbValue::DateTime(endDate)});
  // Upper-cased here because the SQL compares it with UPPER of the name, which makes the match
  // ignore case.
  params.push_back({"CarOrDriver", TDbValue(AnsiUpperCase(carOrDriver))});
  TReportQuery q(db, sql, params, creator.Context().RowCap());
  for (q.Open(); !q.Eof(); q.Next()) {
    ++rowNo;
    const std::string payType = PayTypeName(q.Field("VIDOPL").AsInteger());
    const TDateTime data = q.Field("DATA").AsDateTime();
    gen.SetVar("Num", Format("%5d", {rowNo}));
    jet.AddInteger("Num", rowNo);
    const std::string gsm = q.Field("GSM").AsString();
    out.BothNoBr("GSM", gsm);
    out.BothRaw("Date", FormatDateTime("dd.mm.yyyy", data), FormatDateTime("dd.mm.yyyy", data));
    gen.SetVar("Time", FormatDateTime("hh:nn", data));
    jet.AddDateTime("Time", "hh:nn:ss", data);
    for (const char* name : {"Number", "Driver"}) {
      const std::string v = q.Field(name).AsString();
      out.BothText(name, v);
    }
    const std::string list = q.Field("LISTNUMBER").AsString();
    out.BothText("List", list);
    // Escaping has to come before the spaces are replaced, or the ampersand of each &nbsp; would
    // be escaped too and show up as text.
    out.BothRaw("VidOpl", payType, StringReplace(HtmlEscape(payType), " ", "&nbsp;", rfReplaceAll));
    // Rounded before use, so the row, the computed sum and the total all start from the same
    // figure: with two digits 10.126 counts as 10.13 everywhere.
    const double liter = static_cast<double>(RoundToDigits(static_cast<signed char>(decL2), q.Field("LITER").AsFloat()));
    // Price times litres goes to the even cent on a tie here, unlike the
    // counterparty statement.
    const double summa = sumMode == 1 ? std::nearbyint(q.Field("PRICE").AsFloat() * liter * 100) / 100
                                      : static_cast<double>(RoundToDigits(2, q.Field("SUMMA").AsFloat()));
    gen.SetVar("Liter", creator.Context().Number("%9.2n", liter));
    gen.SetVar("Summa", creator.Context().Number("%12.2n", summa));
    jet.AddFloat("Liter", LitreFormat(creator.Context()), liter);
    jet.AddMoney("Summa", MoneyFormat(creator.Context()), summa);
    // Adds the rounded row values, not the raw fields, so the totals agree with the rows they
    // close.
    grandLiter += liter;
    grandSumma += summa;
    gen.PrintRepeat();
    jet.EndLine();
  }
  // Set after the last row; a period without sales gives zero totals.
  gen.SetVar("LiterA", creator.Context().Number("%9.2n", grandLiter));
  gen.SetVar("Itogo", creator.Context().Number("%12.2n", grandSumma));
  jet.MakeItog2("%.2n");
  jet.MakeItog();
  jet.EndOGroup();
  return out.FinishInto(creator);
}

}  // namespace koru
