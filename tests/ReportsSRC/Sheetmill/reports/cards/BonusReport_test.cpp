// The bonus and discount report through the dispatcher (9) and as shift
// section 16 on known bonus lines: the kept text and HTML, the figures of
// rows and totals (money recorded or litres times price, rounding lines, the
// effective price), the shift captions, the open shift's rows from the host,
// the pay-type choice, the options, and the bad inputs; and report 9 asked
// through sheetmill-run as a user asks it.
#include <gtest/gtest.h>

#include <sstream>

#include "CardsTestEnv.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "platform/db/ClientDataSet.h"

using namespace cardtest;

namespace {

// One bonus line: shift, pay type, subtype, fuel, threshold, rule, price,
// litres dispensed, bonus litres, money recorded, counterparty mark.
struct TBonusLine {
  int Smena, VidOpl;
  std::string Sub, Gsm;
  double Porog;
  std::string Name;
  const char *Price, *P, *B, *Summa;
  int Ka = 0;
};

const std::vector<TBonusLine>& Lines() {
  static const std::vector<TBonusLine> l = {
      // Cash, no subtype: money not recorded (litres times price), then recorded.
      {12, 0, "", "АИ-92"_utf8, 0, "3%", "50.00", "100", "0", "0"},
      {12, 0, "", "АИ-92"_utf8, 100, "5%", "50.00", "200", "0", "9500"},
      // Cash, subtype "Золото": 900 paid and 100 bonus litres, then a rounding line.
      {12, 0, "Золото"_utf8, "ДТ"_utf8, 0, "Бонус"_utf8, "60.00", "1000", "100", "0"},
      {12, 0, "Золото"_utf8, "ДТ"_utf8, 0, "ОКРУГЛЕНИЕ"_utf8, "60.00", "5", "0", "-0.40"},
      // Bank cards: nothing dispensed; the same fuel written in another case;
      // a counterparty-side line left out.
      {12, 1, "", "АИ-95"_utf8, 0, "Карта"_utf8, "52.00", "0", "0", "0"},
      {12, 1, "", "аи-95"_utf8, 0, "Карта2"_utf8, "52.00", "20", "2", "0"},
      {12, 1, "", "АИ-95"_utf8, 0, "Карта"_utf8, "52.00", "999", "0", "0", 1},
      // Pay types the list does not have: 107 after 7, 105 after nothing.
      {12, 107, "", "АИ-92"_utf8, 0, "X", "50.00", "10", "0", "0"},
      {12, 105, "", "АИ-92"_utf8, 0, "Y", "50.00", "4", "0", "0"},
      // The next shift, for a range.
      {13, 0, "", "АИ-92"_utf8, 0, "3%", "50.00", "10", "0", "0"},
  };
  return l;
}

void InsertLines(const std::string& file) {
  auto db = test::OpenEmbedded(file);
  for (const TBonusLine& l : Lines())
    db->ExecuteImmediate(Utf8ToCp1251(Format(
        "INSERT INTO BONUS (SMENANUM, VIDOPL, SUBVIDOPL, GSM, POROG, NAMEBONUS, PRICE, PRODANOL, BONUSL, SUMMA, KA)"
        " VALUES (%d, %d, '%s', '%s', %g, '%s', %s, %s, %s, %s, %d)",
        {l.Smena, l.VidOpl, l.Sub, l.Gsm, l.Porog, l.Name, std::string(l.Price), std::string(l.P), std::string(l.B),
         std::string(l.Summa), l.Ka})));
  db->Close();
}

class BonusReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterReportFamilies();
  }
  void SetUp() override {
    InsertLines(env_ / "DB/VELKMOVRA.FDB");
    SetGlobalTemplateVar("valuta", "руб."_cp);  // as the library sets it at load
  }
  void TearDown() override { SetGlobalTemplateVar("valuta", ""); }
  // Report 9: shifts, flags, NullStr, fuel totals, subtype totals, every pay type.
  TCardsEnv::TAnswer Bonus(int beg, int end, Variant flags, bool nullStr = false, bool gsmItog = true,
                           bool subItog = true, bool allVO = false) {
    return env_.Ask(9, {Variant(beg), flags, Variant(nullStr), Variant(end), Variant(gsmItog), Variant(subItog),
                        Variant(allVO)});
  }
  TCardsEnv env_;
};

