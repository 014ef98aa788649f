// The keeper fuel movement through the dispatcher (35/15): the kept table,
// balances strictly before the period's begin, receipts, corrections and
// outgoing documents on their sides, fuels in other letter case in one
// column, "Все ГСМ", and a fuel name the list cannot place.
#include <gtest/gtest.h>

#include "CardsTestEnv.h"

using namespace cardtest;

namespace {

struct TPrx {
  int OpNum;
  double Days;  // from the period's begin
  std::string Gsm;
  int Prihod, Auto;
  const char* Litres;
  const char* Kg;
  int Contr;
};

}  // namespace

class KeeperMoveReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterReportFamilies(); }
  void SetUp() override {
    auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
    db->ExecuteImmediate(Utf8ToCp1251(
        "INSERT INTO CONTRAGENT (CONTR_ID, NAME, FULLNAME, INN) VALUES (401, 'ООО Хранитель', 'Общество Хранитель', '7701000401')"_utf8));
    db->ExecuteImmediate(Utf8ToCp1251("INSERT INTO CONTRAGENT (CONTR_ID, NAME) VALUES (402, 'ООО Покупатель')"_utf8));
    const TPrx rows[] = {
        {9001, -1, "АИ-92"_utf8, 1, 0, "1000", "750", 401},  // before the period only
        {9007, -1, "дт"_utf8, 1, 0, "50", "42", 401},         // other letter case
        {9002, 0, "ДТ"_utf8, 1, 0, "500", "420", 401},        // at the begin: in the period
        {9003, 0.1, "ДТ"_utf8, 1, 3, "10", "8.4", 401},       // correction up: a receipt
        {9004, 0.2, "ДТ"_utf8, 1, 3, "-5", "-4.2", 401},      // correction down: an issue
        {9005, 0.3, "ДТ"_utf8, 0, 0, "100", "84", 402},       // outgoing document
        {9006, 5, "АИ-95"_utf8, 1, 0, "70", "50", 401},       // after the period: no column
    };
    const double beg = fixture::ShiftBegin(12);
    for (const TPrx& p : rows)
      db->ExecuteImmediate(Utf8ToCp1251(Format(
          "INSERT INTO PRX (OPNUM, ENDTIME, \"DATE\", GSMNAME, PRIHOD, \"AUTO\", CARVOLTTN, MASSAFROMTTN, KEEPER_ID,"
          " CONTR_ID, CARNAME, PRIM, TTNNUM, TTNDATA) VALUES (%d, '%s', '%s', '%s', %d, %d, %s, %s, 401, %d, 'КамАЗ',"_utf8
          " 'Петров', 'Т-%d', '%s')"_utf8,
          {p.OpNum, DateTimeToDBStr(false, beg + p.Days), DateTimeToDBStr(false, beg + p.Days), p.Gsm,
           p.Prihod, p.Auto, std::string(p.Litres), std::string(p.Kg), p.Contr, p.OpNum,
           DateTimeToDBStr(false, beg + p.Days)})));
    // Issues: one before the period (its mass by density), one in it
    // (no stored mass: by density too).
    for (const auto& [index, days, gsm, litres, plotn] :
         std::vector<std::tuple<int, double, std::string, const char*, const char*>>{
             {3001, -0.5, "АИ-92"_utf8, "20", "0.75"}, {3002, 0.4, "ДТ"_utf8, "30", "0.84"}})
      db->ExecuteImmediate(Utf8ToCp1251(Format(
          "INSERT INTO LOGTRAN (INDEXSALE, SMNUM, DATA, VIDOPL, GSMNAME, LITER, PLOTN, MASSA, KEEPER_ID, IDCNT)"
          " VALUES (%d, 12, '%s', 0, '%s', %s, %s, 0, 401, '402')",
          {index, DateTimeToDBStr(false, beg + days), gsm, std::string(litres), std::string(plotn)})));
    db->Close();
  }
  TCardsEnv::TAnswer Ask(int keeper) {
    return env_.Ask(35, {Variant(15), Variant(keeper), Variant::Date(fixture::ShiftBegin(12)),
                         Variant::Date(fixture::ShiftBegin(12) + 1)});
  }
  TCardsEnv env_;
};

