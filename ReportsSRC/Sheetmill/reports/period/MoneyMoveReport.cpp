// The cash-flow report: per shift the cash deposits and collections at the
// cash registers, the shift's revenue (fuel and shop) and the cash left, with
// the totals of the range. The open shift's rows come from the host's
// save-current-data callback. Money is summed in ten-thousandths.
#include <map>
#include <vector>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/ClientDataSetCopy.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/period/PeriodReports.h"
#include "ReportsSRC/Sheetmill/reports/period/tide/PeriodTide.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

using namespace period;

namespace {

// Builds a list of shifts from the shift log or, for the open shift, from the host's callback,
// then walks it side by side with one ordered read of cash register operations. Each shift prints
// its operations, then a revenue line and a cash line, and adds to the range totals. Amounts stay
// in integer ten-thousandths and are divided by 10000 only for display. The walk works only
// because shifts and operations both come in ascending shift order.
struct TShiftRow {
  std::int32_t SmNum = 0;
  TDateTime Beg = 0, End = 0;
  std::int64_t Shop = 0;  // SUMMATOVARY
};

// A null amount counts as 0. Being a template, it takes fields of the queries and of the client
// datasets alike.
template <class F>
std::int64_t Money(F& f) {
  return f.IsNull() ? 0 : f.AsCurrency();
}

// The fuel revenue of the shifts of the range, by shift (one grouped query).
std::map<std::int32_t, std::int64_t> FuelRevenue(TIBDatabase& db, TReportQuery::TRowCap cap, std::int32_t beg, std::int32_t end, bool alt) {
  // With alt, REVSUMMA is added to each sale. COALESCE matters: a null REVSUMMA would make the
  // whole expression null, and SUM would then drop that sale's SUMMA too.
  TReportQuery q(db, std::string(alt ? "SELECT s.SMNUM, SUM(s.SUMMA + COALESCE(s.REVSUMMA, 0)) AS SUMMA, s.CHECKTYPE"
                                     : "SELECT s.SMNUM, SUM(s.SUMMA) AS SUMMA, s.CHECKTYPE") +
                         "\r\nFROM SILOVO s\r\nWHERE (s.SMNUM BETWEEN :BegSmena AND :EndSmena) AND "
                         "s.CHECKTYPE = 0\r\nGROUP BY s.SMNUM, s.CHECKTYPE", cap);
  q.ParamByName("BegSmena").SetAsInteger(beg);
  q.ParamByName("EndSmena").SetAsInteger(end);
  q.Open();
  std::map<std::int32_t, std::int64_t> r;
  // One row comes per shift, as CHECKTYPE is fixed to 0. A shift without such sales gets no entry,
  // so callers must look it up with find.
  for (; !q.Eof(); q.Next()) r[q.FieldByName("SMNUM").AsInteger()] = Money(q.FieldByName("SUMMA"));
  return r;
}

}  // namespace