// Amounts with their thousands separator (a non-breaking space), written "_".
std::string Th(std::string s) {
  for (std::size_t p = s.find('_'); p != std::string::npos; p = s.find('_', p)) s.replace(p, 1, "\xC2\xA0");
  return s;
}

const std::string kFailed = "Ошибка при формировании отчета \"Отчет по бонусам и скидкам\": "_utf8;

void ExpectKept(const std::string& name, const std::string& utf8) {
  const std::string file = test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/cards/fixtures/" + name;
  if (!std::filesystem::exists(file)) {
    test::WriteFile(file, utf8);
    ADD_FAILURE() << "no kept output " << name << ": written for review";
    return;
  }
  EXPECT_EQ(utf8, test::ReadFile(file)) << name;
}

}  // namespace

TEST_F(BonusReport, CashAndBankCardsGiveTheKeptTextAndHtml) {
  const double before = Now();
  auto a = Bonus(12, 12, Flags({1, 1, 0, 0}));
  const double after = Now();
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  ExpectKept("bonus_report.txt", Cp1251ToUtf8(MaskPrintTime(a.Text, before, after)));
  ExpectKept("bonus_report.html", Cp1251ToUtf8(MaskPrintTime(a.Html, before, after)));
}

TEST_F(BonusReport, RowAndTotalFigures) {
  auto a = Bonus(12, 12, Flags({1, 0, 0, 0}));
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  const std::string text = Cp1251ToUtf8(a.Text), html = Cp1251ToUtf8(a.Html);
  struct TCase {
    const char* What;
    std::string Text, Html;
  };
  const std::vector<TCase> cases = {
      // Money not recorded: 100 l x 50.00.
      {"litres times price", "|  5_000,00|", ">5_000,00<"},
      // 900 paid + 100 bonus litres: the effective price is 10 % under 60.00.
      {"effective price", "|   54,00|", ">54,00<"},
      {"bonus money of a line", "| 6_000,00|", ">6_000,00<"},
      // The rounding line shows no money and its correction as bonus money.
      {"rounding line", "|      0,00|    -0,40|", ">-0,40<"},
      // The subtype's bonus money holds the correction (text only), the pay
      // type's too; the HTML pay-type total has the lines' bonus money alone.
      {"subtype total", "|    900,00|   100,00|   1000,00| 54_000,00| 5_999,60|", ">5_999,60<"},
      {"pay-type total", "|   1200,00|   100,00|   1300,00| 68_500,00| 5_999,60|", ">6_000,00<"},
      // The report: money 5000 + 9500 + 54000, bonus money 6000 - 0.40.
      {"report total", "|  1_200,00|   100,00|  1_300,00| 68_500,00| 5_999,60|", ">68_500,00<"},
  };
  for (const TCase& c : cases) {
    EXPECT_NE(text.find(Th(c.Text)), std::string::npos) << c.What << "\n" << text;
    EXPECT_NE(html.find(Th(c.Html)), std::string::npos) << c.What;
  }
  // The rounding line's 5 litres count nowhere.
  EXPECT_EQ(text.find("1005,00"), std::string::npos);
  EXPECT_EQ(text.find("1305,00"), std::string::npos);
}

