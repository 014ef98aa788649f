// The discount card report of the office: the discount card operations kept
// in the office database with their station, one line per operation, or
// summed per card and station, or per card. The card and station masks are
// lines of values, every one bound as a parameter.
#include <vector>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJetFuncUnit.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/cards/CardsReports.h"
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {


// The lines of a mask: CR, LF or both end a line; a final line end adds none.
std::vector<std::string> MaskLines(const std::string& mask) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const char c = mask[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < mask.size() && mask[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string Wildcards(std::string s) {
  for (char& c : s) {
    if (c == '*') c = '%';
    else if (c == '?') c = '_';
  }
  return s;
}

struct TCondition {
  std::string Sql;
  std::vector<std::string> Values;  // bound in order as :M0, :M1, ...
};

// "(" + the comparisons joined by OR + ")"; an empty mask or "*" is every
// row with a value.
void AddMask(TCondition& c, const std::string& column, const std::string& mask, bool patterns) {
  const std::string prefix = c.Sql.empty() ? "" : " AND ";
  auto param = [&](const std::string& v) {
    c.Values.push_back(v);
    return ":M" + std::to_string(c.Values.size() - 1);
  };
  if (mask.empty() || mask == "*") {
    c.Sql += prefix + "(" + column + " LIKE " + param("%") + ")";
    return;
  }
  std::string ors;
  for (const std::string& line : MaskLines(mask)) {
    const bool pattern = patterns && line.find_first_of("?_*%") != std::string::npos;
    const std::string value = patterns && !pattern ? line : Wildcards(line);
    ors += (ors.empty() ? "" : " OR ") + ("(" + column + (pattern ? " LIKE " : " = ") + param(value) + ")");
  }
  c.Sql += prefix + "(" + (ors.empty() ? std::string("1=0") : ors) + ")";
}

}  // namespace

// The office's discount card operations (35/1): the notice; the HTML goes
// to the creator.
std::string CreateDscCardReport(TReportCreator& creator, std::int32_t grouping, std::string cardMask, std::string stationMask) {
  TCondition where;
  AddMask(where, "CardNum", cardMask, true);
  AddMask(where, "MOVRAName", stationMask, false);
  std::string sql;
  switch (grouping) {
    case 0: sql = "SELECT * FROM DscCards WHERE " + where.Sql + " ORDER BY CardNum"; break;
    case 1:
      sql = "SELECT CardNum, MOVRAName, MAX(dat) AS dat, SUM(SumLiter) AS SumLiter, SUM(sumRubl) AS sumRubl "
            "FROM DscCards WHERE " + where.Sql + " GROUP BY CardNum, MOVRAName ORDER BY MOVRAName, CardNum";
      break;
    case 2:
      sql = "SELECT CardNum, SUM(SumLiter) AS SumLiter, SUM(sumRubl) AS sumRubl FROM DscCards WHERE " + where.Sql +
            " GROUP BY CardNum ORDER BY CardNum";
      break;
    default: throw EReportFrameError("Неизвестная группировка отчета по дисконтным картам: "_cp + std::to_string(grouping));
  }
  const std::string litres = creator.Context().Settings().Numbers.DecL2Format;
  const TOfficeConnection office;
  {
    TReportQuery q(*office, sql, creator.Context().RowCap());
    for (std::size_t i = 0; i < where.Values.size(); ++i)
      q.ParamByName("M" + std::to_string(i)).SetAsString(where.Values[i]);
    q.Open();
    TReportOutput out(creator.Context(), TemplateFile("Отчет по дисконтным картам.html"_cp));
    THTML_Jet& jet = out.Html();
    AddCommonReportVars(creator.Context().StationCnfFile(), nullptr, &jet, -1);
    for (; !q.Eof(); q.Next()) {
      jet.AddText("CardNum", q.FieldByName("CardNum").AsString());
      if (grouping <= 1) {
        jet.AddText("MOVRAName", q.FieldByName("MOVRAName").AsString());
        jet.AddDateTime("DataDate", "dd.mm.yyyy hh:nn:ss", q.FieldByName("dat").AsDateTime());
      }
      if (grouping == 0) {
        jet.AddText("GSM", q.FieldByName("GSM").AsString());
        jet.AddInteger("VipOplNum", q.FieldByName("VidOpl").AsInteger());
      }
      jet.AddFloat("Volume", litres, q.FieldByName("SumLiter").AsFloat());
      jet.AddMoney("Summa", "", q.FieldByName("sumRubl").AsFloat());
      jet.EndLine();
    }
    jet.MakeItog2("%.2n");
    jet.MakeItog();
    jet.EndOGroup();
    return out.FinishNotice(creator, "Данные по дисконтным картам находятся в новой форме отчета"_cp);
  }
}

}  // namespace koru
