// Resets with unfinished fuellings (RESETTRK): the detail form, one group a
// shift and one block a reset, or for a range of closed shifts the summary
// that embeds two finished sub-reports (by shift, by fuel and pay type).
#include <cmath>
#include <limits>
#include <vector>

#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/dispenser/DispenserReports.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

namespace {

using namespace dispenser;

// Builds the HTML report on dispenser resets from one buffered query that joins RESETTRK to the
// shift log. A first pass over the rows fills two tallies in memory, one by shift and one by fuel
// with pay type. A second pass prints the resets in the detail form and, in both forms, adds up
// fill-ups with too little on receipts. The summary form first turns the tallies into two finished
// HTML tables and embeds them in its own template. Grouping relies on the query's order by shift
// number, since a new group starts wherever the number differs from the previous row's.
struct TShiftCount {
  std::string Key;
  int Count = 0;
  TDateTime BegTime = 0, EndTime = 0;
  std::string Operator;
};

// One line of the summary by fuel: sums for a pair of fuel name and pay type name. Start values
// and manual litres grow with every reset of the pair, the KKM sums only for some start types.
struct TFuelPayType {
  std::string Gsm, VidOpl;
  double StSumma = 0, StLiter = 0, KKMSumma = 0, KKMLiter = 0, TRKManual = 0;
};

// AsCurrency yields ten-thousandths, so 15005000 becomes 1500.5. A null field counts as 0, which
// lets callers add it up or compare it with zero without a test of their own.
double Money(TField& f) { return f.IsNull() ? 0.0 : static_cast<double>(f.AsCurrency()) / 10000.0; }

// The known codes are 0, 1, 2, 4 and 8. Any other value, 3 for instance, is printed with its
// number so that it can still be told apart in the report.
std::string StartTypeText(int t) {
  switch (t) {
    case 0: return "Литры"_cp;
    case 1: return "Сумма"_cp;
    case 2: return "До полного(сумма)"_cp;
    case 4: return "Сбой:4"_cp;
    case 8: return "До полного(литры)"_cp;
    default: return "Неизвестно:"_cp + std::to_string(t);
  }
}

// Only the low seven bits choose the name: 130 & 127 is 2, the third entry. The mask also keeps
// the index from being negative. The table has entries 0 to 12, so its length and the test below
// must change together.
std::string LastStateText(TField& f) {
  if (f.IsNull()) return "Неизвестно"_cp;
  static const std::string names[] = {"Не подключена"_cp,   "Выполняется отлив"_cp, "Свободна"_cp,         "Нет ответа"_cp,
                                      "Ошибка"_cp,          "Включение ТРК"_cp,     "ТРК остановлена"_cp,  "Отлив закончен"_cp,
                                      "Пистолет снят"_cp,   "Команда:Отлив"_cp,     "Команда:Стоп"_cp,     "Команда:Свободна"_cp,
                                      "Заблокирована"_cp};
  const int v = f.AsInteger();
  const int m = v & 127;
  if (m <= 12) return names[m];
  // Shows the unmasked value: 141 gives 13 after the mask, which has no name, and is printed as
  // 141.
  return "Неизвестно:"_cp + std::to_string(v);
}

// The parsed number is dropped; only whether the trimmed text converts matters. AddRow uses this
// to tell a bare dispenser number from a real name.
bool IsWholeNumber(const std::string& s) {
  int n = 0;
  return TryStrToInt(Trim(s), n);
}

// Fills the template variables for the reset at the dataset's current row and closes the line.
// Values that are missing are mostly not set at all, rather than set to zero. The caller moves the
// cursor and opens and closes the shift groups around these lines.
void AddRow(THTML_Jet& jet, TIBDataSet& q) {
  auto f = [&](const char* n) -> TField& { return q.FieldByName(n); };
  jet.AddDateTime("StTime", kDateTimePicture, f("STARTDATA").AsDateTime());
  jet.AddInteger("TRKNum", f("TRKNUM").AsInteger());
  const std::string trk = f("TRKNAME").AsString();
  // A name that is just a number gets a prefix, so "5" prints as "ТРК: 5"; other names stay as
  // stored.
  jet.AddText("TRK", IsWholeNumber(trk) ? "ТРК: "_cp + trk : trk);
  jet.AddText("GSM", f("GSM").AsString());
  jet.AddFloat("StLiter", "%.2n", Money(f("STARTLITER")));
  jet.AddMoney("StSumma", "", Money(f("STARTSUMMA")));
  const int type = f("TYPESTART").AsInteger();
  jet.Add("StType", StartTypeText(type));
  // Start types 2 and 8 are the two fill-up kinds in StartTypeText; they show "НЕТ", all other
  // codes "ДА".
  jet.Add("WasCheck", type == 2 || type == 8 ? "НЕТ"_cp : "ДА"_cp);
  jet.AddInteger("Client", f("CLIENT").AsInteger());
  jet.AddText("Pokupatel", f("POKUPATEL").AsString());
  jet.AddText("VidOpl", PayTypeTableName(f("VIDOPL").AsInteger()));
  for (const auto& [var, col] : {std::pair<const char*, const char*>{"TRKProg", "LITER_PROG"},
                                 {"TRKDB", "LITER_DB"},
                                 {"TRKCh", "LITER_TRK_SUM"},
                                 {"TRKLast", "LITER_TRK"},
                                 {"TRKManual", "LITER_MANUAL"}})
    if (!f(col).IsNull()) jet.AddFloat(var, "%.2n", f(col).AsFloat());
  // A time is a count of days, so a value up to 1.0 is treated as no time recorded and the
  // variable stays unset.
  if (!f("LASTDATA").IsNull() && f("LASTDATA").AsDateTime() > 1.0)
    jet.AddDateTime("LastTime", kDateTimePicture, f("LASTDATA").AsDateTime());
  jet.Add("LastState", LastStateText(f("LASTSTATE")));
  TField& kkm = f("DATA_LAST_KKM");
  // Null, 0 and 1 all stand for no receipt here, and the cell then says so in words instead of
  // showing a date from 1899.
  if (kkm.IsNull() || kkm.AsDateTime() == 0.0 || kkm.AsDateTime() == 1.0)
    jet.Add("KKMLastTime", "ЧЕК НЕ ВЫБИТ!"_cp);
  else
    jet.AddDateTime("KKMLastTime", kDateTimePicture, kkm.AsDateTime());
  if (Money(f("SUMMA_LAST_KKM")) != 0) jet.AddMoney("KKMLastS", "", Money(f("SUMMA_LAST_KKM")));
  if (Money(f("LITER_LAST_KKM")) != 0) jet.AddFloat("KKMLastL", "%.2n", Money(f("LITER_LAST_KKM")));
  // Goes through Add and not AddText because the value carries its own bold markup, which escaping
  // would turn into visible text.
  if (!f("RESETWINDOWS").IsNull()) jet.Add("ResetWin", f("RESETWINDOWS").AsInteger() == 1 ? "<b>ДА</b>"_cp : "нет"_cp);
  jet.AddText("Comment", f("PRIM").AsString());
  jet.AddText("INDEXSALE", f("INDEXSALE").AsString());
  if (!f("FIXEDDATA").IsNull()) jet.AddDateTime("FIXEDDATA", kDateTimePicture, f("FIXEDDATA").AsDateTime());
  jet.AddText("PISTOLET", f("PISTOLET").AsString());
  jet.EndLine();
}

// Renders the shift tally as a complete HTML text of its own, one line a shift in the order the
// query first met them. It makes no totals.
std::string ShiftTable(const TReportContext& context, const std::vector<TShiftCount>& shifts) {
  TReportOutput out(context, TemplateFile("Число перезагрузок по сменам.html"_cp));
  THTML_Jet& jet = out.Html();
  for (const TShiftCount& s : shifts) {
    jet.AddText("SmNum", s.Key);
    jet.AddDateTime("BegTime", kDateTimePicture, s.BegTime);
    jet.AddDateTime("EndTime", kDateTimePicture, s.EndTime);
    jet.AddText("Operator", s.Operator);
    jet.AddInteger("OtlivCnt", s.Count);
    jet.EndLine();
  }
  jet.EndOGroup();
  return out.FinishHtml();
}

// Renders the fuel tally the same way, but with totals. They are made after the last line and
// before the group is closed.
std::string FuelTable(const TReportContext& context, const std::vector<TFuelPayType>& fuels) {
  TReportOutput out(context, TemplateFile("Сумма перезагрузок по ГСМ.html"_cp));
  THTML_Jet& jet = out.Html();
  for (const TFuelPayType& g : fuels) {
    jet.AddText("GSM", g.Gsm);
    jet.AddMoney("StSumma", "", g.StSumma);
    jet.AddFloat("StLiter", "%.2n", g.StLiter);
    jet.AddMoney("KKMSumma", "", g.KKMSumma);
    jet.AddFloat("KKMLiter", "%.2n", g.KKMLiter);
    jet.AddText("VidOpl", g.VidOpl);
    jet.AddFloat("TRKManual", "%.2n", g.TRKManual);
    jet.EndLine();
  }
  jet.MakeItog2("%.2n");
  jet.MakeItog();
  jet.EndOGroup();
  return out.FinishHtml();
}

}  // namespace