// Litres come with three decimals: 72,170 dispensed with 0,325 bonus litres
// is 71,845 sold, which the row and the fuel's total both show as 71,85 (held
// in a double it lies just below the half); the bonus litres 0,345 (just
// below the half too) are 0,35 on the row and on its total alike.
TEST_F(BonusReport, FiguresAtHalfAHundredthRoundUpOnEveryLine) {
  auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
  db->ExecuteImmediate(Utf8ToCp1251(
      "INSERT INTO BONUS (SMENANUM, VIDOPL, SUBVIDOPL, GSM, POROG, NAMEBONUS, PRICE, PRODANOL, BONUSL, SUMMA, KA)"
      " VALUES (11, 0, '', 'ДТ', 0, 'Карта', 61.50, 72.170, 0.325, 4418.47, 0)"_utf8));
  db->ExecuteImmediate(Utf8ToCp1251(
      "INSERT INTO BONUS (SMENANUM, VIDOPL, SUBVIDOPL, GSM, POROG, NAMEBONUS, PRICE, PRODANOL, BONUSL, SUMMA, KA)"
      " VALUES (11, 0, '', 'АИ-92', 0, 'Карта', 50.00, 10.000, 0.345, 482.75, 0)"_utf8));
  db->Close();
  auto a = Bonus(11, 11, Flags({1, 0, 0, 0}));
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  const std::string text = Cp1251ToUtf8(a.Text), html = Cp1251ToUtf8(a.Html);
  auto count = [](const std::string& in, const std::string& what) {
    int n = 0;
    for (std::size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) ++n;
    return n;
  };
  // The rows and the fuel totals: bonus and dispensed litres rounded half
  // up, the litres sold without the bonus shown as their difference, so
  // that the shown parts add up to the shown whole (72,17 - 0,33, where
  // 72,170 - 0,325 alone would round to 71,85 and the line to 72,18).
  EXPECT_EQ(count(text, "|     71,84|     0,33|     72,17|"), 2) << text;
  EXPECT_EQ(count(text, "|      9,65|     0,35|     10,00|"), 2) << text;
  // The subtype, the pay type and the report: 81,500 sold, 0,670 bonus.
  EXPECT_EQ(count(text, "|     81,50|     0,67|     82,17|"), 3) << text;
  EXPECT_EQ(count(text, "71,85"), 0) << text;
  EXPECT_EQ(count(text, "0,34|"), 0) << text;
  EXPECT_EQ(count(html, ">71,84<"), 2);
  EXPECT_EQ(count(html, ">0,35<"), 2);
  EXPECT_EQ(count(html, ">71,85<") + count(html, ">0,34<"), 0);
  // Every line of the text's tables: sold + bonus = all, to the hundredth.
  std::istringstream lines(text);
  int checked = 0;
  for (std::string l; std::getline(lines, l);) {
    std::vector<std::string> cells;
    for (std::size_t from = 0, bar; (bar = l.find('|', from)) != std::string::npos; from = bar + 1) {
      const std::size_t next = l.find('|', bar + 1);
      if (next == std::string::npos) break;
      cells.push_back(l.substr(bar + 1, next - bar - 1));
    }
    // The three litre columns stand last but two before the two money ones.
    if (cells.size() < 5) continue;
    auto number = [](std::string v) {
      std::string t;
      for (char c : v)
        if (c == ',') t += '.';
        else if ((c >= '0' && c <= '9') || c == '-') t += c;
      return t.empty() ? -1.0 : std::stod(t);
    };
    const double sold = number(cells[cells.size() - 5]), bonus = number(cells[cells.size() - 4]),
                 all = number(cells[cells.size() - 3]);
    if (sold < 0 || bonus < 0 || all < 0) continue;
    EXPECT_NEAR(sold + bonus, all, 1e-6) << l;
    ++checked;
  }
  EXPECT_GE(checked, 7) << text;
}

