// One dispenser's sales history: the events of the journal table Trk, oldest
// first, as a text report and as HTML. A period that covers whole closed
// shifts is selected by the shifts' range of sale indices.
#include <cstdio>
#include <vector>

#include "Library/AbstractPayment.h"
#include "Library/QWConsts.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJetFuncUnit.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/ClientDataSetCopy.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/dispenser/DispenserReports.h"
#include "platform/db/ClientDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace {

using namespace dispenser;

// Reads one dispenser's journal rows and writes each of them to a text form and an HTML form side
// by side. The period is first turned into a range of sale indices from the shift log, if that can
// be done; otherwise the query selects by time. The query returns the newest rows first and the
// output loop walks the buffered records backwards, which puts the oldest first on paper. Small
// helpers turn the stored codes into words, with the fuel units taken from the host's list. Both
// forms must get their values before the row is ended in each.
constexpr double kSecond = 1.0 / 86400.0;

// The texts are padded to twelve characters so that the columns of the text form line up; keep
// that width when changing them. The low seven bits choose the entry: 131 gives 3, and the special
// code 999 gives 103, which is out of range and prints a blank.
std::string EventText(int op) {
  static const std::string texts[] = {"  Заказано  "_cp, "Прод.отлива "_cp, " Ком. СТОП  "_cp, "   Отлито   "_cp, "  Недолито  "_cp,
                                      "   Сдача    "_cp, "Авар.останов"_cp, "   Перелив  "_cp, "Остановлена "_cp};
  const int m = op & 127;
  return m <= 8 ? texts[m] : std::string(" ");
}

// Uses the same seven-bit mask as EventText. Only kinds 0 and 8 show the unit, so an unknown unit
// leaves kind 0 empty.
std::string KindText(int kind, const std::string& unit) {
  switch (kind & 127) {
    case 0: return unit;
    case 1: return "сумма"_cp;
    case 2: return "до заполнения"_cp;
    case 4: return "---  ";
    case 8: return "до заполнения: "_cp + unit;
    default: return " ";
  }
}

// The unit name of a fuel from the host's fuel list (last match wins); empty
// for a fuel the list lacks.
std::string UnitOfFuel(const Variant& fuels, const std::string& gsm) {
  std::string unit;
  if (!fuels.IsArray()) return unit;
  for (int i = VarArrayLowBound(fuels, 1); i <= VarArrayHighBound(fuels, 1); ++i) {
    const Variant fuel = fuels.Get({i});
    // Entries that are not arrays, or are empty, are passed over before their first element is
    // read as the fuel name.
    if (!fuel.IsArray() || VarArrayHighBound(fuel, 1) < 0) continue;
    if (fuel.Get({VarArrayLowBound(fuel, 1)}).AsString() != gsm) continue;
    int index = 0;
    // The unit code is the sixth element, counted from the array's own lower bound: with bounds 0
    // to 5 the difference is 5 and element 5 is read. Shorter entries, and an empty or null code,
    // use unit 0.
    if (VarArrayHighBound(fuel, 1) - VarArrayLowBound(fuel, 1) >= 5) {
      const Variant u = fuel.Get({VarArrayLowBound(fuel, 1) + 5});
      index = u.IsEmpty() || u.IsNull() ? 0 : u.AsInteger();
    }
    unit = QuantityUnitName(index);
  }
  return unit;
}