std::string CreateMoneyMoveReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena, TDateTime,
                                  TDateTime) {
  TIBDatabase& db = creator.StationDb();
  TReportOutput out(creator.Context(), TemplateFile("Отчет о движении денежных средств.html"_cp));
  THTML_Jet& jet = out.Html();
  AddCommonReportVars(creator.Context().StationCnfFile(), nullptr, &jet, -1);

  // Both numbers 0 select the open shift; a range that merely starts at 0 goes through the stored
  // log.
  const bool open = begSmena == 0 && endSmena == 0;
  const bool alt = creator.Context().AltData();
  std::vector<TShiftRow> shifts;
  std::map<std::int32_t, std::int64_t> fuel;
  std::int64_t openFuel = 0;
  if (open) {
    // These two queries only lend their column structure to the client datasets below; no row is
    // read from them here.
    TReportQuery log(db, "SELECT * FROM SmLog WHERE SmNum BETWEEN :BegSmena AND :EndSmena ORDER BY SmNum", creator.Context().RowCap());
    TReportQuery sales(db, "SELECT * FROM SILOVO WHERE SmNum BETWEEN :BegSmena AND :EndSmena ORDER BY SmNum", creator.Context().RowCap());
    for (TReportQuery* q : {&log, &sales}) {
      q->ParamByName("BegSmena").SetAsInteger(0);
      q->ParamByName("EndSmena").SetAsInteger(0);
    }
    // An open shift without the host's rows would print as an empty one.
    if (!creator.SaveCurrentData) throw EReportFrameError("not assigned SaveCurrentData");
    // Declared before the datasets it owns, so it is destroyed after them.
    TComponent owner;
    TClientDataSet logRows(&owner), saleRows(&owner);
    // The columns must exist before the callback is asked to fill the datasets.
    CopyDataSetStructure(log.DataSet(), logRows);
    CopyDataSetStructure(sales.DataSet(), saleRows);
    // Code 1 goes with the dataset shaped like SmLog, code 6 with the one shaped like SILOVO;
    // swapping them would break the field lookups below.
    creator.SaveCurrentData(1, logRows);
    creator.SaveCurrentData(6, saleRows);
    for (logRows.First(); !logRows.Eof(); logRows.Next())
      shifts.push_back({logRows.FieldByName("SMNUM").AsInteger(), logRows.FieldByName("BEGTIME").AsDateTime(),
                        logRows.FieldByName("ENDTIME").AsDateTime(), Money(logRows.FieldByName("SUMMATOVARY"))});
    for (saleRows.First(); !saleRows.Eof(); saleRows.Next()) {
      openFuel += Money(saleRows.FieldByName("SUMMA"));
      // The same addition as in FuelRevenue, with Money turning a null into 0.
      if (alt) openFuel += Money(saleRows.FieldByName("REVSUMMA"));
    }
  } else {
    TReportQuery q(db,
                   "SELECT sm.SMNUM, sm.BEGTIME, sm.ENDTIME, sm.SUMMATOVARY\r\nFROM SMLOG sm\r\nWHERE "
                   "(sm.SMNUM BETWEEN :BegSmena AND :EndSmena)\r\nORDER BY sm.SMNUM", creator.Context().RowCap());
    q.ParamByName("BegSmena").SetAsInteger(begSmena);
    q.ParamByName("EndSmena").SetAsInteger(endSmena);
    q.Open();
    for (; !q.Eof(); q.Next())
      shifts.push_back({q.FieldByName("SMNUM").AsInteger(), q.FieldByName("BEGTIME").AsDateTime(),
                        q.FieldByName("ENDTIME").AsDateTime(), Money(q.FieldByName("SUMMATOVARY"))});
    // Filled only for stored shifts; the open shift uses openFuel instead.
    fuel = FuelRevenue(db, creator.Context().RowCap(), begSmena, endSmena, alt);
  }

  // The deposits and collections of the range in one read (the open
  // shift's are filed under shift 0).
  TReportQuery ops(db,
                   "SELECT k.SMNUM, k.KKM, k.DATA, k.CLIENT, k.OPTYPE, k.SUMMA, k.PRIM\r\nFROM KKMOPER "
                   "k\r\nWHERE (k.SMNUM BETWEEN :BegSmena AND :EndSmena) AND k.OPTYPE IN "
                   "(0,1)\r\nORDER BY k.SMNUM, k.DATA", creator.Context().RowCap());
  ops.ParamByName("BegSmena").SetAsInteger(open ? 0 : begSmena);
  ops.ParamByName("EndSmena").SetAsInteger(open ? 0 : endSmena);
  ops.Open();

  TUnits prin, sdano, revenueAll, left;
  TDateTime begTime = 0, endTime = 0;
  bool any = false;
  for (const TShiftRow& s : shifts) {
    // The period shown runs from the first shift's start to the last shift's end, which relies on
    // the ordering by number.
    if (!any) begTime = s.Beg;
    any = true;
    endTime = s.End;
    // The number used for matching can differ from the one printed: the host's row may carry its
    // own SMNUM, while its operations are stored under 0.
    const std::int32_t opShift = open ? 0 : s.SmNum;
    // Operations of shifts the log lacks are passed over.
    while (!ops.Eof() && ops.FieldByName("SMNUM").AsInteger() < opShift) ops.Next();
    // Fresh sums for each shift. Inside the loop this out hides the report output of the same
    // name, which is used again after it.
    TUnits in, out;
    // The cursor only moves forward. With shifts 5 and 7 and operations of 5, 6 and 7, shift 5
    // takes its own, the loop above skips 6, and 7 is matched next.
    for (; !ops.Eof() && ops.FieldByName("SMNUM").AsInteger() == opShift; ops.Next()) {
      const std::int64_t sum = Money(ops.FieldByName("SUMMA"));
      // The statement admits only types 0 and 1, so whatever is not a deposit is a collection.
      const bool deposit = ops.FieldByName("OPTYPE").AsInteger() == 0;
      jet.AddInteger("SmNum", s.SmNum);
      jet.AddInteger("NumKKM", ops.FieldByName("KKM").IsNull() ? 0 : ops.FieldByName("KKM").AsInteger());
      jet.AddDateTime("OpDate", kDateTimePicture, ops.FieldByName("DATA").AsDateTime());
      jet.AddInteger("Client", ops.FieldByName("CLIENT").IsNull() ? 0 : ops.FieldByName("CLIENT").AsInteger());
      jet.Add("OpType", deposit ? "внесение"_cp : "инкассация"_cp);
      // A collection is negative only on its line; the sums keep it positive and the cash formula
      // subtracts it.
      jet.AddMoney("CurSumma", "", static_cast<double>(deposit ? sum : -sum) / 10000.0);
      jet.AddText("Prim", ops.FieldByName("PRIM").AsString());
      jet.EndLine();
      (deposit ? in : out).Units += sum;
    }
    prin.Units += in.Units;
    sdano.Units += out.Units;
    // Shop revenue comes with the shift row; fuel is added from the source that fits the mode, and
    // a shift missing from the map has shop revenue alone.
    std::int64_t revenue = s.Shop;
    if (open) {
      revenue += openFuel;
    } else if (auto it = fuel.find(s.SmNum); it != fuel.end()) {
      revenue += it->second;
    }
    revenueAll.Units += revenue;
    jet.AddInteger("SmNum", s.SmNum);
    jet.AddDateTime("OpDate", kDateTimePicture, s.End);
    jet.Add("OpType", "выручка"_cp);
    jet.AddMoney("CurSumma", "", static_cast<double>(revenue) / 10000.0);
    jet.EndLine();
    // Revenue 1000, deposits 200 and collections 900 leave 300. Nothing is carried over from the
    // previous shift, so the total left equals all revenue plus deposits minus collections.
    const std::int64_t cash = revenue + in.Units - out.Units;
    left.Units += cash;
    jet.AddInteger("SmNum", s.SmNum);
    jet.AddDateTime("OpDate", kDateTimePicture, s.End);
    jet.Add("OpType", "<b>остаток в кассе</b>"_cp);
    jet.AddMoney("CurSumma", "", static_cast<double>(cash) / 10000.0);
    jet.EndLine();
  }
  // A range without shifts has no period to show.
  if (any) {
    jet.AddDateTime("BegTime", kDateTimePicture, begTime);
    jet.AddDateTime("EndTime", kDateTimePicture, endTime);
  } else {
    jet.Add("BegTime", "");
    jet.Add("EndTime", "");
  }
  // Despite its name, GSMMoney receives the whole revenue, shop included.
  jet.AddMoney("GSMMoney", "", revenueAll.Value());
  jet.AddMoney("Ostatok", "", left.Value());
  jet.AddMoney("Prin", "", prin.Value());
  jet.AddMoney("Sdano", "", sdano.Value());
  jet.EndOGroup();
  return out.FinishHtml();
}

}  // namespace koru
