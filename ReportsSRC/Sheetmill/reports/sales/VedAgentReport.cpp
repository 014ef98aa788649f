// The statement of one counterparty: every statement sale of the period or
// shift, one row per sale, optionally grouped by driver and/or car with a
// subtotal row after each group; then one total line per fuel and the grand
// totals. Also the open-shift wrapper.
//
// Made in three steps, a sale at a time: ReadAgentSale reads it,
// TAgentGroups closes the driver and car groups it ends and sums the fuels,
// TAgentWriter puts its line (and the subtotal lines) into both forms.
#include <algorithm>
#include <vector>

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

// ---- Load -------------------------------------------------------------

// How the sales are grouped: by driver, by car, both (driverFirst: the
// driver outside), or not at all.
struct TAgentGrouping {
  bool ByDriver = false, ByCar = false, DriverFirst = false;
};

// The statement of the counterparty's sales (its ids in `orgFilter`), in the
// grouping's order, then by time and fuel.
std::string AgentStatement(const TReportContext& context, bool contragent, const std::string& orgFilter,
                           const std::vector<TPayType>& payTypes, const TAgentGrouping& grouping) {
  std::string order;
  if (grouping.DriverFirst)
    order = std::string(grouping.ByDriver ? "d.Name," : "") + (grouping.ByCar ? "c.NAME," : "");
  else
    order = std::string(grouping.ByCar ? "c.NAME," : "") + (grouping.ByDriver ? "d.Name," : "");
  return std::string("select a.GSMName as GSM, a.Data, c.NAME as Number, c.MARKA, d.Name as DriverName, "
                     "a.PListNum as ListNumber, a.Liter, a.Summa, a.GSMPrice as Price, a.VidOpl, a.Massa\r\n"
                     "from LogTran a\r\n") +
         (contragent ? "LEFT JOIN VDDriver d ON a.IDDrv = d.ID\r\nLEFT JOIN VDCar c ON a.IDCar = c.ID\r\n"
                     : "LEFT JOIN VDDriver d ON a.IDDrv = d.ID and a.IDCnt = d.CID\r\n"
                       "LEFT JOIN VDCar c ON a.IDCar = c.ID and a.IDCnt = c.CID\r\n") +
         "WHERE a.DATA BETWEEN :BegDate AND :EndDate" + orgFilter + RowFilterClause(payTypes) +
         CounterpartyClause(context) + "\r\n" + StringReplace("ORDER BY #SOrder# ", "#SOrder#", order, rfNone) +
         "a.Data, a.GSMName";
}

// One sale as the statement counts it: litres rounded to the request's
// decimals, the sum as stored or price times litres (RepSmType).
struct TAgentSale {
  std::string Gsm, Number, Marka, DriverName, List, PriceText, PayType;
  TDateTime Data = 0;
  double Liter = 0, Massa = 0, Price = 0, Summa = 0;
};

// The sales are read one at a time and each goes through the groups to the
// forms at once, as the engine's row limit is met before the query's.
struct TSaleReading {
  int DecL2 = 2;    // the litres' decimals
  int SumMode = 0;  // SaleSumMode
};

TAgentSale ReadAgentSale(const TSaleReading& reading, TReportQuery& q) {
  TAgentSale s;
  s.DriverName = q.Field("DRIVERNAME").AsString();
  s.Number = q.Field("NUMBER").AsString();
  s.Liter = static_cast<double>(RoundToDigits(static_cast<signed char>(reading.DecL2), q.Field("LITER").AsFloat()));
  s.Massa = q.Field("MASSA").AsFloat();
  s.Price = q.Field("PRICE").AsFloat();
  s.Summa = reading.SumMode == 1 ? static_cast<double>(RoundToDigits(2, static_cast<long double>(s.Price) * s.Liter))
                                 : static_cast<double>(RoundToDigits(2, q.Field("SUMMA").AsFloat()));
  s.Gsm = q.Field("GSM").AsString();
  s.PayType = PayTypeName(q.Field("VIDOPL").AsInteger());
  s.Data = q.Field("DATA").AsDateTime();
  s.PriceText = q.Field("PRICE").AsString();
  s.List = q.Field("LISTNUMBER").AsString();
  s.Marka = q.Field("MARKA").AsString();
  return s;
}

// ---- Write ------------------------------------------------------------

struct TSums {
  double Liter = 0, Summa = 0, Massa = 0;
  void Add(const TAgentSale& s) {
    Liter += s.Liter;
    Summa += s.Summa;
    Massa += s.Massa;
  }
};
struct TFuelSums {
  std::string GSM;
  TSums Sums;
};

// The statement's lines into both forms.
class TAgentWriter {
 public:
  TAgentWriter(const TReportContext& context, TReportOutput& out) : c_(context), out_(out) {}

