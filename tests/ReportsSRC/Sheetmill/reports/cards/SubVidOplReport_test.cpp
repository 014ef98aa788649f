// The pay-subtype report through the dispatcher (109) and as shift section
// 21: the kept table, the column order of subtypes met, letters matched
// without case, stored codes and letters alike, sales without a subtype in
// "Остальное", the notice without rows and the empty selection.
#include <gtest/gtest.h>

#include "CardsTestEnv.h"

using namespace cardtest;

namespace {

class SubVidOplReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterReportFamilies();
  }
  void SetUp() override {
    // Bank cards: D, C, D, none, code 32; fuel cards: M, the code of M, d.
    auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
    for (const auto& [index, subtype] : std::vector<std::pair<int, std::string>>{
             {1001, "'D'"}, {1002, "'C'"}, {1003, "'D'"}, {1004, "NULL"}, {1005, "'32'"}, {1006, "'C'"},
             {1007, "'M'"}, {1008, "'77'"}, {1009, "'d'"}})
      db->ExecuteImmediate("UPDATE LOGTRAN SET SUBVIDOPL = " + subtype + " WHERE INDEXSALE = " + std::to_string(index));
    db->Close();
  }
  TCardsEnv::TAnswer Ask(Variant flags, int beg = 12, int end = 12) {
    return env_.Ask(109, {Variant(beg), Variant(end), Variant::Date(fixture::ShiftBegin(12)),
                          Variant::Date(fixture::ShiftBegin(13)), flags, Variant()});
  }
  TCardsEnv env_;
};

// The heading cells and the cells of the row that begins with label.
std::vector<std::string> SubVidOplRowCells(const std::string& html, const std::string& label) {
  std::vector<std::string> cells;
  std::size_t p = html.find(label);
  if (p == std::string::npos) return cells;
  const std::size_t end = html.find("</tr>", p);
  for (std::size_t td = html.find("<td", p); td < end; td = html.find("<td", td + 3)) {
    const std::size_t b = html.find('>', td) + 1, e = html.find("</td>", b);
    std::string cell = html.substr(b, e - b);
    for (const char* tag : {"<b>", "</b>", "<nobr>", "</nobr>"})
      for (std::size_t t = cell.find(tag); t != std::string::npos; t = cell.find(tag)) cell.erase(t, std::string(tag).size());
    std::string utf8 = Cp1251ToUtf8(cell);
    // Thousands are parted by a no-break space.
    for (std::size_t n = utf8.find("\xC2\xA0"); n != std::string::npos; n = utf8.find("\xC2\xA0")) utf8.replace(n, 2, " ");
    cells.push_back(utf8);
  }
  return cells;
}

}  // namespace

TEST_F(SubVidOplReport, ColumnsInTheOrderMetAndTheKeptTable) {
  auto a = Ask(Flags({0, 1, 1, 0}));
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  EXPECT_TRUE(Has(a.Text, "\" доступен только в HTML-версии"_utf8)) << Cp1251ToUtf8(a.Text);
  const std::string file = test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/cards/fixtures/sub_vid_opl.html";
  if (!std::filesystem::exists(file)) {
    test::WriteFile(file, Cp1251ToUtf8(a.Html));
    ADD_FAILURE() << "no kept output: written for review";
  }
  EXPECT_EQ(Cp1251ToUtf8(a.Html), test::ReadFile(file));
  using V = std::vector<std::string>;
  // M first met under the later pay type stands before C and D; d and the
  // stored code 77 (M) fall into the columns of their letters.
  EXPECT_EQ(SubVidOplRowCells(a.Html, "Вид оплаты"_cp),
            (V{"«ручной ввод»"_utf8, "«чип»"_utf8, "«магн.полоса»"_utf8, "«Остальное»"_utf8, "«Итого»"_utf8}));
  EXPECT_EQ(SubVidOplRowCells(a.Html, "Банковские карты"_cp), (V{"0,00", "949,60", "725,20", "1 167,50", "2 842,30"}));
  EXPECT_EQ(SubVidOplRowCells(a.Html, "Топливные карты"_cp), (V{"3 640,00", "0,00", "780,00", "0,00", "4 420,00"}));
  EXPECT_EQ(SubVidOplRowCells(a.Html, "Итого:"_cp), (V{"3 640,00", "949,60", "1 505,20", "1 167,50", "7 262,30"}));
}

TEST_F(SubVidOplReport, CasesOfSelectionAndRange) {
  struct TCase {
    Variant Flags;
    int Beg, End;
    std::string Html, Text;  // parts expected, UTF-8
  };
  const std::vector<TCase> cases = {
      // Every fuel-card sale has a subtype: no "Остальное" column.
      {Flags({0, 0, 1, 0}), 12, 14, "По сменам: 12 - 14 за период с 06.05.2024 20:00"_utf8, ""},
      {Flags({0, 0, 0, 1}), 12, 12, "Подвиды оплаты не найдены!"_utf8, ""},
      {Flags({0, 0, 0, 0}), 12, 12, "",
       "Отчет по подвидам оплаты -> Не выбран ни один вид оплаты для формирования отчета. Выберите виды оплаты в "_utf8
       "свойствах отчёта «Отчет по подвидам оплаты» <# EReportFrameError #>"_utf8},
  };
  for (const TCase& c : cases) {
    auto a = Ask(c.Flags, c.Beg, c.End);
    EXPECT_TRUE(Has(a.Html, c.Html)) << c.Html << "\n" << Cp1251ToUtf8(a.Html);
    EXPECT_TRUE(Has(a.Text, c.Text)) << c.Text << "\n" << Cp1251ToUtf8(a.Text);
  }
  EXPECT_FALSE(Has(Ask(Flags({0, 0, 1, 0})).Html, "Остальное"_utf8));
}

TEST_F(SubVidOplReport, ShiftSection21AppendsTheTable) {
  test::WriteFile(env_ / "INI/Reports.set", "[CardSubVO]\r\nPayType0=0\r\nPayType1=1\r\nPayType7=0\r\nPayType104=0\r\n");
  auto a = env_.Ask(45, {Variant(12), Variant(12), Sections({Section(21, "", "")})});
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  EXPECT_TRUE(Has(a.Html, "Отчет по подвидам оплаты"_utf8)) << Cp1251ToUtf8(a.Html);
  EXPECT_TRUE(Has(a.Html, "949,60"));
  EXPECT_FALSE(Has(a.Html, "Топливные карты"_utf8));
}

TEST_F(SubVidOplReport, AskedThroughSheetmillRun) {
  const std::string period = DotNumber(fixture::ShiftBegin(12)) + ", " + DotNumber(fixture::ShiftBegin(13));
  ExpectRunCases(env_ / "", {
      {"109", "[12, 12, " + period + ", [0, 0, 0, 0], [1, 7]]",
       // The report catalogue has no title for 109: the notice names it by number.
       "\"Неизвестный отчет 109\" доступен только в HTML-версии"_utf8, "Топливные карты"_utf8},
  });
}
