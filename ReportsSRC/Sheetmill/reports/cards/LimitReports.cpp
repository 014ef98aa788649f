// The decreasing limits of counterparties: the detail of one counterparty's
// limits over a period (their changes and the sales charged to them, in time
// order) and the current balances of every limit. The station stores the
// balances; the reports list them and attribute the period's sales.
#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJetFuncUnit.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/ClientDataSetCopy.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/cards/CardsReports.h"
#include "platform/db/ClientDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {


// Builds two HTML reports on counterparties' limits, both listing the limits through
// LimitsStatement with conditions of their own. The detail report finds the counterparty by name,
// reads its changes and sales of the period once with ReadMoves, then walks the limits and gives a
// sale to the first limit whose fuel and car or driver fit it. The order of the limits therefore
// decides where a sale appears. The balance report prints the stored litres and sums and closes a
// group whenever the counterparty's name changes, which relies on the statement's sort by that
// name.
const std::string& OldDatabaseText() {
  // Converted to the program's code page once, on the first call; callers append the database's
  // own message after the colon.
  static const std::string t = "Вероятно установлена слишком старая версия ВЕЛК МОВРА. Ошибка:"_cp;
  return t;
}

// The limits of type 5 whose pay type is registered for their counterparty;
// the counterparty condition and the deleted-row condition as each report
// needs them.
std::string LimitsStatement(const std::string& isDelete, const std::string& contragent) {
  // The inner query looks up the limit's pay type among the counterparty's CTYPE 1 rows and gives
  // NULL when it is not there; the outer WHERE then drops that limit. The filter sits outside
  // because a column alias cannot be tested in the WHERE of its own SELECT. Both arguments are
  // pasted in as SQL text and must begin with AND. LIMID closes the sort so that limits of equal
  // name keep a fixed order.
  return "SELECT * FROM (\n"
         "SELECT c.CONTR_ID AS ORGID, c.NAME AS ORGNAME, car.NAME AS CARNAME, d.NAME AS DRIVER, L.NAME AS LIMNAME,\n"
         "  L.LITERS, L.SUMMA, L.GSM, L.ID AS LIMID,\n"
         "  (SELECT FIRST 1 ct.PARAM1 FROM CONTRAGENTTYPE ct WHERE (ct.CONTR_ID = c.CONTR_ID) AND (ct.CTYPE = 1) AND\n"
         "   (ct.PARAM1 = L.VIDOPL)) AS PARAM1\n"
         "FROM VDLIMITS L\n"
         "LEFT JOIN CONTRAGENT c ON c.CONTR_ID = L.CONTR_ID\n"
         "LEFT JOIN VDCAR car ON car.ID = L.CARID\n"
         "LEFT JOIN VDDRIVER d ON d.ID = L.DRIVERID\n"
         "WHERE (L.LIMITTYPE = 5) " +
         isDelete + " " + contragent +
         "\n"
         ") WHERE (PARAM1 IS NOT NULL)\n"
         "ORDER BY ORGNAME, LIMNAME, LIMID";
}

// A stored -1 (a limit kept only in the other unit) counts as 0.
double WithoutMinusOne(double v) { return v > -1.1 && v < -0.9 ? 0.0 : v; }

// One row of the movement: a change of a limit or a sale of the period.
struct TMove {
  // Times of the movement; Change stays 0 when the history row has no change time.
  double Apply = 0, Change = 0;
  bool Sale = false;
  // Set for a change only. A sale carries 0 and an empty name here, because its limit is not known
  // until the report matches it.
  int LimId = 0;
  std::string LimName, Gsm, Driver, Car;
  // Identifies a sale, so that the report can tell whether it was already printed under an earlier
  // limit.
  int IndexSale = 0;
  // These flags keep a NULL apart from a real 0: the value beside a false flag is 0, so it can be
  // added to a sum without a test, but it is not printed.
  bool HasSaleL = false, HasSaleS = false, HasAddL = false, HasAddS = false, HasNewL = false, HasNewS = false;
  double SaleL = 0, SaleS = 0, AddL = 0, AddS = 0, NewL = 0, NewS = 0;
  // Lets two lists picked from the same vector be merged back into time order without comparing
  // times, so rows with equal times keep the statement's order.
  std::size_t Order = 0;  // position in the statement's time order
};