TEST_F(BonusReport, NothingDispensedAndLettersOfAnotherCase) {
  auto a = Bonus(12, 12, Flags({0, 1, 0, 0}));
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  const std::string text = Cp1251ToUtf8(a.Text);
  // A line of no litres shows the effective price 0.
  EXPECT_NE(text.find("|       0|"), std::string::npos) << text;
  // The line written "аи-95" joins the fuel "АИ-95"; the counterparty-side line is out.
  EXPECT_NE(text.find("Карта2"_utf8), std::string::npos);
  EXPECT_NE(text.find("|     18,00|     2,00|     20,00|"), std::string::npos) << text;
  EXPECT_EQ(text.find("999"), std::string::npos);
}

TEST_F(BonusReport, ShiftCaptions) {
  struct TCase {
    int Beg, End;
    std::string Text, Html;
  };
  const std::vector<TCase> cases = {
      {12, 12, "Смена N  12 "_utf8, "Смена № <b>12</b>"_utf8},
      {12, 13, "Смена N  12 -  13 "_utf8, "Смена № <b> 12 -  13</b>"_utf8},
  };
  for (const TCase& c : cases) {
    auto a = Bonus(c.Beg, c.End, Flags({1, 0, 0, 0}));
    ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
    EXPECT_TRUE(Has(a.Text, c.Text)) << Cp1251ToUtf8(a.Text);
    EXPECT_TRUE(Has(a.Html, c.Html)) << Cp1251ToUtf8(a.Html);
  }
  // The range adds shift 13's line to the threshold-0 rule.
  EXPECT_TRUE(Has(Bonus(12, 13, Flags({1, 0, 0, 0})).Text, "|    110,00|"));
}

TEST_F(BonusReport, OpenShiftRowsComeFromTheHost) {
  HostValues()[{2, 0}] = Variant(Utf8ToCp1251("Смирнова"_utf8));
  env_.SaveCurrentData = [](std::int32_t kind, TClientDataSet& rows) {
    ASSERT_EQ(kind, 5);
    struct TRow {
      std::string Gsm;
      double P;
      int Ka;
    };
    for (const TRow& r : {TRow{"АИ-92"_cp, 40, 0}, TRow{"ДТ"_cp, 70, 1}}) {
      rows.Append();
      rows.FieldByName("SMENANUM").SetAsInteger(kOpenShift);
      rows.FieldByName("VIDOPL").SetAsInteger(0);
      rows.FieldByName("GSM").SetAsString(r.Gsm);
      rows.FieldByName("NAMEBONUS").SetAsString("2%");
      rows.FieldByName("PRICE").SetAsFloat(50);
      rows.FieldByName("PRODANOL").SetAsFloat(r.P);
      rows.FieldByName("BONUSL").SetAsFloat(0);
      rows.FieldByName("SUMMA").SetAsFloat(0);
      rows.FieldByName("KA").SetAsInteger(r.Ka);
      rows.Post();
    }
  };
  struct TCase {
    bool Alt;
    bool DieselShown;
  };
  for (const TCase& c : {TCase{false, false}, TCase{true, true}}) {
    // The alternative data mode keeps the host's counterparty-side rows.
    HostValues()[{8, 0}] = Variant(c.Alt);
    auto a = Bonus(kOpenShift, kOpenShift, Flags({1, 0, 0, 0}));
    ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
    EXPECT_TRUE(Has(a.Text, "Дата и время закрытия смены не закрыта"_utf8)) << Cp1251ToUtf8(a.Text);
    EXPECT_TRUE(Has(a.Html, "Дата и время закрытия смены: <b>не закрыта</b>"_utf8));
    EXPECT_TRUE(Has(a.Html, "<b>Смирнова</b>"_utf8));
    EXPECT_TRUE(Has(a.Text, "|     40,00|"));
    EXPECT_EQ(Has(a.Text, "|     70,00|"), c.DieselShown) << c.Alt;
    // BONUS rows of the station are not read for the open shift.
    EXPECT_FALSE(Has(a.Text, "3%"));
  }
  // Without the host's rows the open shift is not reported as one without bonuses.
  env_.SaveCurrentData = nullptr;
  auto a = Bonus(kOpenShift, kOpenShift, Flags({1, 0, 0, 0}));
  EXPECT_TRUE(Has(a.Text, kFailed + "Отчет по бонусам и скидкам -> not assigned SaveCurrentData"_utf8))
      << Cp1251ToUtf8(a.Text);
}

