// The coupon stock reports over a range of shifts, HTML only: the coupons
// issued and not yet used up, the coupons issued, and the movement of every
// coupon's litres and money (opening balance, issues, uses, closing
// balance). One statement each, one template row per result row, the
// template's totals at the end.
#include <functional>

#include "Library/HostCallbacks.h"
#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/cards/CardsReports.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

constexpr const char* kAmount = "%.2n";
// Litres left on a coupon below this count as none.
constexpr double kUnfilledLitres = 0.0099;

double MoneyOf(TField& f) { return f.IsNull() ? 0.0 : static_cast<double>(f.AsCurrency()) / 10000.0; }

// What the three reports share: the period, the template, one statement
// read row by row, the totals and the finished document.
std::string CouponStockReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena,
                              const std::string& title, const std::string& sql,
                              const std::function<void(THTML_Jet&, TIBDataSet&)>& writeRow) {
  TIBDatabase& db = creator.StationDb();
  // A range the shift log does not hold is an error.
  const TShiftRange period = ShiftLogRange(creator, begSmena, endSmena);
  TReportOutput out(creator.Context(), TemplateFile(title + ".html"));
  THTML_Jet& jet = out.Html();
  AddCommonReportVars(creator.Context().StationCnfFile(), nullptr, &jet, -1);
  jet.AddDateTime("BegTime", kDateTimePicture, period.BegDate);
  jet.AddDateTime("EndTime", kDateTimePicture, period.EndDate);
  TReportQuery q(db, sql, creator.Context().RowCap());
  q.ParamByName("BegTime").SetAsDateTime(period.BegDate);
  q.ParamByName("EndTime").SetAsDateTime(period.EndDate);
  q.Open();
  for (; !q.Eof(); q.Next()) writeRow(jet, q.DataSet());
  q.Close();
  jet.MakeItog2(kAmount);
  jet.EndOGroup();
  return out.FinishHtml();
}

// Per coupon key the period's issues, uses and opening balance. Every
// movement row counts, equal ones too. The opening balance adds back the
// uses from the period's start on (a use at the very start is also in the
// period's outflow); its money share is 0 for a coupon of no litres.
const char* const kMoveStatement =
    "SELECT ID, VIDOPL, GSM, SUM(LITRE_IN) AS LITRE_IN, SUM(SUMMA_IN) AS SUMMA_IN,\n"
    "SUM(LITRE_OUT) AS LITRE_OUT, SUM(SUMMA_OUT) AS SUMMA_OUT, SUM(LITRE_BEG) AS LITRE_BEG, SUM(SUMMA_BEG) AS SUMMA_BEG\n"
    "FROM (\n"
    "  SELECT cl.ID, cl.VIDOPL, cl.GSM, CAST(cl.LITRE AS DOUBLE PRECISION) AS LITRE_IN,\n"
    "  CAST(cl.SUMMA AS DOUBLE PRECISION) AS SUMMA_IN, CAST(0 AS DOUBLE PRECISION) AS LITRE_OUT,\n"
    "  CAST(0 AS DOUBLE PRECISION) AS SUMMA_OUT, CAST(0 AS DOUBLE PRECISION) AS LITRE_BEG,\n"
    "  CAST(0 AS DOUBLE PRECISION) AS SUMMA_BEG\n"
    "  FROM COUPONLIST cl WHERE cl.CDATE BETWEEN :BegTime AND :EndTime\n"
    "  UNION ALL\n"
    "  SELECT lg.ID, lg.VIDOPL,\n"
    "  COALESCE((SELECT MIN(c.GSM) FROM COUPONLIST c WHERE c.ID = lg.ID AND c.VIDOPL = lg.VIDOPL), ''),\n"
    "  0, 0, CAST(lg.USELITRE AS DOUBLE PRECISION), CAST(lg.USESUMMA AS DOUBLE PRECISION), 0, 0\n"
    "  FROM COUPONLOG lg WHERE lg.USEDATE BETWEEN :BegTime AND :EndTime\n"
    "  UNION ALL\n"
    "  SELECT b.ID, b.VIDOPL, b.GSM, 0, 0, 0, 0, b.BAL,\n"
    "  IIF(COALESCE(b.LITRE, 0) = 0, 0, b.BAL * b.SUMMA / b.LITRE)\n"
    "  FROM (SELECT cl.ID, cl.VIDOPL, cl.GSM, cl.LITRE, cl.SUMMA,\n"
    "        CAST(COALESCE(cl.LITRE, 0) - COALESCE(cl.USELITRE, 0) + COALESCE((SELECT SUM(u.USELITRE) FROM COUPONLOG u\n"
    "          WHERE u.ID = cl.ID AND u.VIDOPL = cl.VIDOPL AND u.USEDATE >= :BegTime), 0) AS DOUBLE PRECISION) AS BAL\n"
    "        FROM COUPONLIST cl WHERE cl.CDATE < :BegTime) b\n"
    "  WHERE b.BAL > 0\n"
    ") m\n"
    "GROUP BY ID, VIDOPL, GSM\n"
    "ORDER BY ID";

}  // namespace