  void Sale(int rowNo, const TAgentSale& s) {
    TFileRepGen& gen = out_.Text();
    THTML_Jet& jet = out_.Html();
    gen.SetVar("Num", Format("%5d", {rowNo}));
    jet.AddInteger("Num", rowNo);
    out_.BothNoBr("GSM", s.Gsm);
    gen.SetVar("Price", s.PriceText);
    jet.AddMoney("Price", MoneyFormat(c_), s.Price);
    gen.SetVar("Date1", FormatDateTime("dd.mm.yyyy", s.Data));
    jet.AddDateTime("Date", "dd.mm.yyyy", s.Data);
    gen.SetVar("Time1", FormatDateTime("hh:nn", s.Data));
    jet.AddDateTime("Time", "hh:nn:ss", s.Data);
    out_.BothText("Number", s.Number);
    gen.SetVar("DriverName", s.DriverName);
    out_.BothText("Driver", s.DriverName);
    out_.BothText("List", s.List);
    gen.SetVar("Liter", c_.Number("%9.2n", s.Liter));
    jet.AddFloat("Liter", LitreFormat(c_), s.Liter);
    jet.AddFloat("Massa", "%.4n", s.Massa);
    gen.SetVar("Summa", c_.Number("%12.2n", s.Summa));
    jet.AddMoney("Summa", MoneyFormat(c_), s.Summa);
    out_.BothNoBr("VidOpl", s.PayType);
    jet.AddText("Marka", s.Marka);
    gen.PrintRepeat();
    jet.EndLine();
  }

  // A subtotal row shows the group's name and sums; its other cells are
  // cleared so that no figure of the sale above repeats in it.
  void Subtotal(bool isDriver, const std::string& group, const TSums& sums) {
    TFileRepGen& gen = out_.Text();
    THTML_Jet& jet = out_.Html();
    gen.SetVar("Num", "");
    gen.SetVar("GSM", "--");
    gen.SetVar("Price", "--");
    gen.SetVar("Date1", "Итого:"_cp);
    gen.SetVar("Time1", "--");
    gen.SetVar("List", "--");
    gen.SetVar("DriverName", "--");
    gen.SetVar("VidOpl", "");
    gen.SetVar("Driver", isDriver ? group : std::string("--"));
    gen.SetVar("Number", isDriver ? std::string("--") : group);
    gen.SetVar("Liter", c_.Number("%9.2n", sums.Liter));
    gen.SetVar("Summa", c_.Number("%12.2n", sums.Summa));
    gen.PrintRepeat();
    for (const char* name : {"GSM", "Price", "Date", "Time", "List", "VidOpl", "Marka"}) jet.Add(name, "");
    jet.Add("Num", "Итого:"_cp);
    jet.AddText(isDriver ? "Driver" : "Number", group);
    jet.Add(isDriver ? "Number" : "Driver", "");
    jet.AddFloat("Liter", LitreFormat(c_), sums.Liter);
    jet.AddFloat("Massa", "%.4n", sums.Massa);
    jet.AddMoney("Summa", MoneyFormat(c_), sums.Summa);
    jet.EndLine();
  }

  // The totals: one line per fuel in the HTML, the grand totals in both.
  void Totals(const std::vector<TFuelSums>& fuels, const TSums& total) {
    TFileRepGen& gen = out_.Text();
    THTML_Jet& jet = out_.Html();
    std::string captions, liters, masses, sums;
    for (std::size_t i = 0; i < fuels.size(); ++i) {
      const std::string sep = i ? "<br>" : "";
      captions += sep + HtmlNoBrText("Итого по "_cp + fuels[i].GSM + ": ");
      liters += sep + "<nobr>" + c_.Number("%.2n", fuels[i].Sums.Liter) + "</nobr>";
      masses += sep + "<nobr>" + c_.Number("%.4n", fuels[i].Sums.Massa) + "</nobr>";
      sums += sep + "<nobr>" + c_.Number(MoneyFormat(c_), fuels[i].Sums.Summa) + "</nobr>";
    }
    jet.AddOutItog("GSMItog", captions);
    jet.AddOutItog("GSMLiter", liters);
    jet.AddOutItog("GSMMassa", masses);
    jet.AddOutItog("GSMSumma", sums);
    jet.AddOutItogFloat("LiterA", LitreFormat(c_), total.Liter);
    jet.AddOutItogFloat("MassaA", "%.4n", total.Massa);
    jet.AddOutItogFloat("Itogo", MoneyFormat(c_), total.Summa);
    gen.SetVar("LiterA", c_.Number("%9.2n", total.Liter));
    gen.SetVar("Itogo", c_.Number("%12.2n", total.Summa));
  }

 private:
  const TReportContext& c_;
  TReportOutput& out_;
};

// ---- Group ------------------------------------------------------------

// The driver and car groups over the sales in the statement's order: a group
// whose value changes closes with its subtotal line (none before the first
// sale) and starts again; the fuels' and the statement's sums.
class TAgentGroups {
 public:
  explicit TAgentGroups(const TAgentGrouping& grouping)
      : driver_{grouping.ByDriver, true, {}, {}},
        car_{grouping.ByCar, false, {}, {}},
        // The inner group closes before the outer one.
        first_(grouping.DriverFirst ? &car_ : &driver_),
        second_(grouping.DriverFirst ? &driver_ : &car_) {}