TEST_F(BonusReport, PayTypesOfTheReport) {
  struct TCase {
    Variant Flags;
    bool AllVO;
    std::vector<std::string> Shown, Hidden;
  };
  const std::vector<TCase> cases = {
      // Every pay type: those the list lacks are named after code mod 100.
      {Flags({0, 0, 0, 0}), true, {"Топливные карты (107)"_utf8, "Неизвестный (105)"_utf8, "Наличные"_utf8}, {}},
      {VarArrayCreate({0, -1}, varVariant), false, {"Топливные карты (107)"_utf8, "Банковские карты"_utf8}, {}},
      // A selection without every pay type leaves the others out.
      {Flags({0, 1, 0, 0}), false, {"Банковские карты"_utf8}, {"Наличные"_utf8, "(107)", "(105)"}},
      // Flags past the end of the list are never read.
      {Flags({1, 0, 0, 0, 1, 1}), false, {"Наличные"_utf8}, {"Банковские карты"_utf8, "(107)"}},
  };
  for (const TCase& c : cases) {
    auto a = Bonus(12, 12, c.Flags, false, true, true, c.AllVO);
    ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
    for (const std::string& s : c.Shown) EXPECT_TRUE(Has(a.Html, s)) << s << "\n" << Cp1251ToUtf8(a.Html);
    for (const std::string& s : c.Hidden) EXPECT_FALSE(Has(a.Html, s)) << s;
  }
}

TEST_F(BonusReport, OptionsForEmptyGroupsAndTotals) {
  // NullStr: every subtype of every pay type prints its group with a zero
  // subtotal in the text; the pay type without lines a zero total in the HTML.
  auto withEmpty = Bonus(12, 12, Flags({1, 1, 1, 0}), true);
  ASSERT_TRUE(withEmpty.Made) << Cp1251ToUtf8(withEmpty.Text);
  EXPECT_EQ(Count(withEmpty.Text, "Вид оплаты: "_utf8), 6) << Cp1251ToUtf8(withEmpty.Text);
  EXPECT_TRUE(Has(withEmpty.Text, "|      0,00|     0,00|      0,00|      0,00|     0,00|"));
  EXPECT_EQ(Count(withEmpty.Html, "Итого по виду оплаты:"_utf8), 3);
  EXPECT_TRUE(Has(withEmpty.Html, "Топливные карты"_utf8));
  auto without = Bonus(12, 12, Flags({1, 1, 1, 0}), false);
  EXPECT_EQ(Count(without.Text, "Вид оплаты: "_utf8), 3);
  EXPECT_EQ(Count(without.Html, "Итого по виду оплаты:"_utf8), 2);
  EXPECT_FALSE(Has(without.Html, "Топливные карты"_utf8));

  // Fuel and subtype totals in the HTML follow the options; the text keeps
  // its fuel totals.
  struct TCase {
    bool GsmItog, SubItog;
    int FuelTotals, SubTotals;
  };
  for (const TCase& c : {TCase{true, true, 2, 2}, TCase{false, true, 0, 2}, TCase{true, false, 2, 0},
                         TCase{false, false, 0, 0}}) {
    auto a = Bonus(12, 12, Flags({1, 0, 0, 0}), false, c.GsmItog, c.SubItog);
    ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
    EXPECT_EQ(Count(a.Html, "Итог по ГСМ"_utf8), c.FuelTotals) << c.GsmItog << c.SubItog;
    EXPECT_EQ(Count(a.Html, "<b>ИТОГО:</b>"_utf8), c.SubTotals) << c.GsmItog << c.SubItog;
    // The text's fuel totals, their caption going on below in its narrow column.
    EXPECT_EQ(Count(a.Text, "|Итого|"_utf8), 2);
    EXPECT_EQ(Count(a.Text, "\r\n|:    |"_utf8), 2);
  }
}