// Returns the changes of all the counterparty's limits and all its matching sales as one list in
// time order. Both ends of the period are included.
std::vector<TMove> ReadMoves(TIBDatabase& db, TReportQuery::TRowCap cap, int orgId, TDateTime begTime, TDateTime endTime) {
  // The two halves of the UNION must agree in column count and type, hence the NULLs cast to the
  // other half's types; ROWKIND tells them apart. A sale is taken when the last two digits of its
  // pay type are 04: with integer division 204 - 204 / 100 * 100 = 204 - 200 = 4. The sort is by
  // time applied, then by time changed, and a sale uses its own time for both.
  TReportQuery q(
      db,
      "SELECT * FROM (\n"
      "SELECT lh.DATAAPPLY, lh.DATACHANGE, 0 AS ROWKIND, lim.NAME AS LIMNAME, lh.LID AS LIMID,\n"
      "  CAST(lh.CHANGEONL AS DOUBLE PRECISION) AS CHANGEONL, CAST(lh.CHANGEONS AS DOUBLE PRECISION) AS CHANGEONS,\n"
      "  CAST(lh.BALANCEL AS DOUBLE PRECISION) AS BALANCEL, CAST(lh.BALANCES AS DOUBLE PRECISION) AS BALANCES,\n"
      "  CAST(NULL AS VARCHAR(60)) AS GSMNAME, CAST(NULL AS DOUBLE PRECISION) AS SALEL,\n"
      "  CAST(NULL AS DOUBLE PRECISION) AS SALES, CAST(NULL AS VARCHAR(100)) AS DRIVER,\n"
      "  CAST(NULL AS VARCHAR(100)) AS CARNAME, CAST(NULL AS INTEGER) AS INDEXSALE\n"
      "FROM VDLIMITSHISTORY lh\n"
      "LEFT JOIN VDLIMITS lim ON lim.ID = lh.LID\n"
      "WHERE (lim.CONTR_ID = :ORGID) AND (lh.CHANGETYPE = 1) AND\n"
      "(lh.DATAAPPLY BETWEEN :BegTime AND :EndTime)\n"
      "UNION ALL\n"
      "SELECT lt.DATA AS DATAAPPLY, lt.DATA AS DATACHANGE, 1 AS ROWKIND, CAST(NULL AS VARCHAR(60)) AS LIMNAME,\n"
      "  CAST(NULL AS INTEGER) AS LIMID, CAST(NULL AS DOUBLE PRECISION) AS CHANGEONL,\n"
      "  CAST(NULL AS DOUBLE PRECISION) AS CHANGEONS, CAST(NULL AS DOUBLE PRECISION) AS BALANCEL,\n"
      "  CAST(NULL AS DOUBLE PRECISION) AS BALANCES, lt.GSMNAME, CAST(lt.LITER AS DOUBLE PRECISION) AS SALEL,\n"
      "  CAST(lt.SUMMA AS DOUBLE PRECISION) AS SALES, vd.NAME AS DRIVER, car.NAME AS CARNAME, lt.INDEXSALE\n"
      "FROM LOGTRAN lt\n"
      "LEFT JOIN VdDriver vd ON vd.ID=lt.IDDrv\n"
      "LEFT JOIN VdCar car ON car.ID=lt.IDCar\n"
      "WHERE (lt.DATA BETWEEN :BegTime AND :EndTime) AND\n"
      "(lt.VIDOPL - lt.VIDOPL / 100 * 100 = 4) AND (lt.IDCNT = :ORGID)\n"
      ") ORDER BY 1,2", cap);
  q.ParamByName("BegTime").SetAsDateTime(begTime);
  q.ParamByName("EndTime").SetAsDateTime(endTime);
  q.ParamByName("ORGID").SetAsInteger(orgId);
  // Declared before the memory table it owns, so it is destroyed after it.
  TComponent owner;
  TClientDataSet rows(&owner);
  try {
    // The statement runs inside this try, so a station database without the needed tables or
    // columns is reported with the hint about an old version.
    CopyToClientDataSet(q.DataSet(), rows);
  } catch (const std::exception& e) {
    throw EReportFrameError(OldDatabaseText() + ExceptionMessage(e));
  }
  std::vector<TMove> moves;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    auto f = [&](const char* n) -> TClientField& { return rows.FieldByName(n); };
    TMove m;
    m.Apply = f("DATAAPPLY").AsDateTime();
    m.Change = f("DATACHANGE").IsNull() ? 0 : f("DATACHANGE").AsDateTime();
    m.Sale = f("ROWKIND").AsInteger() == 1;
    m.LimId = f("LIMID").IsNull() ? 0 : f("LIMID").AsInteger();
    m.LimName = f("LIMNAME").AsString();
    m.Gsm = f("GSMNAME").AsString();
    m.Driver = f("DRIVER").AsString();
    m.Car = f("CARNAME").AsString();
    m.IndexSale = f("INDEXSALE").IsNull() ? 0 : f("INDEXSALE").AsInteger();
    // Reads a nullable number into its flag and value together, so the two cannot disagree.
    auto take = [&](const char* n, bool& has, double& v) {
      has = !f(n).IsNull();
      v = has ? f(n).AsFloat() : 0;
    };
    take("SALEL", m.HasSaleL, m.SaleL);
    take("SALES", m.HasSaleS, m.SaleS);
    take("CHANGEONL", m.HasAddL, m.AddL);
    take("CHANGEONS", m.HasAddS, m.AddS);
    take("BALANCEL", m.HasNewL, m.NewL);
    take("BALANCES", m.HasNewS, m.NewS);
    // Taken before the push, so it equals the row's index in the vector: 0 for the first row.
    m.Order = moves.size();
    moves.push_back(std::move(m));
  }
  return moves;
}

}  // namespace

