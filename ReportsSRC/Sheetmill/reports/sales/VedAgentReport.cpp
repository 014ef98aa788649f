// The statement of one counterparty: every statement sale of the period or
// shift, one row per sale, optionally grouped by driver and/or car with a
// subtotal row after each group; then one total line per fuel and the grand
// totals. Also the open-shift wrapper.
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
#include "platform/rtl/StrUtils.h"

namespace koru {

using namespace statements;

namespace {

struct TGSMSummary {
  std::string GSM;
  double Liter = 0, Summa = 0, Massa = 0;
};

// One grouping (by driver or by car) and its running sums.
struct TGroup {
  bool On = false;
  bool IsDriver = false;
  std::string Current;
  double Liter = 0, Summa = 0, Massa = 0;
};

}  // namespace

std::string CreateVedAgentReport(TReportCreator& creator, std::string counterparty, std::string begSmenaText,
                                 TDateTime begDate, TDateTime endDate, std::string oper, Variant vidOplFlags,
                                 std::int32_t shiftMode, bool byDriver, bool byCar, bool driverFirst,
                                 std::string endSmenaText, Variant vidOplList) {
  TIBDatabase& db = creator.StationDb();
  const bool contragent = UseContragentScheme(creator);
  const std::vector<TPayType> payTypes = SelectPayTypes(vidOplFlags, vidOplList, kStatementKind);
  // The counterparty's sales by its ids: no join of the counterparty table
  // to every sale of the period.
  TReportQuery::TParams params;
  const std::string orgFilter = CounterpartyNameFilter(db, creator.Context().RowCap(), contragent, counterparty, params);
  std::string order;
  if (driverFirst)
    order = std::string(byDriver ? "d.Name," : "") + (byCar ? "c.NAME," : "");
  else
    order = std::string(byCar ? "c.NAME," : "") + (byDriver ? "d.Name," : "");
  const std::string sql =
      std::string("select a.GSMName as GSM, a.Data, c.NAME as Number, c.MARKA, d.Name as DriverName, "
                  "a.PListNum as ListNumber, a.Liter, a.Summa, a.GSMPrice as Price, a.VidOpl, a.Massa\r\n"
                  "from LogTran a\r\n") +
      (contragent ? "LEFT JOIN VDDriver d ON a.IDDrv = d.ID\r\nLEFT JOIN VDCar c ON a.IDCar = c.ID\r\n"
                  : "LEFT JOIN VDDriver d ON a.IDDrv = d.ID and a.IDCnt = d.CID\r\n"
                    "LEFT JOIN VDCar c ON a.IDCar = c.ID and a.IDCnt = c.CID\r\n") +
      "WHERE a.DATA BETWEEN :BegDate AND :EndDate" + orgFilter + RowFilterClause(payTypes) +
      CounterpartyClause(creator.Context()) + "\r\n" + StringReplace("ORDER BY #SOrder# ", "#SOrder#", order, rfNone) +
      "a.Data, a.GSMName";

  TReportOutput out(creator.Context(), StatementForm(std::string(), "vdAgent.frm", 1),
                    StatementTemplate(std::string(), "Ведомость по контрагенту"_cp));
  TFileRepGen& gen = out.Text();
  THTML_Jet& jet = out.Html();
  AddCommonReportVars(creator.Context().StationCnfFile(), &gen, &jet, -1);
  THeader h;
  h.Mode = ResolveShiftMode(shiftMode, begSmenaText, endSmenaText);
  h.BegSmenaText = begSmenaText;
  h.Beg = begDate;
  h.End = endDate;
  h.HtmlPeriodVar = "Period";
  h.SetOperator = false;
  SetHeaderVars(&gen, &jet, h);
  out.BothNoBr("Organization", counterparty);

  const int decL2 = creator.Context().Settings().Numbers.DecL2;
  const int sumMode = SaleSumMode(creator.Context());
  TGroup driver{byDriver, true, {}}, car{byCar, false, {}};
  // The inner group closes before the outer one.
  TGroup* first = driverFirst ? &car : &driver;
  TGroup* second = driverFirst ? &driver : &car;
  std::vector<TGSMSummary> fuels;
  int rowNo = 0;
  double grandLiter = 0, grandMassa = 0, grandSumma = 0;

  // A subtotal row shows the group's name and sums; its other cells are
  // cleared so that no figure of the sale above repeats in it.
  auto subtotal = [&](const TGroup& g) {
    gen.SetVar("Num", "");
    gen.SetVar("GSM", "--");
    gen.SetVar("Price", "--");
    gen.SetVar("Date1", "Итого:"_cp);
    gen.SetVar("Time1", "--");
    gen.SetVar("List", "--");
    gen.SetVar("DriverName", "--");
    gen.SetVar("VidOpl", "");
    gen.SetVar("Driver", g.IsDriver ? g.Current : std::string("--"));
    gen.SetVar("Number", g.IsDriver ? std::string("--") : g.Current);
    gen.SetVar("Liter", creator.Context().Number("%9.2n", g.Liter));
    gen.SetVar("Summa", creator.Context().Number("%12.2n", g.Summa));
    gen.PrintRepeat();
    for (const char* name : {"GSM", "Price", "Date", "Time", "List", "VidOpl", "Marka"}) jet.Add(name, "");
    jet.Add("Num", "Итого:"_cp);
    jet.AddText(g.IsDriver ? "Driver" : "Number", g.Current);
    jet.Add(g.IsDriver ? "Number" : "Driver", "");
    jet.AddFloat("Liter", LitreFormat(creator.Context()), g.Liter);
    jet.AddFloat("Massa", "%.4n", g.Massa);
    jet.AddMoney("Summa", MoneyFormat(creator.Context()), g.Summa);
    jet.EndLine();
  };
  auto breakGroup = [&](TGroup& g, const std::string& value) {
    if (!g.On || value == g.Current) return;
    if (rowNo > 0) subtotal(g);
    g.Current = value;
    g.Liter = g.Summa = g.Massa = 0;
  };

  {
    params.push_back({"BegDate", TDbValue::DateTime(begDate)});
    params.push_back({"EndDate", TDbValue::DateTime(endDate)});
    TReportQuery q(db, sql, params, creator.Context().RowCap());
    for (q.Open(); !q.Eof(); q.Next()) {
      const std::string driverName = q.Field("DRIVERNAME").AsString(), number = q.Field("NUMBER").AsString();
      breakGroup(*first, first->IsDriver ? driverName : number);
      breakGroup(*second, second->IsDriver ? driverName : number);
      const double liter = static_cast<double>(RoundToDigits(static_cast<signed char>(decL2), q.Field("LITER").AsFloat()));
      const double massa = q.Field("MASSA").AsFloat();
      const double price = q.Field("PRICE").AsFloat();
      const double summa = sumMode == 1 ? static_cast<double>(RoundToDigits(2, static_cast<long double>(price) * liter))
                                        : static_cast<double>(RoundToDigits(2, q.Field("SUMMA").AsFloat()));
      const std::string gsm = q.Field("GSM").AsString();
      auto f = std::find_if(fuels.begin(), fuels.end(), [&](const TGSMSummary& s) { return AnsiSameText(s.GSM, gsm); });
      if (f == fuels.end()) f = fuels.insert(fuels.end(), TGSMSummary{gsm});
      f->Liter += liter;
      f->Summa += summa;
      f->Massa += massa;
      const std::string payType = PayTypeName(q.Field("VIDOPL").AsInteger());
      ++rowNo;
      const TDateTime data = q.Field("DATA").AsDateTime();
      gen.SetVar("Num", Format("%5d", {rowNo}));
      jet.AddInteger("Num", rowNo);
      out.BothNoBr("GSM", gsm);
      gen.SetVar("Price", q.Field("PRICE").AsString());
      jet.AddMoney("Price", MoneyFormat(creator.Context()), price);
      gen.SetVar("Date1", FormatDateTime("dd.mm.yyyy", data));
      jet.AddDateTime("Date", "dd.mm.yyyy", data);
      gen.SetVar("Time1", FormatDateTime("hh:nn", data));
      jet.AddDateTime("Time", "hh:nn:ss", data);
      out.BothText("Number", number);
      gen.SetVar("DriverName", driverName);
      out.BothText("Driver", driverName);
      const std::string list = q.Field("LISTNUMBER").AsString();
      out.BothText("List", list);
      gen.SetVar("Liter", creator.Context().Number("%9.2n", liter));
      jet.AddFloat("Liter", LitreFormat(creator.Context()), liter);
      jet.AddFloat("Massa", "%.4n", massa);
      gen.SetVar("Summa", creator.Context().Number("%12.2n", summa));
      jet.AddMoney("Summa", MoneyFormat(creator.Context()), summa);
      out.BothNoBr("VidOpl", payType);
      jet.AddText("Marka", q.Field("MARKA").AsString());
      grandLiter += liter;
      grandMassa += massa;
      grandSumma += summa;
      for (TGroup* g : {&driver, &car}) {
        g->Liter += liter;
        g->Summa += summa;
        g->Massa += massa;
      }
      gen.PrintRepeat();
      jet.EndLine();
    }
  }
  // A blank after the last values closes every open group once more.
  breakGroup(*first, first->Current + " ");
  breakGroup(*second, second->Current + " ");

  std::string captions, liters, masses, sums;
  for (std::size_t i = 0; i < fuels.size(); ++i) {
    const std::string sep = i ? "<br>" : "";
    captions += sep + HtmlNoBrText("Итого по "_cp + fuels[i].GSM + ": ");
    liters += sep + "<nobr>" + creator.Context().Number("%.2n", fuels[i].Liter) + "</nobr>";
    masses += sep + "<nobr>" + creator.Context().Number("%.4n", fuels[i].Massa) + "</nobr>";
    sums += sep + "<nobr>" + creator.Context().Number(MoneyFormat(creator.Context()), fuels[i].Summa) + "</nobr>";
  }
  jet.AddOutItog("GSMItog", captions);
  jet.AddOutItog("GSMLiter", liters);
  jet.AddOutItog("GSMMassa", masses);
  jet.AddOutItog("GSMSumma", sums);
  jet.AddOutItogFloat("LiterA", LitreFormat(creator.Context()), grandLiter);
  jet.AddOutItogFloat("MassaA", "%.4n", grandMassa);
  jet.AddOutItogFloat("Itogo", MoneyFormat(creator.Context()), grandSumma);
  gen.SetVar("LiterA", creator.Context().Number("%9.2n", grandLiter));
  gen.SetVar("Itogo", creator.Context().Number("%12.2n", grandSumma));
  if (h.Mode > 0) out.BothText("Operator", oper);
  jet.EndOGroup();
  return out.FinishInto(creator);
}

std::string CreateCurrentShiftVedAgentReport(TReportCreator& creator, std::string counterparty, Variant vidOplFlags,
                                             bool byDriver, bool byCar, bool driverFirst, Variant vidOplList) {
  return CreateVedAgentReport(creator, counterparty, IntToStr(OpenShiftNumber()),
                              OpenShiftBegin(), Now(),
                              OpenShiftOperator(), vidOplFlags, 2, byDriver, byCar,
                              driverFirst, std::string(), vidOplList);
}

}  // namespace koru
