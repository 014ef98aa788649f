// Fuellings paid without change: the sales of a shift range that carry the
// discount "ОТЛИВБЕЗСДАЧИ", with what their first receipt shows against what
// was poured.
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/dispenser/DispenserReports.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

using namespace dispenser;

// Fuellings paid without change (35/22, shift section 19); the HTML.
std::string CreateNoChangeReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena) {
  TIBDatabase& db = creator.StationDb();
  // The first shift's opening to the last one's closing; a range the shift
  // log lacks reads no sales.
  const TShiftRange range = ShiftLogRange(creator, begSmena, endSmena, TMissingShifts::EmptyPeriod);
  const TDateTime begTime = range.BegDate, endTime = range.EndDate;
  // The period's sales first (by their time), then their discount rows
  // and checks by their sale numbers: what is read is the period's, not
  // every discount row the station has kept. The rows come in the order a
  // read of the discount table from its start gives them, and a sale's
  // checks in the order they are stored: by record number, which the engine
  // keeps in bytes 5 to 8 of RDB$DB_KEY, lowest byte first, with byte 4 above
  // them (the same for every row of one table).
  const auto recordNo = [](const std::string& alias) {
    const std::string key = alias + ".RDB$DB_KEY";
    std::string e = "(";
    const struct {
      int Byte;
      const char* Weight;
    } parts[] = {{4, "4294967296"}, {8, "16777216"}, {7, "65536"}, {6, "256"}, {5, "1"}};
    for (const auto& p : parts)
      e += std::string(p.Byte == 4 ? "" : " + ") + "ASCII_VAL(SUBSTRING(" + key + " FROM " + std::to_string(p.Byte) +
           " FOR 1)) * " + p.Weight;
    return e + ")";
  };
  TReportQuery q(db,
                 "SELECT l.DATA, b.SUMMA, b.KOLVO, l.GSMNAME, l.VIDOPL, l.POKUPATEL,\n"
                 "(b.KOLVO - l.LITER) AS RESULTLITER,\n"
                 "(b.SUMMA - b.PRICE * l.LITER) AS RESULTSUMMA\n"
                 "FROM LOGTRAN l\n"
                 "LEFT JOIN LOGTRANDSC ld ON ld.INDEXSALE = l.INDEXSALE\n"
                 "LEFT JOIN BCHECK b ON l.INDEXSALE = b.INDEXSALE\n"
                 "WHERE\n"
                 "(l.DATA BETWEEN :BegTime AND :EndTime) AND\n"
                 "ld.DSCNAME = '"_cp +
                     "ОТЛИВБЕЗСДАЧИ"_cp +
                     "' AND\n"
                     "b.DATA =\n"
                     "(SELECT MIN(b1.DATA)\n"
                     "FROM BCHECK b1\n"
                     "WHERE b1.INDEXSALE = l.INDEXSALE)\n"
                     "ORDER BY " + recordNo("ld") + ", " + recordNo("b"), creator.Context().RowCap());
  TReportOutput out(creator.Context(), TemplateFile("Отливы без сдачи.html"_cp));
  THTML_Jet& jet = out.Html();
  AddCommonReportVars(creator.Context().StationCnfFile(), nullptr, &jet, -1);
  jet.AddDateTime("BegTime", kDateTimePicture, begTime);
  jet.AddDateTime("EndTime", kDateTimePicture, endTime);
  q.ParamByName("BegTime").SetAsDateTime(begTime);
  q.ParamByName("EndTime").SetAsDateTime(endTime);
  q.Open();
  int num = 0;
  for (; !q.Eof(); q.Next()) {
    auto f = [&](const char* n) -> TField& { return q.FieldByName(n); };
    jet.AddInteger("Num", ++num);
    jet.AddDateTime("DateTime", kDateTimePicture, f("DATA").AsDateTime());
    jet.AddText("GSM", f("GSMNAME").AsString());
    jet.AddText("VidOpl", PayTypeListName(f("VIDOPL").AsInteger(), "Оплата "_cp));
    jet.AddText("Pokupatel", f("POKUPATEL").AsString());
    jet.AddFloat("Liter1", "%.2n", f("KOLVO").AsFloat());
    jet.AddFloat("Liter2", "%.2n", f("RESULTLITER").AsFloat());
    jet.AddMoney("Summa1", "", f("SUMMA").AsFloat());
    jet.AddMoney("Summa2", "", f("RESULTSUMMA").AsFloat());
    jet.EndLine();
  }
  jet.MakeItog2("%.2n");
  jet.EndOGroup();
  q.Close();
  return out.FinishHtml();
}

}  // namespace koru
