// The waybill statement: every sale of a period with the waybill details it
// was delivered under (matched by the sale index or its negative), with
// volume and mass totals. Only the HTML form has rows; the text form gets
// the header alone. The shift report embeds it by name.
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/sales/SalesReports.h"
#include "ReportsSRC/Sheetmill/reports/sales/StatementConventions.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

using namespace statements;

std::string CreateVedTTNReport(TReportCreator& creator, std::string begSmenaText, std::string oper,
                               TDateTime begDate, TDateTime endDate, std::int32_t shiftMode, std::string endSmenaText,
                               Variant, std::string frmFile, std::string htmlFile, std::string, Variant) {
  TIBDatabase& db = creator.StationDb();
  const bool contragent = UseContragentScheme(creator);
  // Columns are read by name; where the joined tables share one, the first
  // in select order (LogTran, TTN, TTNDETAIL) is the one read.
  const std::string sql =
      std::string("select O.Name, a.*, t.*, td.*, ca.NAME as CANAME, gp.NAME as GPNAME, post.NAME as POSTNAME \r\n"
                  "from LogTran a \r\n") +
      (contragent ? "LEFT JOIN CONTRAGENT o ON (COALESCE(a.IDCnt, 0) = CAST(o.CONTR_ID AS VARCHAR(10)))\r\n"
                  : "LEFT JOIN VDContractor o  ON (a.IDCnt = o.ID)\r\n") +
      "LEFT JOIN TTNDETAIL td  ON (a.INDEXSALE = -td.INDEXSALE) OR (a.INDEXSALE = td.INDEXSALE)\r\n"
      "LEFT JOIN TTN t ON td.ttn_id = t.ttn_id\r\n"
      "LEFT JOIN CONTRAGENT ca ON t.GO_ID = ca.CONTR_ID \r\n"
      "LEFT JOIN CONTRAGENT gp ON t.GP_ID = gp.CONTR_ID \r\n"
      "LEFT JOIN CONTRAGENT post ON t.TNPOST_ID = post.CONTR_ID \r\n"
      "WHERE a.DATA BETWEEN :BegDate AND :EndDate";
  TReportOutput out(creator.Context(), StatementForm(frmFile, "vdPeriod.frm", 1),
                    StatementTemplate(htmlFile, "Отчет по ведомостям за период"_cp));
  TFileRepGen& gen = out.Text();
  THTML_Jet& jet = out.Html();
  THeader h;
  h.Mode = ResolveShiftMode(shiftMode, begSmenaText, endSmenaText);
  h.BegSmenaText = begSmenaText;
  h.Operator = oper;
  h.Beg = begDate;
  h.End = endDate;
  SetHeaderVars(&gen, &jet, h);

  const std::string station = HtmlEscape(StationName());
  double volume = 0, mass = 0;
  TReportQuery q(db, sql, {{"BegDate", TDbValue::DateTime(begDate)}, {"EndDate", TDbValue::DateTime(endDate)}},
                 creator.Context().RowCap());
  for (q.Open(); !q.Eof(); q.Next()) {
    auto text = [&](const char* name) {
      TField* f = q.FindField(name);
      return f && !f->IsNull() ? f->AsString() : std::string();
    };
    auto number = [&](const char* name) {
      TField* f = q.FindField(name);
      return f && !f->IsNull() ? static_cast<double>(f->AsCurrency()) / 10000.0 : 0.0;
    };
    jet.AddText("TTNNum", text("TTNSER") + " №"_cp + text("TTNNUMBER"));
    jet.AddText("Recipient", text("GPNAME"));
    jet.AddText("GSM", text("GSMNAME"));
    jet.AddText("S", text("CARDTRAN"));
    jet.AddText("CARTYPE", text("CARMARKA"));
    jet.AddText("VidGeomVol", text("PRMARKA1"));
    const double vol = number("VOLUME"), m = number("MASSA");
    jet.AddFloat("Vol", LitreFormat(creator.Context()), vol);
    jet.AddFloat("Mass", KgFormat(creator.Context()), m);
    jet.AddFloat("Den", LitreFormat(creator.Context()), number("UDVES"));
    jet.AddFloat("RDen", LitreFormat(creator.Context()), number("PLOTNOMER"));
    jet.AddFloat("T", LitreFormat(creator.Context()), number("TEMPER"));
    jet.AddFloat("AverT", LitreFormat(creator.Context()), number("AVERAGETEMP"));
    jet.AddText("Kod", text("KVITNUMBER"));
    jet.AddText("Supplier", text("CANAME"));
    jet.AddText("POSTNAME", text("POSTNAME"));
    jet.AddText("PUNKTRAZGRUZ", text("PUNKTRAZGRUZ"));
    jet.Add("Prim", station);
    volume += vol;
    mass += m;
    jet.EndLine();
  }
  jet.AddOutItogFloat("iVol", LitreFormat(creator.Context()), volume);
  jet.AddOutItogFloat("iMass", KgFormat(creator.Context()), mass);
  // Without a template of its own the report fills the period statement's,
  // which groups inside its table: the groups the template has are ended,
  // or their rows would be lost.
  if (jet.GetHasInnerGroup()) jet.EndIGroup();
  if (jet.GetHasOuterGroup() || !jet.GetHasInnerGroup()) jet.EndOGroup();
  return out.FinishInto(creator);
}

}  // namespace koru
