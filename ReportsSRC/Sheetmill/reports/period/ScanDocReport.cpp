// The scanned documents registered in a period, one row per document with
// small images of its pages. The image links carry the stored page file name
// in hexadecimal; whoever serves them resolves the name inside the scanned
// documents folder only.
#include <map>

#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/period/PeriodReports.h"
#include "ReportsSRC/Sheetmill/reports/period/tide/PeriodTide.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

using namespace period;

namespace {

// The image links of a document's page files, one a line.
std::string PageLinks(const std::string& fileNames) {
  TStringList files;
  files.SetText(fileNames);
  std::string link;
  for (int i = 0; i < files.Count(); ++i) {
    const std::string hex = StrToHex(files[i]);
    const std::string full = "'./ScanDoc?ImgSize=1&Path=" + hex + "'";  // hex holds no quote
    link += "<img id=\"img\" src=\"./ScanDoc?ImgSize=0&Path=" + hex + "\" onClick=\"openWindow(" + full +
            "); return false;\" style=\"cursor: pointer\">";
  }
  return link;
}

}  // namespace

std::string CreateScanDocReport(TReportCreator& creator, TDateTime begTime, TDateTime endTime) {
  TIBDatabase& db = creator.StationDb();
  TReportOutput out(creator.Context(), TemplateFile("Отсканированные документы.html"_cp));
  THTML_Jet& jet = out.Html();
  AddCommonReportVars(creator.Context().StationCnfFile(), nullptr, &jet, -1);
  jet.AddDateTime("BegTime", kDateTimePicture, begTime);
  jet.AddDateTime("EndTime", kDateTimePicture, endTime);
  TReportQuery q(db,
                 "SELECT s.DOCNUMBER, s.DATA, st.NAME, s.OPERATOR, s.DRIVER, s.OTHER, s.FILENAMES,   "
                 "s.CNTSENDER_ID, s.CNTTARGET_ID, s.CNTPER_ID\r\nFROM SCANDOCUMENTS s, SCANDOCTYPES "
                 "st\r\nWHERE\r\n  (s.DATA BETWEEN :BegTime AND :EndTime) AND\r\n  s.DOCTYPE = st.ID "
                 "AND\r\n  s.ISDELETE = 0\r\nORDER BY s.DATA", creator.Context().RowCap());
  q.ParamByName("BegTime").SetAsDateTime(begTime);
  q.ParamByName("EndTime").SetAsDateTime(endTime);
  q.Open();
  TReportQuery names(db, "SELECT c.NAME\r\nFROM CONTRAGENT c\r\nWHERE\r\n  :ContrID = c.CONTR_ID", creator.Context().RowCap());
  // A counterparty named by several documents is looked up once.
  std::map<std::int32_t, std::string> known;
  auto name = [&](const char* column) -> std::string {
    TField& f = q.FieldByName(column);
    const std::int32_t id = f.IsNull() ? 0 : f.AsInteger();
    auto it = known.find(id);
    if (it != known.end()) return it->second;
    names.Close();
    names.ParamByName("ContrID").SetAsInteger(id);
    names.Open();
    std::string last;
    for (; !names.Eof(); names.Next()) last = names.FieldByName("NAME").AsString();
    names.Close();
    return known[id] = last;
  };
  for (; !q.Eof(); q.Next()) {
    jet.AddText("Num", q.FieldByName("DOCNUMBER").AsString());
    jet.AddDateTime("DateTime", kDateTimePicture, q.FieldByName("DATA").AsDateTime());
    jet.AddText("Type", q.FieldByName("NAME").AsString());
    jet.AddText("Sender", name("CNTSENDER_ID"));
    jet.AddText("Target", name("CNTTARGET_ID"));
    jet.AddText("Transporter", name("CNTPER_ID"));
    jet.AddText("Operator", q.FieldByName("OPERATOR").AsString());
    jet.AddText("Driver", q.FieldByName("DRIVER").AsString());
    jet.AddText("Prim", q.FieldByName("OTHER").AsString());
    jet.Add("Link", PageLinks(q.FieldByName("FILENAMES").AsString()));
    jet.EndLine();
  }
  jet.MakeItog2("%.2n");
  jet.EndOGroup();
  return out.FinishHtml();
}

}  // namespace koru
