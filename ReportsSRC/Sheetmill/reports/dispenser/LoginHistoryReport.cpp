// The user login history (HISTAUTENF) between two times, from the station
// database or from the office database.
#include "Library/QWConsts.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/dispenser/DispenserReports.h"
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

using namespace dispenser;

namespace {

// Prints the login records of a period as one flat table. The builder fills the heading, chooses
// the station or the office database and hands it to FillRows, which reads the rows in time order
// and writes one line for each. Both sources go through the same query, so the table HISTAUTENF
// must have the same columns in both.
std::string ProgramKind(TField& f) {
  // An unrecorded kind gives an empty cell.
  if (f.IsNull()) return std::string();
  const int kind = f.AsInteger();
  // The range is tested before the names are indexed, so a number outside 0 to 9 gives an empty
  // cell rather than a read past the list.
  return kind < 0 || kind > 9 ? std::string() : ProgramKindNames()[static_cast<std::size_t>(kind)];
}

// Writes lines only; the headings and the closing of the group are left to the caller.
void FillRows(THTML_Jet& jet, TIBDatabase& db, TReportQuery::TRowCap cap, TDateTime begDate, TDateTime endDate) {
  // Records exactly at either end of the period are included.
  TReportQuery q(db, "select * from HISTAUTENF \nwhere DATA between :DtBeg and :DtEnd \norder by DATA ", cap);
  q.ParamByName("DtBeg").SetAsDateTime(begDate);
  q.ParamByName("DtEnd").SetAsDateTime(endDate);
  q.Open();
  int nn = 0;
  for (; !q.Eof(); q.Next()) {
    auto f = [&](const char* n) -> TField& { return q.FieldByName(n); };
    const TDateTime t = f("DATA").AsDateTime();
    jet.AddInteger("NN", ++nn);
    jet.Add("Date", FormatDateTime("dd/mm/yyyy", t));
    jet.Add("Time", FormatDateTime("hh:nn:ss", t));
    jet.AddText("UsrName", f("USRNAME").AsString());
    jet.AddText("Client", f("CLIENT").AsString());
    // Here 0 means success. A NULL counts as a failed login, which is why it is tested before the
    // value is read.
    jet.Add("sRes", !f("ISOK").IsNull() && f("ISOK").AsInteger() == 0 ? "Успешно"_cp : "Ошибка входа"_cp);
    jet.AddText("sDescr", f("DESCR").AsString());
    jet.AddText("ApplType", ProgramKind(f("APPLTYPE")));
    jet.AddText("CompName", f("COMPNAME").AsString());
    jet.AddText("WinUsrName", f("WINUSRNAME").AsString());
    jet.EndLine();
  }
}

}  // namespace

// The user login history (35/27); the HTML.
std::string CreateLoginHistoryReport(TReportCreator& creator, bool fromOffice, TDateTime begDate, TDateTime endDate) {
  TReportOutput out(creator.Context(), TemplateFile("История входов пользователей.html"_cp));
  THTML_Jet& jet = out.Html();
  AddCommonReportVars(creator.Context().StationCnfFile(), nullptr, &jet, -1);
  jet.AddDateTime("BegDate", kDateTimePicture, begDate);
  jet.AddDateTime("EndDate", kDateTimePicture, endDate);
  if (fromOffice) {
    // Lives until the end of this block, so the office connection outlasts the query that FillRows
    // runs on it.
    const TOfficeConnection office;
    FillRows(jet, *office, creator.Context().RowCap(), begDate, endDate);
  } else {
    FillRows(jet, creator.StationDb(), creator.Context().RowCap(), begDate, endDate);
  }
  jet.EndOGroup();
  return out.FinishHtml();
}

}  // namespace koru