  void Add(const TAgentSale& s, TAgentWriter& out) {
    Break(*first_, first_->IsDriver ? s.DriverName : s.Number, out);
    Break(*second_, second_->IsDriver ? s.DriverName : s.Number, out);
    auto f = std::find_if(fuels_.begin(), fuels_.end(), [&](const TFuelSums& x) { return AnsiSameText(x.GSM, s.Gsm); });
    if (f == fuels_.end()) f = fuels_.insert(fuels_.end(), TFuelSums{s.Gsm, {}});
    f->Sums.Add(s);
    out.Sale(++rowNo_, s);
    total_.Add(s);
    driver_.Sums.Add(s);
    car_.Sums.Add(s);
  }
  // A blank after the last values closes every open group once more.
  void Close(TAgentWriter& out) {
    Break(*first_, first_->Current + " ", out);
    Break(*second_, second_->Current + " ", out);
  }
  const std::vector<TFuelSums>& Fuels() const { return fuels_; }
  const TSums& Total() const { return total_; }

 private:
  // One grouping (by driver or by car) and its running sums.
  struct TGroup {
    bool On = false;
    bool IsDriver = false;
    std::string Current;
    TSums Sums;
  };
  void Break(TGroup& g, const std::string& value, TAgentWriter& out) {
    if (!g.On || value == g.Current) return;
    if (rowNo_ > 0) out.Subtotal(g.IsDriver, g.Current, g.Sums);
    g.Current = value;
    g.Sums = TSums();
  }

  TGroup driver_, car_;
  TGroup* first_;
  TGroup* second_;
  std::vector<TFuelSums> fuels_;  // in the order met, names without letter case
  TSums total_;
  int rowNo_ = 0;
};

}  // namespace

std::string CreateVedAgentReport(TReportCreator& creator, std::string counterparty, std::string begSmenaText,
                                 TDateTime begDate, TDateTime endDate, std::string oper, Variant vidOplFlags,
                                 std::int32_t shiftMode, bool byDriver, bool byCar, bool driverFirst,
                                 std::string endSmenaText, Variant vidOplList) {
  TIBDatabase& db = creator.StationDb();
  const TReportContext& c = creator.Context();
  const TAgentGrouping grouping{byDriver, byCar, driverFirst};
  const bool contragent = UseContragentScheme(creator);
  const std::vector<TPayType> payTypes = SelectPayTypes(vidOplFlags, vidOplList, kStatementKind);
  // The counterparty's sales by its ids: no join of the counterparty table
  // to every sale of the period.
  TReportQuery::TParams params;
  const std::string orgFilter = CounterpartyNameFilter(db, c.RowCap(), contragent, counterparty, params);
  const std::string sql = AgentStatement(c, contragent, orgFilter, payTypes, grouping);

  TReportOutput out(c, {TextFormFile("vdAgent.frm")}, TemplateFile("Ведомость по контрагенту.html"_cp));
  AddCommonReportVars(c.StationCnfFile(), &out.Text(), &out.Html(), -1);
  THeader h;
  h.Mode = ResolveShiftMode(shiftMode, begSmenaText, endSmenaText);
  h.BegSmenaText = begSmenaText;
  h.Beg = begDate;
  h.End = endDate;
  h.HtmlPeriodVar = "Period";
  h.SetOperator = false;
  SetHeaderVars(&out.Text(), &out.Html(), h);
  out.BothNoBr("Organization", counterparty);

  params.push_back({"BegDate", TDbValue::DateTime(begDate)});
  params.push_back({"EndDate", TDbValue::DateTime(endDate)});
  const TSaleReading reading{c.Settings().Numbers.DecL2, SaleSumMode(c)};
  TAgentWriter writer(c, out);
  TAgentGroups groups(grouping);
  {
    TReportQuery q(db, sql, params, c.RowCap());
    for (q.Open(); !q.Eof(); q.Next()) groups.Add(ReadAgentSale(reading, q), writer);
  }
  groups.Close(writer);
  writer.Totals(groups.Fuels(), groups.Total());
  if (h.Mode > 0) out.BothText("Operator", oper);
  out.Html().EndOGroup();
  return out.FinishInto(creator);
}

std::string CreateCurrentShiftVedAgentReport(TReportCreator& creator, std::string counterparty, Variant vidOplFlags,
                                             bool byDriver, bool byCar, bool driverFirst, Variant vidOplList) {
  return CreateVedAgentReport(creator, counterparty, IntToStr(OpenShiftNumber(creator.Context())), OpenShiftBegin(creator.Context()), Now(),
                              OpenShiftOperator(creator.Context()), vidOplFlags, 2, byDriver, byCar,
                              driverFirst, std::string(), vidOplList);
}

}  // namespace koru