// Resets with unfinished fuellings (35/11, shift section 17); the HTML.
std::string CreateResetTrkReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena,
                                 TDateTime begTime, TDateTime endTime, std::string templateName) {
  std::string html = "<br><font size=3>За указанный период перезагрузок с незавершенными отливами не было.</font><br><br>"_cp;
  bool current = false;
  // A zero start time asks for the open shift: both bounds are replaced, whatever endTime held,
  // and the flag later forces the detail form.
  if (begTime == 0) {
    begTime = OpenShiftBegin(creator.Context());
    endTime = Now();
    current = true;
  }
  // The times are written by the program itself, never taken as text.
  TReportQuery q(creator.StationDb(),
                 Format("SELECT sm.SMNUM, sm.\"OPERATOR\", sm.BEGTIME, sm.ENDTIME, t.* FROM RESETTRK t "
                        "LEFT JOIN SMLOG sm ON t.STARTDATA BETWEEN sm.BEGTIME AND sm.ENDTIME "
                        "WHERE t.STARTDATA BETWEEN '%s' AND '%s' ORDER BY sm.SMNUM, t.STARTDATA",
                        {DateTimeToDBStr(true, begTime), DateTimeToDBStr(true, endTime)}),
                 creator.Context().RowCap(), TReportQuery::TFetch::Buffered);
  std::vector<TShiftCount> shifts;
  std::vector<TFuelPayType> fuels;
  // A failing query fails the report: "no resets" would hide it.
  q.Open();
  // The rows are walked twice and counted in between, so they all have to be in the buffer before
  // the first pass.
  q.FetchAll();
  for (q.First(); !q.Eof(); q.Next()) {
    TField& sm = q.FieldByName("SMNUM");
    // A reset that falls in no logged shift has a null number and is tallied under "0".
    const std::string key = std::to_string(sm.IsNull() ? 0 : sm.AsInteger());
    auto s = std::find_if(shifts.begin(), shifts.end(), [&](const TShiftCount& c) { return c.Key == key; });
    if (s == shifts.end()) {
      TShiftCount c;
      c.Key = key;
      // Null shift times leave the zeros set by the struct. Times and operator come from the first
      // row of the shift only.
      if (!q.FieldByName("BEGTIME").IsNull()) c.BegTime = q.FieldByName("BEGTIME").AsDateTime();
      if (!q.FieldByName("ENDTIME").IsNull()) c.EndTime = q.FieldByName("ENDTIME").AsDateTime();
      c.Operator = q.FieldByName("OPERATOR").AsString();
      shifts.push_back(c);
      // push_back may move the vector's storage, so the iterator has to be taken again before it
      // is used.
      s = shifts.end() - 1;
    }
    ++s->Count;
    const std::string vid = PayTypeTableName(q.FieldByName("VIDOPL").AsInteger());
    const std::string gsm = q.FieldByName("GSM").AsString();
    // The pair is matched without regard to case and by the pay type's name, so two codes with the
    // same name share one line.
    auto g = std::find_if(fuels.begin(), fuels.end(),
                          [&](const TFuelPayType& e) { return AnsiSameText(e.Gsm, gsm) && AnsiSameText(e.VidOpl, vid); });
    if (g == fuels.end()) {
      fuels.push_back(TFuelPayType{gsm, vid});
      g = fuels.end() - 1;
    }
    const double stSumma = Money(q.FieldByName("STARTSUMMA")), stLiter = Money(q.FieldByName("STARTLITER"));
    const double kkmSumma = Money(q.FieldByName("SUMMA_LAST_KKM")), kkmLiter = Money(q.FieldByName("LITER_LAST_KKM"));
    g->StSumma += stSumma;
    g->StLiter += stLiter;
    g->TRKManual += Money(q.FieldByName("LITER_MANUAL"));
    g->VidOpl = vid;
    const int type = q.FieldByName("TYPESTART").AsInteger();
    // For starts by litres or by sum the KKM totals take the start value plus the last receipt:
    // 500 and 200 add 700. For type 2 only the receipt counts. Other types add nothing to these
    // totals, though their start values were added above.
    if (type == 0 || type == 1) {
      g->KKMSumma += stSumma + kkmSumma;
      g->KKMLiter += stLiter + kkmLiter;
    } else if (type == 2) {
      g->KKMSumma += kkmSumma;
      g->KKMLiter += kkmLiter;
    }
  }
  const int rowCount = q.RecordCount();
  // Detail is used for the open shift, for a single shift, or when no template was named. Only a
  // range of shifts with a named template gives the summary, and that name is then replaced by the
  // summary's own.
  const bool detail = current || begSmena == endSmena || templateName.empty();
  if (rowCount <= 0) return html;

  std::string shiftHtml, fuelHtml;
  if (detail) {
    if (templateName.empty()) templateName = "Информация по перезагрузкам.html"_cp;
  } else {
    templateName = "Суммарный отчет по перезагрузкам.html"_cp;
    shiftHtml = ShiftTable(creator.Context(), shifts);
    fuelHtml = FuelTable(creator.Context(), fuels);
  }
  TReportOutput out(creator.Context(), TemplateFile(templateName));
  THTML_Jet& jet = out.Html();
  AddCommonReportVars(creator.Context().StationCnfFile(), nullptr, &jet, -1);
  jet.AddInteger("BegSmena", begSmena);
  jet.AddInteger("EndSmena", endSmena);
  jet.AddInteger("OtlivCount", rowCount);
  // Both tables are finished HTML, so they go in unescaped. In the detail form they are empty
  // texts.
  jet.Add("ResetBySmenaTable", shiftHtml);
  jet.Add("ResetByGSMTable", fuelHtml);
  // No group is open yet. Zero cannot mark this, because it is the number given to rows without a
  // shift.
  int lastShift = -1;
  int absentCount = 0;
  double absentSum = 0;
  for (q.First(); !q.Eof(); q.Next()) {
    if (detail) {
      TField& sm = q.FieldByName("SMNUM");
      const int smNum = sm.IsNull() ? 0 : sm.AsInteger();
      // The previous group is closed only if there was one; the last one is closed after the loop.
      if (smNum != lastShift) {
        if (lastShift != -1) jet.EndOGroup();
        if (current || sm.IsNull()) {
          // The header prints SmNum through a format of its own ("№ %.0f"),
          // which a text value never fills; a number that is not a number
          // writes its format text into plain and formatted tags alike.
          jet.AddFloat("SmNum", Format("Текущая (%d)"_cp, {OpenShiftNumber(creator.Context())}),
                       std::numeric_limits<double>::quiet_NaN());
          jet.AddText("Operator", OpenShiftOperator(creator.Context()));
        } else {
          jet.AddFloat("SmNum", "%.0f", smNum);
          jet.AddText("Operator", q.FieldByName("OPERATOR").AsString());
        }
        lastShift = smNum;
      }
      AddRow(jet, q.DataSet());
    }
    // A type 2 start of 1000 with 700 on the last receipt is 300 short and counts as one case. A
    // receipt that equals or exceeds the start sum adds nothing.
    const double missing = Money(q.FieldByName("STARTSUMMA")) - Money(q.FieldByName("SUMMA_LAST_KKM"));
    if (q.FieldByName("TYPESTART").AsInteger() == 2 && missing > 0) {
      ++absentCount;
      absentSum += missing;
    }
  }
  std::string list;
  // Gives a list such as "12 (3 шт), 13 (1 шт)", with the number of resets behind each shift.
  for (const TShiftCount& s : shifts) list += (list.empty() ? "" : ", ") + Format("%s (%d шт)"_cp, {s.Key, s.Count});
  jet.AddText("SmenaList", list);
  if (absentCount > 0) {
    jet.AddFloat("AbsentCheckCount", "%.2n", absentCount);
    jet.AddMoney("AbsentCheckSumma", "", absentSum);
    // The variable list offered to template authors names the count so.
    jet.AddInteger("KKMAbsentCount", absentCount);
  }
  // At least one row was printed, as an empty result returned earlier, so there is a group to
  // close here.
  if (detail) jet.EndOGroup();
  return out.FinishHtml();
}

}  // namespace koru