namespace {

// The cells of the row whose first cell holds label, as UTF-8 texts
// without markup and with plain spaces.
std::vector<std::string> Row(const std::string& html, const std::string& label) {
  std::vector<std::string> cells;
  const std::size_t at = html.find(Utf8ToCp1251(label));
  if (at == std::string::npos) return cells;
  const std::size_t end = html.find("</tr>", at);
  std::size_t td = html.rfind("<td", at);
  for (; td != std::string::npos && td < end; td = html.find("<td", td + 3)) {
    const std::size_t b = html.find('>', td) + 1, e = html.find("</td>", b);
    std::string cell = Cp1251ToUtf8(html.substr(b, e - b)), text;
    for (bool tag = false; char c : cell) {
      if (c == '<') tag = true;
      else if (c == '>') tag = false;
      else if (!tag) text += c;
    }
    for (std::size_t p = text.find("\xC2\xA0"); p != std::string::npos; p = text.find("\xC2\xA0")) text.replace(p, 2, " ");
    cells.push_back(text);
  }
  return cells;
}

}  // namespace

TEST_F(KeeperMoveReport, BalancesOperationsAndTotalsPerFuel) {
  const double before = Now();
  auto a = Ask(401);
  const double after = Now();
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  const std::string file = test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/cards/fixtures/keeper_move.html";
  const std::string html = Cp1251ToUtf8(MaskPrintMoment(a.Html, before, after));
  if (!std::filesystem::exists(file)) {
    test::WriteFile(file, html);
    ADD_FAILURE() << "no kept output: written for review";
  }
  EXPECT_EQ(html, test::ReadFile(file));
  using V = std::vector<std::string>;
  // Columns АИ-92, ДТ (with дт), Все ГСМ; litres and kg each.
  EXPECT_EQ(Row(a.Html, "Остатки на 06.05.2024 20:00"_utf8),
            (V{"Остатки на 06.05.2024 20:00"_utf8, "&nbsp;", "&nbsp;", "&nbsp;", "&nbsp;", "&nbsp;", "&nbsp;", "980,00",
               "735,00", "50,00", "42,00", "1 030,00", "777,00"}));
  EXPECT_EQ(Row(a.Html, "Итого приход"_utf8).back(), "428,40"_utf8);
  EXPECT_EQ(Row(a.Html, "Итого расход"_utf8).back(), "113,40"_utf8);
  EXPECT_EQ(Row(a.Html, "Остатки на 07.05.2024 20:00"_utf8),
            (V{"Остатки на 07.05.2024 20:00"_utf8, "&nbsp;", "&nbsp;", "&nbsp;", "&nbsp;", "&nbsp;", "&nbsp;", "980,00",
               "735,00", "425,00", "357,00", "1 405,00", "1 092,00"}));
  EXPECT_EQ(Count(a.Html, "Корректировка остатков"_utf8), 2);
  EXPECT_TRUE(Has(a.Html, ">ООО Покупатель<"_utf8));
  EXPECT_TRUE(Has(a.Html, "ООО Хранитель"_utf8));
  EXPECT_FALSE(Has(a.Html, "АИ-95"_utf8));
}

TEST_F(KeeperMoveReport, UnknownKeeperAndAFuelTheListCannotPlace) {
  auto none = Ask(499);
  ASSERT_TRUE(none.Made) << Cp1251ToUtf8(none.Text);
  EXPECT_TRUE(Has(none.Html, "Все ГСМ"_utf8));
  // A period that ends before it begins: the fuel received between the two
  // is in the opening balances but has no column.
  auto a = env_.Ask(35, {Variant(15), Variant(401), Variant::Date(fixture::ShiftBegin(12) + 10),
                         Variant::Date(fixture::ShiftBegin(12) + 1)});
  EXPECT_TRUE(Has(a.Text, "ГСМ в списке не найдено: АИ-95"_utf8)) << Cp1251ToUtf8(a.Text);
}

TEST_F(KeeperMoveReport, AskedThroughSheetmillRun) {
  const std::string period = DotNumber(fixture::ShiftBegin(12)) + ", " + DotNumber(fixture::ShiftBegin(12) + 1);
  ExpectRunCases(env_ / "", {
      {"35", "[15, 401, " + period + "]", "доступен только в HTML-версии"_utf8, "ООО Хранитель"_utf8},
  });
}
