// The shipment receipt of a waybill (35/16): the fuel lines of the waybill
// with the loading period and the dispensers taken from the sales and the
// dispenser operations the lines refer to.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/reports/waybill/WaybillReports.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

namespace {

// A printed line of the waybill with the end of its sale.
struct TLine {
  std::string Name;
  std::int64_t Massa = 0;
  double Volume = 0, UdVes = 0, Pressure = 0, Temper = 0;
  bool HasSale = false, HasEnd = false;
  std::int64_t Sale = 0;  // the sale the line refers to, without its sign
  TDateTime End = 0;
};

std::vector<TLine> ReadLines(TIBDatabase& db, TReportQuery::TRowCap cap, std::int32_t ttnId, bool& hasPressure) {
  waybill::TRow l(db, cap,
                  "SELECT td.*, lt.DATA AS TIDEENDTIME FROM TTNDETAIL td\r\n"
                  "  LEFT JOIN LOGTRAN lt ON lt.INDEXSALE = ABS(td.INDEXSALE)\r\n"
                  "  WHERE td.TTN_ID = :ID AND td.PRINTTTN1 = 1 ORDER BY td.ID",
                  ttnId);
  hasPressure = l.HasColumn("PRESSURE");
  std::vector<TLine> lines;
  for (bool more = !l.Empty(); more; more = l.Next()) {
    TLine line;
    line.Name = l.Text("NAME");
    line.Massa = l.Fixed("MASSA");
    line.Volume = l.Number("VOLUME");
    line.UdVes = l.Number("UDVES");
    if (hasPressure) line.Pressure = l.Number("PRESSURE");
    line.Temper = l.Number("TEMPER");
    line.HasSale = !l.IsNull("INDEXSALE");
    if (line.HasSale) line.Sale = std::abs(static_cast<std::int64_t>(l.Int("INDEXSALE")));
    line.HasEnd = !l.IsNull("TIDEENDTIME");
    if (line.HasEnd) line.End = l.Date("TIDEENDTIME");
    lines.push_back(std::move(line));
  }
  return lines;
}

// A dispenser operation of a sale: when the fuelling began and the
// dispenser's name (empty when it has none).
struct TFuelling {
  bool HasBegin = false;
  TDateTime Begin = 0;
  std::string Post;
};
using TFuellings = std::unordered_map<std::int64_t, std::vector<TFuelling>>;

// The fuellings (dispenser operations 0) of the lines' sales, by sale, in
// the order the table gives them. TRK has no index on the sale, so it is
// read once for the whole waybill, not once a line; the sales are the
// database's own integers, put in the statement in batches.
TFuellings ReadFuellings(TIBDatabase& db, const std::vector<TLine>& lines) {
  std::vector<std::int64_t> sales;
  for (const TLine& line : lines)
    if (line.HasSale) sales.push_back(line.Sale);
  std::sort(sales.begin(), sales.end());
  sales.erase(std::unique(sales.begin(), sales.end()), sales.end());
  TFuellings out;
  // Each batch's span first: most rows of the table fail it at once,
  // before the list is compared.
  constexpr std::size_t kBatch = 200;
  for (std::size_t from = 0; from < sales.size(); from += kBatch) {
    const std::size_t to = std::min(sales.size(), from + kBatch);
    std::string list;
    for (std::size_t i = from; i < to; ++i) list += (list.empty() ? "" : ", ") + std::to_string(sales[i]);
    TReportQuery q(db,
                   "SELECT t.INDEXSALE, t.\"TIME\" AS TIDEBEGTIME, t.TRK FROM TRK t\r\n"
                   "  WHERE t.OPERATION = 0 AND t.INDEXSALE BETWEEN " + std::to_string(sales[from]) + " AND " +
                       std::to_string(sales[to - 1]) + " AND t.INDEXSALE IN (" + list + ")",
                   TReportQuery::TRowCap::None);
    for (q.Open(); !q.Eof(); q.Next()) {
      TFuelling f;
      TField& b = q.Field("TIDEBEGTIME");
      f.HasBegin = !b.IsNull();
      if (f.HasBegin) f.Begin = b.AsDateTime();
      TField& post = q.Field("TRK");
      if (!post.IsNull()) f.Post = post.AsString();
      out[q.Field("INDEXSALE").AsInteger()].push_back(std::move(f));
    }
  }
  return out;
}

std::string BuildShipmentReceipt(TReportCreator& creator, std::int32_t ttnId) {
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
  bool hasPressure = false;
  const std::vector<TLine> lines = ReadLines(db, creator.Context().RowCap(), ttnId, hasPressure);
  const TFuellings fuellings = ReadFuellings(db, lines);
  static const std::vector<TFuelling> kNoFuelling(1);
  for (const TLine& line : lines) {
    // A line stands once for each dispenser operation of its sale, as a
    // join of the two gives it.
    const std::vector<TFuelling>* own = &kNoFuelling;
    if (line.HasSale) {
      auto it = fuellings.find(line.Sale);
      if (it != fuellings.end()) own = &it->second;
    }
    for (const TFuelling& f : *own) {
      jet->AddText("ВидТоплива"_cp, line.Name);
      jet->AddFloat("Масса"_cp, "%.2n", static_cast<double>(line.Massa) * 1000 / 10000.0);
      jet->AddFloat("Объем"_cp, "%.2n", line.Volume);
      jet->AddFloat("Плотность"_cp, "%.3f", line.UdVes);
      if (hasPressure) jet->AddFloat("Давление"_cp, "%.2n", line.Pressure);
      jet->AddFloat("Температура"_cp, "%.1f", line.Temper);
      if (f.HasBegin && line.HasEnd) {
        if (f.Begin < begin) begin = f.Begin;
        if (line.End > end) end = line.End;
      }
      jet->EndLine();
      if (!f.Post.empty() && std::find(posts.begin(), posts.end(), f.Post) == posts.end()) posts.push_back(f.Post);
    }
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
    return BuildShipmentReceipt(creator, ttnId);
  } catch (...) {
    RaiseWrapped("ФормированиеКвитанцииОбОтгрузке"_cp);
  }
}

}  // namespace koru