// One counterparty's limits over a period with their changes and the sales
// charged to them (35/13): the HTML.
std::string CreateLimitDetailReport(TReportCreator& creator, std::string orgName, TDateTime begTime,
                                    TDateTime endTime) {
  TIBDatabase& db = creator.StationDb();
  // Checked before any output is started, so that the message can name the absent table instead of
  // passing on a SQL error.
  if (!creator.Schema().HasTable("VDLIMITSHISTORY"))
    throw EReportFrameError(OldDatabaseText() + " нет таблицы истории лимитов VDLIMITSHISTORY"_cp);
  // Used for the money totals; the single rows go through AddMoney instead.
  const std::string money = creator.Context().Settings().MoneyFormat;

  TReportOutput out(creator.Context(), TemplateFile("Детализация лимитов.html"_cp));
  THTML_Jet& jet = out.Html();
  AddCommonReportVars(creator.Context().StationCnfFile(), nullptr, &jet, -1);
  jet.AddText("Organization", orgName);
  jet.AddDateTime("BegTime", "dd.mm.yyyy hh:nn:ss", begTime);
  jet.AddDateTime("EndTime", "dd.mm.yyyy hh:nn:ss", endTime);

  // The name is compared in upper case on both sides; an empty name finds
  // only counterparties without one.
  TReportQuery limits(db, LimitsStatement("", " AND (UPPER(c.NAME) = :ORGNAME) "), creator.Context().RowCap(),
                      TReportQuery::TFetch::Buffered);
  limits.ParamByName("ORGNAME").SetAsString(AnsiUpperCase(orgName));
  limits.Open();
  limits.FetchAll();
  // With no limit found the id is 0 and the loop over the limits below does nothing, so the report
  // comes out with zero totals and no error.
  const int orgId = limits.Eof() ? 0 : limits.FieldByName("ORGID").AsInteger();
  const std::vector<TMove> moves = ReadMoves(db, creator.Context().RowCap(), orgId, begTime, endTime);

  // Points into moves, which is const and outlives the list. The sales are picked out once because
  // they are offered to each limit in turn.
  std::vector<const TMove*> sales;
  for (const TMove& m : moves)
    if (m.Sale) sales.push_back(&m);
  // Shared by all limits of the report: a sale printed under one is skipped under the later ones,
  // so it enters the grand totals once. For example, if limit A is for one fuel and limit B for
  // all fuels, a sale of that fuel goes to A and B does not show it.
  std::set<int> shownSales;
  double allSaleL = 0, allSaleS = 0, allAddL = 0, allAddS = 0;
  int n = 0;
  for (limits.First(); !limits.Eof(); limits.Next()) {
    const std::string limName = limits.FieldByName("LIMNAME").AsString();
    const int limId = limits.FieldByName("LIMID").AsInteger();
    const std::string car = limits.FieldByName("CARNAME").AsString();
    const std::string driver = limits.FieldByName("DRIVER").AsString();
    // Tested on NULL rather than on empty text, so a car or driver with an empty name still binds
    // the limit to it.
    const bool hasCar = !limits.FieldByName("CARNAME").IsNull();
    const bool hasDriver = !limits.FieldByName("DRIVER").IsNull();
    const std::string gsm = limits.FieldByName("GSM").AsString();
    jet.AddText("LimName", limName);
    // A car takes precedence over a driver when the limit has both. The names are escaped by hand
    // because Add, unlike AddText, is used here for text put together in the code.
    jet.Add("LimObject", hasCar      ? " автомобиль \""_cp + HtmlEscape(car) + "\""
                         : hasDriver ? " водитель \""_cp + HtmlEscape(driver) + "\""
                                     : "контрагент"_cp);
    jet.AddText("LimGSM", gsm);

    // The limit's own changes and every sale of the period, in time order.
    std::vector<const TMove*> rows;
    // Walking moves from the front leaves the picked rows in rising Order, which the merge below
    // needs.
    for (const TMove& m : moves)
      if (!m.Sale && m.LimId == limId && m.LimName == limName) rows.push_back(&m);
    std::vector<const TMove*> merged;
    merged.reserve(rows.size() + sales.size());
    // Both inputs are already sorted by Order, as std::merge requires. Changes at positions 0 and
    // 3 with sales at 1 and 2 give 0, 1, 2, 3.
    std::merge(rows.begin(), rows.end(), sales.begin(), sales.end(), std::back_inserter(merged),
               [](const TMove* a, const TMove* b) { return a->Order < b->Order; });

    // Totals of this limit alone; they start again at 0 for each limit.
    double saleL = 0, saleS = 0, addL = 0, addS = 0;
    for (std::size_t i = 0; i < merged.size(); ++i) {
      const TMove& m = *merged[i];
      if (m.Sale) {
        // The tests apply to sales only. A change was already chosen by its limit and is printed
        // without them.
        if (shownSales.count(m.IndexSale)) continue;
        // A limit for "ВСЕ", in any letter case, takes every fuel; otherwise the fuel names must
        // match without regard to case.
        if (AnsiUpperCase(gsm) != "ВСЕ"_cp && !AnsiSameText(gsm, m.Gsm)) continue;
        // A limit with a car looks at the car alone, even if it also names a driver. One with
        // neither accepts any sale of the counterparty.
        if (hasCar ? !AnsiSameText(car, m.Car) : hasDriver && !AnsiSameText(driver, m.Driver)) continue;
        // Marked only after all tests have passed, so a sale refused by this limit stays open to
        // the next ones. A sale that no limit accepts is not printed and enters no total.
        shownSales.insert(m.IndexSale);
      }
      // Runs on through all limits, unlike NN, which is the position in this limit's merged list.
      ++n;
      jet.AddInteger("N", n);
      jet.AddInteger("NN", static_cast<double>(i + 1));
      jet.Add("OpData", "<nobr>" + FormatDateTime("dd.mm.yyyy hh:nn", m.Apply) + "</nobr>");
      jet.Add("GSM", HtmlNoBrText(m.Gsm));
      jet.AddText("Auto", m.Car);
      jet.AddText("Driver", m.Driver);
      // Only recorded values are passed on, so a sale does not show a change of 0 and a change
      // does not show a sale of 0.
      if (m.HasSaleL) jet.AddFloat("SaleL", "%.2n", m.SaleL);
      if (m.HasSaleS) jet.AddMoney("SaleS", "", m.SaleS);
      if (m.HasAddL) jet.AddFloat("AddL", "%.2n", m.AddL);
      if (m.HasAddS) jet.AddMoney("AddS", "", m.AddS);
      if (m.HasNewL) jet.AddFloat("NewL", "%.2n", m.NewL);
      if (m.HasNewS) jet.AddMoney("NewS", "", m.NewS);
      // Needs no flag test, since an unrecorded value was read as 0.
      saleL += m.SaleL, saleS += m.SaleS, addL += m.AddL, addS += m.AddS;
      jet.EndLine();
    }
    jet.AddInItogFloat("SaleL", "%.2n", saleL);
    jet.AddInItogFloat("SaleS", money, saleS);
    jet.AddInItogFloat("AddL", "%.2n", addL);
    jet.AddInItogFloat("AddS", money, addS);
    // The new balances are states at a moment and do not add up, so their totals are left blank.
    jet.AddInItog("NewL", "");
    jet.AddInItog("NewS", "");
    allSaleL += saleL, allSaleS += saleS, allAddL += addL, allAddS += addS;
    jet.MakeItog2("%.2n");
    jet.MakeItog();
    jet.EndIGroup();
  }
  // Sums of the groups' totals. Because of shownSales they count a sale once, however many limits
  // would fit it.
  jet.AddOutItogFloat("SaleL", "%.2n", allSaleL);
  jet.AddOutItogFloat("SaleS", money, allSaleS);
  jet.AddOutItogFloat("AddL", "%.2n", allAddL);
  jet.AddOutItogFloat("AddS", money, allAddS);
  return out.FinishHtml();
}

