// The statements and the waybills of the shift report on the demo's dated
// data, asked through sheetmill-run with the parts the workplace seeds.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "../DatedDemoKit.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

using namespace reporttest;
using DatedSales = DatedDemoTest;

std::size_t Count(const std::string& cp1251, const std::string& utf8) {
  const std::string s = Cp1251ToUtf8(cp1251);
  std::size_t n = 0;
  for (std::size_t p = s.find(utf8); p != std::string::npos; p = s.find(utf8, p + utf8.size())) ++n;
  return n;
}

// A shift report of one shift with the statements part and the waybill part
// given this template, the other parts left out.
std::string ShiftRequest(int shift, const std::string& waybillTemplate) {
  const std::string s = std::to_string(shift);
  return "[" + s + ", " + s +
         ", [15, 15, \"vdPeriod.frm\", 15, 115, \"Отчет по ведомостям за период.html\", 20, 20, \"\", 20, 120, \""_utf8 +
         waybillTemplate + "\"], 3, 0, \"C:\\\\KORU\\\\DB\\\\\", false, [1, 1, 1, 1, 1, 1], 0, [0, 1, 2, 104]]";
}

}  // namespace

// The waybill part as the workplace seeds it (no template, no form) lists a
// row for every waybill line of the shift's sales from the waybill
// statement's template, as it does given that template, and adds no second
// "Отпуск по ведомостям" to the text.
TEST_F(DatedSales, ShiftReportWaybillPart) {
  const int shift = kDatedShifts - 1;
  const std::string range = " FROM LOGTRAN a JOIN SMLOG s ON s.SMNUM = " + std::to_string(shift) +
                            " AND a.DATA BETWEEN s.BEGTIME AND s.ENDTIME"
                            " JOIN TTNDETAIL td ON a.INDEXSALE = td.INDEXSALE OR a.INDEXSALE = -td.INDEXSALE";
  const double lines = Sql("SELECT COUNT(*)" + range);
  ASSERT_GT(lines, 0) << "the shift holds no waybill";

  static const std::regex number("^\\S+ №[0-9]+$"_utf8);
  for (const std::string& tpl : {std::string(), "Отчет по ТТН.html"_utf8}) {
    SCOPED_TRACE(tpl.empty() ? "as seeded" : "named");
    const TRunAnswer a = Run("45", ShiftRequest(shift, tpl));
    EXPECT_EQ(Count(a.Html, "Отпуск по ведомостям"_utf8), 1u) << Cp1251ToUtf8(a.Html);
    EXPECT_EQ(Count(a.Html, "Расшифровка отгрузки топлива"_utf8), 1u) << Cp1251ToUtf8(a.Html);
    if (tpl.empty()) { EXPECT_EQ(Count(a.Text, "ОТПУСК ПО ВЕДОМОСТИ"_utf8), 1u) << Cp1251ToUtf8(a.Text); }
    int shown = 0;
    for (const auto& row : TableRows(a.Html))
      for (const std::string& cell : row)
        if (std::regex_match(Trimmed(cell), number)) ++shown;
    EXPECT_EQ(shown, static_cast<int>(lines)) << Cp1251ToUtf8(a.Html);
  }
}

}  // namespace koru
