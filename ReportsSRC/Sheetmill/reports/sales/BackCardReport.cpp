// The card refunds still outstanding on the terminals: one line per row of
// BackCard in a time range, the stored terminal transaction as hexadecimal
// text, totals of litres and sum. Also the open-shift wrapper.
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

namespace {

// The terminal keeps the transaction as raw bytes; the report shows the
// first 79 of them, two upper-case hexadecimal digits each.
std::string TranHex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  // Shorter data is shown whole and empty data gives an empty text; the result never exceeds 158
  // characters.
  const std::size_t n = std::min<std::size_t>(bytes.size(), 79);
  hex.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    // Where char is signed, a byte from 80 hexadecimal up would be negative and index outside the
    // digit table. As unsigned, the byte A7 splits into 10 and 7 and gives "A7".
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

}  // namespace

// Settles the range, shift text and operator first, because both the heading and the query use
// them, then writes each record to the text and HTML outputs in a single pass. Two zero dates ask
// for the open shift.
std::string CreateBackCardReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t shiftClosed,
                                 TDateTime begDate, TDateTime endDate, std::string oper, std::int32_t endSmena,
                                 std::string frmFile, std::string htmlFile) {
  TIBDatabase& db = creator.StationDb();
  TReportOutput out(creator.Context(), StatementForm(frmFile, "BackCard.frm", 1),
                    StatementTemplate(htmlFile, "Непроизведенные возвраты на терминал"_cp));
  // Checked before any statement names the table, so that a database without it gives a readable
  // message instead of an engine error.
  if (!creator.Schema().HasTable("BACKCARD"))
    throw EStatementError("В базе данных нет таблицы непроизведенных возвратов BackCard"_cp);
  // Databases differ in these two columns: without STATUS the query does not filter on it, and
  // without COMMENT the HTML variable is not filled.
  const bool hasStatus = creator.Schema().HasColumn("BACKCARD", "STATUS");
  const bool hasComment = creator.Schema().HasColumn("BACKCARD", "COMMENT");
  TFileRepGen& gen = out.Text();
  THTML_Jet& jet = out.Html();
  AddCommonReportVars(creator.Context().StationCnfFile(), &gen, &jet, -1);
  std::string sql = "SELECT bc.*\r\nFROM BackCard bc\r\nWHERE (bc.Data BETWEEN  :Data1 AND :Data2) ";
  // A NULL status counts as 0, so records that never had one stay in the list.
  if (hasStatus) sql += "\r\n AND (COALESCE(bc.\"STATUS\", 0) = 0) ";

  // Shifts 12 to 12 give "12", shifts 12 to 15 give "12 - 15".
  const std::string smNum = begSmena == endSmena ? std::to_string(begSmena) : Format("%d - %d", {begSmena, endSmena});
  // Only when both dates are zero is the range replaced; a single zero date is used as it stands.
  // The closed flag is reset as well, so the heading does not present the current moment as the
  // end of the shift.
  if (begDate == 0 && endDate == 0) {
    shiftClosed = 0;
    begDate = OpenShiftBegin(creator.Context());
    endDate = Now();
  }
  // An operator given by the caller is kept. The lookup is made only for the open shift, as it
  // returns that shift's operator and would be wrong for an earlier one.
  if (oper.empty() && IsOpenShift(creator.Context(), begSmena)) oper = OpenShiftOperator(creator.Context());

  // Read once, so that the date and the time in both outputs belong to the same moment even around
  // midnight.
  const TDateTime now = Now();
  const std::string station = StationName();
  gen.SetVar("MOVRA", station);
  jet.AddText("MOVRA", station);
  gen.SetVar("Date", DateToStr(now));
  jet.AddDateTime("CurDate", "dd.mm.yyyy", now);
  gen.SetVar("CurTime", TimeToStr(now));
  jet.AddDateTime("CurTime", "hh:nn:ss", now);
  out.BothText("SmNum", smNum);
  out.BothText("Operator", oper);
  gen.SetVar("BegTime", DateTimeToStr(begDate));
  jet.AddDateTime("BegTime", "dd.mm.yyyy hh:nn:ss", begDate);
  // The query still ends at endDate in this case; only the heading shows the words instead of a
  // time.
  if (shiftClosed == 0) {
    out.BothRaw("EndTime", "Не закрыта"_cp, "Не закрыта"_cp);
  } else {
    gen.SetVar("EndTime", DateTimeToStr(endDate));
    jet.AddDateTime("EndTime", "dd.mm.yyyy hh:nn:ss", endDate);
  }

  double liters = 0, summa = 0;
  TReportQuery q(db, sql, {{"Data1", TDbValue::DateTime(begDate)}, {"Data2", TDbValue::DateTime(endDate)}},
                 creator.Context().RowCap());
  for (q.Open(); !q.Eof(); q.Next()) {
    const TDateTime data = q.Field("DATA").AsDateTime();
    out.BothRaw("Date", FormatDateTime("dd.mm.yyyy", data), FormatDateTime("dd.mm.yyyy", data));
    gen.SetVar("Time", FormatDateTime("hh:nn:ss", data));
    jet.Add("Time", FormatDateTime("hh:nn", data));
    const std::string tk = q.Field("TIPCARD").AsString(), card = q.Field("NUMBERCARD").AsString();
    const std::string gsm = q.Field("GSM").AsString();
    out.BothText("TK", tk);
    out.BothText("NumCard", card);
    out.BothNoBr("GSM", gsm);
    const double l = q.Field("LITERS").AsFloat(), s = q.Field("SUMMA").AsFloat();
    gen.SetVar("Liter", creator.Context().Number("%9.2n", l));
    jet.AddFloat("Liter", creator.Context().Settings().Numbers.DecL2Format, l);
    gen.SetVar("Summa", creator.Context().Number("%9.2n", s));
    jet.AddMoney("Summa", "", s);
    if (hasComment) jet.AddText("COMMENT", q.Field("COMMENT").AsString());
    const std::string tran = TranHex(q.Field("TRAN").AsString());
    out.BothRaw("Tran", tran, tran);
    // These sums serve the text form's total line and are not passed to the HTML side. With no
    // records they stay zero and the total is still written.
    liters += l;
    summa += s;
    gen.PrintRepeat();
    jet.EndLine();
  }
  gen.SetVar("LiterA", creator.Context().Number("%9.2n", liters));
  gen.SetVar("SummaA", creator.Context().Number("%9.2n", summa));
  jet.MakeItog2("%.2n");
  jet.MakeItog();
  jet.EndOGroup();
  return out.FinishInto(creator);
}

std::string CreateCurrentShiftBackCardReport(TReportCreator& creator) {
  const std::int32_t smena = OpenShiftNumber(creator.Context());
  // Passing the same number twice makes the heading show a single shift, and the flag 0 marks it
  // as not closed. The range is given here already, so the replacement for two zero dates does not
  // apply.
  return CreateBackCardReport(creator, smena, 0, OpenShiftBegin(creator.Context()), Now(), OpenShiftOperator(creator.Context()), smena, std::string(), std::string());
}

}  // namespace koru