// The coupon stock over a range of shifts (35/21 unfilled coupons, 35/25
// coupons issued, 35/26 coupon movement): the HTML.
std::string CreateCouponUnusedReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena) {
  return CouponStockReport(
      creator, begSmena, endSmena, "Отчет по незаправленным талонам"_cp,
      "SELECT * FROM COUPONLIST WHERE CDATE BETWEEN :BegTime AND :EndTime ORDER BY CDATE",
      [](THTML_Jet& jet, TIBDataSet& q) {
        auto f = [&](const char* n) -> TField& { return q.FieldByName(n); };
        const double litre = FloatOf(f("LITRE")), used = FloatOf(f("USELITRE"));
        if (litre - used < kUnfilledLitres) return;
        jet.AddText("CouponNum", f("ID").AsString());
        jet.AddText("GSM", f("GSM").AsString());
        jet.AddDateTime("DateOutput", kDateTimePicture, f("CDATE").IsNull() ? 0.0 : f("CDATE").AsDateTime());
        jet.AddFloat("Litre", kAmount, litre);
        jet.AddFloat("LitreUse", kAmount, used);
        jet.AddFloat("LitreBalance", kAmount, litre - used);
        jet.AddFloat("Summa", kAmount, MoneyOf(f("SUMMA")));
        jet.EndLine();
      });
}

std::string CreateCouponIssuedReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena) {
  return CouponStockReport(
      creator, begSmena, endSmena, "Отчет по выданным талонам"_cp,
      "SELECT GSM, ID, CDATE, LITRE, SUMMA FROM COUPONLIST WHERE CDATE BETWEEN :BegTime AND :EndTime ORDER BY CDATE",
      [](THTML_Jet& jet, TIBDataSet& q) {
        auto f = [&](const char* n) -> TField& { return q.FieldByName(n); };
        jet.AddText("GSM", f("GSM").AsString());
        jet.AddText("Num", f("ID").AsString());
        jet.AddDateTime("DateCreate", kDateTimePicture, f("CDATE").IsNull() ? 0.0 : f("CDATE").AsDateTime());
        jet.AddFloat("Litre", kAmount, FloatOf(f("LITRE")));
        jet.AddFloat("Summa", kAmount, MoneyOf(f("SUMMA")));
        jet.EndLine();
      });
}

std::string CreateCouponMoveReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena) {
  int count = 0;
  return CouponStockReport(
      creator, begSmena, endSmena, "Отчет о движении талонов"_cp, kMoveStatement,
      [&count](THTML_Jet& jet, TIBDataSet& q) {
        // Every figure to the hundredth as shown, halves away from zero, and
        // the closing balance from the shown figures: the template's totals
        // add up what the columns show, and a coupon not moved in the period
        // closes as it opened.
        auto f = [&](const char* n) -> double {
          return static_cast<double>(RoundToDigits(2, FloatOf(q.FieldByName(n))));
        };
        const double litreBeg = f("LITRE_BEG"), summaBeg = f("SUMMA_BEG"), litreIn = f("LITRE_IN"),
                     summaIn = f("SUMMA_IN"), litreOut = f("LITRE_OUT"), summaOut = f("SUMMA_OUT");
        // The closing balance, never below 0.
        auto closing = [](double v) {
          const double r = static_cast<double>(RoundToDigits(2, v));
          return r < 0 ? 0.0 : r;
        };
        jet.AddInteger("Count", ++count);
        jet.AddText("GSM", q.FieldByName("GSM").AsString());
        jet.AddText("Num", q.FieldByName("ID").AsString());
        jet.AddFloat("LitreBeg", kAmount, litreBeg);
        jet.AddFloat("SummaBeg", kAmount, summaBeg);
        jet.AddFloat("LitreIn", kAmount, litreIn);
        jet.AddFloat("SummaIn", kAmount, summaIn);
        jet.AddFloat("LitreOut", kAmount, litreOut);
        jet.AddFloat("SummaOut", kAmount, summaOut);
        jet.AddFloat("LitreEnd", kAmount, closing(litreBeg + litreIn - litreOut));
        jet.AddFloat("SummaEnd", kAmount, closing(summaBeg + summaIn - summaOut));
        jet.EndLine();
      });
}

}  // namespace koru