// Refuses the empty text, signs and spaces, so that only a plain number is tried as a contragent
// id.
bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The sale-index range of the period when it covers whole shifts; false
// when it cannot be worked out (the time query is used then).
bool ShiftIndexRange(TReportCreator& creator, TIBDatabase& db, bool currentShift, TDateTime begTime,
                     TDateTime endTime, int& begInd, int& endInd) {
  // Nothing thrown in here stops the report. The failure is logged, and an index that was not
  // reached keeps the caller's zero, which leads to selection by time.
  try {
    if (currentShift) {
      if (!creator.SaveCurrentData) throw EReportFrameError("not assigned SaveCurrentData");
      // Asks for no rows, only for the columns of SMLOG. The client dataset gets the same
      // structure, and the creator's callback fills it with the open shift's data.
      TReportQuery shape(db, "select first 0 * from SMLOG", TReportQuery::TRowCap::None);
      TComponent owner;
      TClientDataSet log(&owner);
      CopyDataSetStructure(shape.DataSet(), log);
      creator.SaveCurrentData(1, log);
      log.First();
      if (!log.Eof()) {
        begInd = log.FieldByName("INDEXSALE_BEG").AsInteger();
        endInd = log.FieldByName("INDEXSALE_END").AsInteger();
      }
    } else {
      TReportQuery q(db,
                     "select first 1 INDEXSALE_BEG, ENDTIME, INDEXSALE_END from SMLOG  where BEGTIME > :Dt "
                     "and SMNUM > 0 order by SMNUM", creator.Context().RowCap());
      // The query compares with a strict "greater than", so a shift that opened exactly at begTime
      // is found only because the bound is moved back by a second.
      q.ParamByName("Dt").SetAsDateTime(begTime - kSecond);
      q.Open();
      if (!q.Eof()) {
        begInd = q.FieldByName("INDEXSALE_BEG").AsInteger();
        // When the first shift also ends the period, its own last index is used. Otherwise the
        // highest-numbered shift that ended by then is looked up.
        if (q.FieldByName("ENDTIME").AsDateTime() == endTime) {
          endInd = q.FieldByName("INDEXSALE_END").AsInteger();
        } else {
          TReportQuery e(db,
                         "select first 1 INDEXSALE_END from SMLOG  where ENDTIME < :Dt and SMNUM > 0 "
                         "order by SMNUM desc", creator.Context().RowCap());
          // The same second of slack at the other end lets a shift that closed exactly at endTime
          // pass the strict "less than".
          e.ParamByName("Dt").SetAsDateTime(endTime + kSecond);
          e.Open();
          if (!e.Eof()) endInd = e.FieldByName("INDEXSALE_END").AsInteger();
        }
      }
    }
  } catch (const std::exception& e) {
    ReportsLog(2, "История продаж по ТРК: диапазон смен не определен: "_cp + e.what());
    return false;
  }
  return begInd != 0 && endInd != 0;
}

}  // namespace