TEST_F(BonusReport, ShiftWithoutLinesHasTheHeaderOnly) {
  auto a = Bonus(14, 14, Flags({1, 1, 1, 1}));
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  EXPECT_TRUE(Has(a.Text, "Отчет по скидкам и бонусам"_utf8));
  EXPECT_TRUE(Has(a.Text, "Смена N  14"_utf8));
  EXPECT_FALSE(Has(a.Text, "Вид оплаты"_utf8));
  EXPECT_FALSE(Has(a.Text, ",00"));
  EXPECT_TRUE(Has(a.Html, "Итого по видам оплаты:"_utf8));
  EXPECT_FALSE(Has(a.Html, ",00<"));
}

TEST_F(BonusReport, BadInputsGiveClearErrors) {
  struct TCase {
    const char* What;
    std::vector<Variant> Params;
    std::string Error;  // empty: nothing is built, no error
  };
  const std::vector<TCase> cases = {
      {"shift neither logged nor open", {Variant(99), Flags({1}), Variant(false), Variant(99), Variant(true), Variant(true)},
       kFailed + "Отчет по бонусам и скидкам -> Смена 99 не найдена"_utf8},
      {"flags not an array", {Variant(12), Variant(3), Variant(false), Variant(12), Variant(true), Variant(true)},
       "Виды оплаты отчета переданы не массивом"_utf8},
      {"five parameters", {Variant(12), Flags({1}), Variant(false), Variant(12), Variant(true)}, ""},
  };
  for (const TCase& c : cases) {
    auto a = env_.Ask(9, c.Params);
    EXPECT_TRUE(a.Made) << c.What;
    if (c.Error.empty()) {
      EXPECT_EQ(a.Text, "") << c.What;
      EXPECT_EQ(a.Html, "HTML-отчет не сформирован!"_cp) << c.What;
    } else {
      EXPECT_TRUE(Has(a.Text, c.Error)) << c.What << "\n" << Cp1251ToUtf8(a.Text);
    }
  }
  {
    auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
    db->ExecuteImmediate("DROP TABLE BONUS");
    db->Close();
  }
  auto a = Bonus(12, 12, Flags({1, 0, 0, 0}));
  EXPECT_TRUE(Has(a.Text, kFailed + "Отчет по бонусам и скидкам -> В базе данных нет таблицы бонусов и скидок BONUS"_utf8))
      << Cp1251ToUtf8(a.Text);
}

TEST_F(BonusReport, ShiftSection16AppendsTheReport) {
  // Without [BonusRep]: no empty groups, every total, the default pay types.
  const double before = Now();
  auto a = env_.Ask(45, {Variant(12), Variant(12), Sections({Section(16, "", "")})});
  const double after = Now();
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  ExpectKept("shift_bonus_section.txt", Cp1251ToUtf8(MaskPrintTime(a.Text, before, after)));
  ExpectKept("shift_bonus_section.html", Cp1251ToUtf8(MaskPrintTime(a.Html, before, after)));
  // The default pay types leave out 105 and 107.
  EXPECT_EQ(Count(a.Html, "Итог по ГСМ"_utf8), 3);
  EXPECT_FALSE(Has(a.Html, "(107)"));

  // The settings: every pay type, empty groups, no fuel totals.
  test::WriteFile(env_ / "INI/Reports.set",
                  "[BonusRep]\r\nNullStr=1\r\nCBAllVO=1\r\nShowGSMItog=0\r\nShowSubVidoplItog=1\r\n");
  auto b = env_.Ask(45, {Variant(12), Variant(12), Sections({Section(16, "", "")})});
  ASSERT_TRUE(b.Made) << Cp1251ToUtf8(b.Text);
  EXPECT_TRUE(Has(b.Html, "Неизвестный (105)"_utf8)) << Cp1251ToUtf8(b.Html);
  EXPECT_FALSE(Has(b.Html, "Итог по ГСМ"_utf8));
  EXPECT_TRUE(Has(b.Html, "Ведомость"_utf8));

  // A failing report leaves its message in the section's place.
  {
    auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
    db->ExecuteImmediate("DROP TABLE BONUS");
    db->Close();
  }
  auto c = env_.Ask(45, {Variant(12), Variant(12), Sections({Section(16, "", "")})});
  ASSERT_TRUE(c.Made);
  EXPECT_TRUE(Has(c.Text, "Ошибка при формировании отчета по бонусам и скидкам: Отчет по бонусам и скидкам -> "_utf8))
      << Cp1251ToUtf8(c.Text);
  EXPECT_TRUE(Has(c.Html, "<br><br>Ошибка при формировании отчета по бонусам и скидкам: "_utf8));
}