// The current balances of every limit (35/12): the HTML.
std::string CreateLimitBalanceReport(TReportCreator& creator) {
  TIBDatabase& db = creator.StationDb();
  const std::string money = creator.Context().Settings().MoneyFormat;
  TReportOutput out(creator.Context(), TemplateFile("Текущие остатки по лимитам.html"_cp));
  THTML_Jet& jet = out.Html();
  AddCommonReportVars(creator.Context().StationCnfFile(), nullptr, &jet, -1);
  // Kept as whole ten-thousandths, so that adding many balances gathers no floating-point error:
  // 12.5 is added as 125000 and divided back at the end.
  std::int64_t litres = 0, sum = 0;
  {
    // The condition on c.ISDELETE also drops limits whose counterparty is not found, since a NULL
    // does not equal 0.
    TReportQuery q(db, LimitsStatement(" AND (L.ISDELETE=0) AND (c.ISDELETE=0) ", ""), creator.Context().RowCap(),
                   TReportQuery::TFetch::Buffered);
    // Opening and fetching are both covered, because a failure can surface at either step.
    try {
      q.Open();
      q.FetchAll();
    } catch (const std::exception& e) {
      throw EReportFrameError(OldDatabaseText() + ExceptionMessage(e));
    }
    int n = 0;
    // The loop header has no step: the body moves to the next row itself, to see whether the group
    // ends.
    for (q.First(); !q.Eof();) {
      // Copied before the move to the next row, as it is compared with that row and named in the
      // group's total line.
      const std::string org = q.FieldByName("ORGNAME").AsString();
      jet.AddInteger("N", ++n);
      jet.AddText("Organization", org);
      jet.AddText("LimName", q.FieldByName("LIMNAME").AsString());
      jet.AddText("Car", q.FieldByName("CARNAME").AsString());
      jet.AddText("Driver", q.FieldByName("DRIVER").AsString());
      jet.Add("GSM", HtmlNoBrText(q.FieldByName("GSM").AsString()));
      // Cleaned before both printing and adding, so a stored -1 does not lower the totals by 1.
      const double l = WithoutMinusOne(q.FieldByName("LITERS").AsFloat());
      const double s = WithoutMinusOne(q.FieldByName("SUMMA").AsFloat());
      jet.AddFloat("CurLiter", "%.2n", l);
      jet.AddMoney("CurSumma", "", s);
      litres += std::llround(l * 10000.0);
      sum += std::llround(s * 10000.0);
      jet.EndLine();
      q.Next();
      // The end of the data is tested first, as there is no row to read a name from then. This
      // also closes the last group.
      if (q.Eof() || q.FieldByName("ORGNAME").AsString() != org) {
        jet.AddInItogText("Organization", org);
        jet.MakeItog2("%.2n");
        jet.MakeItog();
        jet.EndIGroup();
      }
    }
  }
  jet.AddOutItogFloat("CurSumma", money, static_cast<double>(sum) / 10000.0);
  jet.AddOutItogFloat("CurLiter", "%.2n", static_cast<double>(litres) / 10000.0);
  return out.FinishHtml();
}

}  // namespace koru