// One dispenser's sales history (10): the text; the HTML goes to the creator.
std::string CreateTrkHistoryReport(TReportCreator& creator, std::string trkName, std::int32_t count,
                                   TDateTime begTime, TDateTime endTime, bool currentShift, bool byTimeOnly,
                                   bool orderByTime) {
  TIBDatabase& db = creator.StationDb();
  if (currentShift) {
    begTime = OpenShiftBegin(creator.Context());
    endTime = Now();
  }
  // Rows go by sale index and then by time, both descending, unless the caller wants time alone.
  const std::string order = orderByTime ? "" : " t.INDEXSALE desc,";
  int begInd = 0, endInd = 0;
  // No period at all means everything since 2000. The index range is not tried here, so both
  // indices stay zero.
  if (begTime == 0 && endTime == 0) {
    begTime = EncodeDate(2000, 1, 1);
    endTime = Now();
  } else if (!byTimeOnly) {
    ShiftIndexRange(creator, db, currentShift, begTime, endTime, begInd, endInd);
  }
  // Decided from the indices themselves and not from the function's result. The text of the query
  // and the parameters set below must follow the same flag.
  const bool byIndex = begInd != 0 && endInd != 0;
  TReportQuery q(
      db,
      std::string("SELECT t.*, lt.IDCNT FROM Trk t LEFT JOIN LOGTRAN lt ON lt.INDEXSALE=t.INDEXSALE "
                  "WHERE t.TRK = :pTrkName AND ") +
          (byIndex ? "t.INDEXSALE BETWEEN :pBegInd AND :pEndInd" : "t.\"TIME\" BETWEEN :pBegDate AND :pEndDate") +
          " ORDER BY" + order + " t.\"TIME\" desc",
      creator.Context().RowCap(), TReportQuery::TFetch::Buffered);
  q.ParamByName("pTrkName").SetAsString(trkName);
  if (byIndex) {
    q.ParamByName("pBegInd").SetAsInteger(begInd);
    q.ParamByName("pEndInd").SetAsInteger(endInd);
  } else {
    q.ParamByName("pBegDate").SetAsDateTime(begTime);
    q.ParamByName("pEndDate").SetAsDateTime(endTime);
  }
  q.Open();
  // The record count and the jumps by record number below need the complete result in the buffer.
  q.FetchAll();
  // Looked up without raising, since the journal may have no such column; the pointer is then null
  // and is tested for each row.
  TField* density = q.FindField("TRKDENSITY");
  const int rows = q.RecordCount();
  // Counting from the newest row; a count beyond the rows starts at the oldest.
  int at = rows, left = rows;
  if (count >= 0) {
    // With 50 rows and a count of 30, records 30 down to 11 are printed, twenty at most. A count
    // of 5 prints records 5 to 1, and with no rows the position is 0 and the loop does not run.
    at = std::min(std::max(count, 1), rows);
    left = 20;
  }

  TReportOutput out(creator.Context(), {TextFormFile("history.frm")}, TemplateFile("История продаж по ТРК.html"_cp));
  {
    TFileRepGen& gen = out.Text();
    THTML_Jet& jet = out.Html();
    AddCommonReportVars(creator.Context().StationCnfFile(), &gen, &jet, -1);
    gen.SetVar("TrkN", trkName);
    jet.AddText("TrkN", trkName);
    if (count < 0) {
      gen.SetVar("BegTime", DateTimeToStr(begTime));
      gen.SetVar("EndTime", DateTimeToStr(endTime));
      gen.SetVar("Data", DateTimeToStr(begTime));
      jet.AddDateTime("BegTime", kDateTimePicture, begTime);
      jet.AddDateTime("EndTime", kDateTimePicture, endTime);
    } else if (rows > 0) {
      // A counted listing has no fixed period, so its header shows the time of the oldest printed
      // row and sets no end time.
      q.SetRecNo(at);
      const TDateTime t = q.FieldByName("TIME").AsDateTime();
      gen.SetVar("BegTime", DateTimeToStr(t));
      gen.SetVar("Data", DateTimeToStr(t));
      jet.AddDateTime("BegTime", "hh:nn:ss", t);
    }
    int maxVidOpl = 20;
    if (jet.Params.IndexOfName("MaxVidOplLength") >= 0)
      maxVidOpl = StrToIntDef(jet.Params.Values("MaxVidOplLength"), 20);
    // Without a host the list stays an empty value, and UnitOfFuel then returns no unit.
    const Variant fuels = HasHostGetter() ? AskHost(HostValue::Fuels) : Variant();
    // A value for both forms; the HTML one is text, escaped there.
    auto both = [&](const char* name, const std::string& text, const std::string& htmlText) {
      gen.SetVar(name, text);
      jet.AddText(name, htmlText);
    };
    for (; at >= 1 && left > 0; --at) {
      --left;
      q.SetRecNo(at);
      auto f = [&](const char* n) -> TField& { return q.FieldByName(n); };
      // Rows with operation 999 are printed without time, client, pay type or car.
      const bool special = f("OPERATION").AsInteger() == 999;
      const std::string gsm = f("GSM").AsString();
      if (!special) {
        const TDateTime t = f("TIME").AsDateTime();
        both("Time", FormatDateTime("hh:nn:ss", t), FormatDateTime("hh:nn:ss", t));
        both("Date", FormatDateTime("dd:mm", t), FormatDateTime("dd.mm.yy", t));
        both("Op", f("CLIENT").AsString(), f("CLIENT").AsString());
        const std::string noBr = HtmlNoBrText(gsm);
        gen.SetVar("Gsm", gsm);
        // The fuel name already carries HTML from HtmlNoBrText, so it must not be escaped again.
        jet.Add("Gsm", noBr);
      }
      both("Oper", EventText(f("OPERATION").AsInteger()), EventText(f("OPERATION").AsInteger()));
      const std::string payType = special ? std::string() : PayTypeListName(f("OP1").AsInteger(), "Оплата "_cp);
      // The text column holds 12 characters; the HTML limit comes from the template's parameter,
      // or is 20. A negative limit is raised to 0, because the cast would turn it into a huge
      // length and cut nothing.
      both("VidOpl", payType.substr(0, 12), payType.substr(0, static_cast<std::size_t>(std::max(maxVidOpl, 0))));
      const std::string unit = UnitOfFuel(fuels, gsm);
      if (!gsm.empty()) {
        const std::string kind = KindText(f("OP2").AsInteger(), unit);
        both("TipOtl", kind, kind);
        gen.SetVar("Liter", creator.Context().Number("%7.2n", f("LITERS").AsFloat()));
        jet.AddFloat("Liter", "%.2n", f("LITERS").AsFloat());
        gen.SetVar("Summa", creator.Context().Number("%8.2n", f("SUMMA").AsFloat()));
        jet.AddMoney("Summa", "", f("SUMMA").AsFloat());
        if (density && !density->IsNull() && density->AsFloat() > 0) jet.AddFloat("TRKDens", "%.4f", density->AsFloat());
      }
      if (!special) {
        std::string car = f("AUTOMOBIL").AsString();
        const std::string idCnt = f("IDCNT").AsString();
        std::int64_t id = 0;
        if (car.empty() && AllDigits(idCnt) && TryStrToInt64(idCnt, id)) {
          TReportQuery c(db, "SELECT NAME FROM CONTRAGENT WHERE CONTR_ID = :id", creator.Context().RowCap());
          c.ParamByName("id").SetAsInteger(id);
          c.Open();
          car = c.Eof() ? std::string("???") : c.FieldByName("NAME").AsString();
        }
        both("AutoMobil", car, car);
      }
      gen.PrintRepeat();
      jet.EndLine();
    }
    jet.EndOGroup();
  }
  return out.FinishInto(creator);
}

}  // namespace koru