namespace {

class BonusReportRun : public ::testing::Test {
 protected:
  void SetUp() override {
    reporttest::WaitPastShiftBoundaryMinute();
    for (const char* d : {"DB", "INI", "LogFiles"}) test::MakeDirs(root_ / d);
    std::filesystem::copy_file(ShiftDb(), root_ / "DB/VELKMOVRA.FDB");
    InsertLines(root_ / "DB/VELKMOVRA.FDB");
    std::string names, objects;
    for (const auto& [code, name] : PayTypes()) {
      names += std::string(names.empty() ? "" : "|") + "s:" + name;
      objects += std::string(objects.empty() ? "" : "|") + "[i:" + std::to_string(code) + "|i:0|b:1]";
    }
    test::WriteFile(root_ / "HostValues.set", "[Values]\r\n0=i:17\r\n5=s:C:\\KORU\\DB\\\r\n8=b:0\r\n23=a:" + names +
                                                  "\r\n46=i:1\r\n57=a:" + objects + "\r\n116=b:1\r\n");
  }
  int Run(const std::string& json) {
    last_ = RunSheetmill(root_.path(), "9", json);
    err_ = last_.Err;
    return last_.Status;
  }
  const std::string& Text() const { return last_.Text; }
  const std::string& Html() const { return last_.Html; }

  test::TempDir root_;
  test::ScopedBasekitSettings embedded_{0};
  std::string err_;
  TRunAnswer last_;
};

}  // namespace

TEST_F(BonusReportRun, Report9GivesTheKeptTextAndHtml) {
  const double before = Now();
  ASSERT_EQ(Run("[12, [1, 1, 0, 0], false, 12, true, true]"), 0) << err_ << Cp1251ToUtf8(Text());
  const double after = Now();
  ExpectKept("bonus_report.txt", Cp1251ToUtf8(MaskPrintTime(Text(), before, after)));
  ExpectKept("bonus_report.html", Cp1251ToUtf8(MaskPrintTime(Html(), before, after)));
  // Seven and eight parameters: every pay type, then the codes replacing the flags.
  ASSERT_EQ(Run("[12, [0, 0, 0, 0], false, 12, true, true, true]"), 0) << err_;
  EXPECT_TRUE(Has(Html(), "Неизвестный (105)"_utf8)) << Cp1251ToUtf8(Html());
  ASSERT_EQ(Run("[12, [1, 0, 0, 0], false, 12, true, true, false, [1]]"), 0) << err_;
  EXPECT_TRUE(Has(Html(), "Банковские карты"_utf8));
  EXPECT_FALSE(Has(Html(), "Наличные"_utf8));
  // Five parameters build nothing.
  ASSERT_EQ(Run("[12, [1, 1, 0, 0], false, 12, true]"), 0) << err_;
  EXPECT_EQ(Text(), "");
}
