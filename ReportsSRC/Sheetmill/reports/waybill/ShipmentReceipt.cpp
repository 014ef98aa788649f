// The shipment receipt of a waybill (35/16): the fuel lines of the waybill
// with the loading period and the dispensers taken from the sales and the
// dispenser operations the lines refer to.
#include <algorithm>
#include <vector>

#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/reports/waybill/WaybillReports.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

namespace {

std::string Build(TReportCreator& creator, std::int32_t ttnId) {
  TIBDatabase& db = creator.StationDb();
  TReportOutput out(creator.Context(), TemplateFile("Квитанция об отгрузке.html"_cp));
  THTML_Jet* jet = &out.Html();
  jet->Add("ДатаВремяПечати"_cp, waybill::PrintTime());
  waybill::TRow h(db, creator.Context().RowCap(), "SELECT t.*\r\nFROM TTN t\r\nWHERE TTN_ID = :ID", ttnId);
  if (h.Empty()) waybill::NoteMissingWaybill(creator.Context(), ttnId);
  jet->AddText("КвитНом"_cp, h.Text("KVITNUMBER"));
  if (const TDateTime d = h.Date("KVITDATE"); d > 1.0) jet->AddDateTime("КвитДата"_cp, "dd.mm.yyyy", d);
  jet->AddText("ТТНСерия"_cp, h.Text("TTNSER"));
  jet->AddText("ТТННом"_cp, h.Text("TTNNUMBER"));
  const TDateTime ttnDate = h.Date("TTNDATE");
  if (ttnDate > 1.0) jet->AddDateTime("ТТНДата"_cp, "dd.mm.yyyy", ttnDate);
  jet->AddText("НомерАвто"_cp, h.Text("CARNUM"));
  jet->AddText("НомерЦистерны"_cp, h.Text("PRNUM1"));
  jet->AddText("Водитель"_cp, h.Text("DRIVERFIO"));

  TDateTime begin = Now() + 100, end = 0;
  // Whole dispenser names, each once, in the order of the lines.
  std::vector<std::string> posts;
  waybill::TRow l(db, creator.Context().RowCap(),
                  "SELECT td.*, t.\"TIME\" AS TIDEBEGTIME, lt.DATA AS TIDEENDTIME, t.TRK FROM TTNDETAIL td\r\n"
                  "  LEFT JOIN LOGTRAN lt ON lt.INDEXSALE = ABS(td.INDEXSALE)\r\n"
                  "  LEFT JOIN TRK t ON (t.INDEXSALE = ABS(td.INDEXSALE)) AND (t.OPERATION = 0)\r\n"
                  "  WHERE td.TTN_ID = :ID AND td.PRINTTTN1 = 1 ORDER BY td.ID",
                  ttnId);
  const bool hasPressure = l.HasColumn("PRESSURE");
  for (bool more = !l.Empty(); more; more = l.Next()) {
    jet->AddText("ВидТоплива"_cp, l.Text("NAME"));
    jet->AddFloat("Масса"_cp, "%.2n", static_cast<double>(l.Fixed("MASSA")) * 1000 / 10000.0);
    jet->AddFloat("Объем"_cp, "%.2n", l.Number("VOLUME"));
    jet->AddFloat("Плотность"_cp, "%.3f", l.Number("UDVES"));
    if (hasPressure) jet->AddFloat("Давление"_cp, "%.2n", l.Number("PRESSURE"));
    jet->AddFloat("Температура"_cp, "%.1f", l.Number("TEMPER"));
    if (!l.IsNull("TIDEBEGTIME") && !l.IsNull("TIDEENDTIME")) {
      if (const TDateTime b = l.Date("TIDEBEGTIME"); b < begin) begin = b;
      if (const TDateTime e = l.Date("TIDEENDTIME"); e > end) end = e;
    }
    jet->EndLine();
    const std::string trk = l.Text("TRK");
    if (!trk.empty() && std::find(posts.begin(), posts.end(), trk) == posts.end()) posts.push_back(trk);
  }
  std::string list;
  for (const std::string& p : posts) list += (list.empty() ? "" : ", ") + p;
  jet->AddText("ПостВыдачи"_cp, list);
  if (end == 0 && ttnDate > 1.0) {
    end = ttnDate;
    begin = ttnDate - 1.0 / 24;
  }
  if (end > 1.0) {
    jet->AddDateTime("НачалоНалива"_cp, "dd.mm.yyyy hh:nn", begin);
    jet->AddDateTime("ОкончаниеНалива"_cp, "dd.mm.yyyy hh:nn", end);
  }
  jet->AddInItogText("Оператор"_cp, h.Text("GOFIO"));
  jet->MakeItog2("%.2n");
  jet->MakeItog();
  jet->EndOGroup();
  return out.FinishNotice(creator, "Квитанция об отгрузке: переключитесь на HTML-версию отчета"_cp);
}

}  // namespace

std::string CreateShipmentReceipt(TReportCreator& creator, std::int32_t ttnId) {
  try {
    if (!creator.Schema().HasTable("TTNDETAIL"))
      throw EReportFrameError("В базе данных нет таблицы строк накладных TTNDETAIL"_cp);
    return Build(creator, ttnId);
  } catch (...) {
    RaiseWrapped("ФормированиеКвитанцииОбОтгрузке"_cp);
  }
}

}  // namespace koru
