// The history of fuel price changes (GSMCHANGEHISTORY of the office
// database): one row per price order with its fuels, old and new prices,
// each price's difference in money and percent, and the stations concerned.
#include <cmath>
#include <vector>

#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/period/PeriodReports.h"
#include "ReportsSRC/Sheetmill/reports/period/tide/PeriodTide.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

namespace {

// A price text as ten-thousandths: "." and "," both read as the decimal
// separator, rounded to the nearest (ties to even); false when it is no
// number.
bool PriceUnits(const std::string& line, std::int64_t& units) {
  const TFormatSettings& fs = DefaultFormatSettings();
  const std::string sep(1, fs.DecimalSeparator);
  std::string t = FastStringReplace(line, ".", sep, rfReplaceAll);
  t = FastStringReplace(t, ",", sep, rfReplaceAll);
  double v = 0;
  if (!TryStrToFloat(t, v, fs)) return false;
  units = static_cast<std::int64_t>(std::nearbyint(v * 10000.0));
  return true;
}

// A price list as shown beside the differences: every price in the same
// number format as they are (the report's decimal separator, two decimals
// and up to two more when the price has them); a line that is no number
// as it is stored.
std::string ShownPrices(const TStringList& list) {
  TStringList shown;
  for (int i = 0; i < list.Count(); ++i) {
    std::int64_t units = 0;
    shown.Add(PriceUnits(list[i], units) ? FormatFloat("0.00##", static_cast<double>(units) / 10000.0) : list[i]);
  }
  return shown.Text();
}

// The difference lines of one order; false when a price line is no number.
bool Differences(const TStringList& oldList, const TStringList& newList, std::string& text, std::string& bad) {
  TStringList diff;
  if (oldList.Count() != newList.Count()) {
    text = oldList.Count() == 0 ? "Не определена / синхронизация с МОВРА"_cp
                                : "Количество элементов в списках \"Старые цены\" и \"Новые цены\" не совпадает"_cp;
    return true;
  }
  for (int i = 0; i < oldList.Count(); ++i) {
    std::int64_t o = 0, n = 0;
    if (!PriceUnits(oldList[i], o)) {
      bad = oldList[i];
      return false;
    }
    if (!PriceUnits(newList[i], n)) {
      bad = newList[i];
      return false;
    }
    if (o == n) {
      diff.Add("Нет"_cp);
      continue;
    }
    const double d = static_cast<double>(n - o) / 10000.0;
    // A price first set from nothing has no percentage.
    const std::string pct = o == 0 ? "—"_cp : FormatFloat("0.0", static_cast<double>(n - o) / static_cast<double>(o) * 100) + "%";
    diff.Add(FormatFloat("0.00", d) + ", " + pct);
  }
  text = diff.Text();
  return true;
}

void FillOrders(THTML_Jet& jet, TIBDatabase& office, TReportQuery::TRowCap cap, TDateTime begDate, TDateTime endDate) {
  TReportQuery q(office,
                 "SELECT * FROM GSMCHANGEHISTORY WHERE DATACHANGE BETWEEN :BegDate AND :EndDate ORDER BY DATACHANGE", cap);
  q.ParamByName("BegDate").SetAsDateTime(begDate);
  q.ParamByName("EndDate").SetAsDateTime(endDate);
  q.Open();
  for (; !q.Eof(); q.Next()) {
    auto f = [&](const char* n) { return q.FieldByName(n).AsString(); };
    jet.AddText("OsnNum", f("OSNOVANIE"));
    jet.AddDateTime("OsnDate", "dd.mm.yyyy hh:nn", q.FieldByName("DATACHANGE").AsDateTime());
    jet.AddDateTime("DateAction", "dd.mm.yy", q.FieldByName("DATAAPPLY").AsDateTime());
    jet.AddText("OperName", f("OPERATOR"));
    jet.Add("GSMList", period::HtmlLines(f("FULLGSMLIST")));
    TStringList oldList, newList;
    oldList.SetText(Trim(f("FULLGSMOLDVALUES")));
    newList.SetText(Trim(f("FULLGSMVALUES")));
    jet.Add("OldPriceList", period::HtmlLines(ShownPrices(oldList)));
    jet.Add("NewPriceList", period::HtmlLines(ShownPrices(newList)));
    std::string diff, bad;
    if (!Differences(oldList, newList, diff, bad)) {
      // One broken order does not hide the others.
      ReportsLog(2, "История переоценки ГСМ: приказ "_cp + f("OSNOVANIE") + ": цена \""_cp + bad +
                        "\" не является числом"_cp);
      diff = "не определена"_cp;
    }
    // Only the report's own texts and numbers: no escaping.
    jet.Add("PriceDiff", FastStringReplace(Trim(diff), "\r\n", "<br>", rfReplaceAll));
    jet.Add("MOVRAList", period::HtmlLines(f("MOVRALIST")));
    jet.EndLine();
  }
}

}  // namespace

std::string CreateGSMRepriceReport(TReportCreator& creator, TDateTime begDate, TDateTime endDate) {
  const TOfficeConnection office;
  TReportOutput out(creator.Context(), TemplateFile("История переоценки ГСМ.html"_cp));
  THTML_Jet& jet = out.Html();
  FillOrders(jet, *office, creator.Context().RowCap(), begDate, endDate);
  jet.EndOGroup();
  return out.FinishHtml();
}

}  // namespace koru
