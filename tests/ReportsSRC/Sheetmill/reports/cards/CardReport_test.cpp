// The card report through the dispatcher (52) and as shift section 18 on
// known card sales: the kept text and HTML, discount runs and subtotals,
// shift captions, the trucker-card mode, discount-card sections, and the
// bad inputs (no pay type, no discount table, quotes in a mask, flags past
// the pay-type list).
#include <gtest/gtest.h>

#include "CardsTestEnv.h"

using namespace cardtest;

namespace {

class CardReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterReportFamilies();
  }
  // Report 52 over shift 12's period.
  TCardsEnv::TAnswer Card(Variant flags, const std::string& mask = "", bool discountCards = false,
                          int personKind = 0, const std::string& mode = "CardRep", int beg = 12, int end = 12) {
    return env_.Ask(52, {Variant(beg), Variant(end), Variant::Date(fixture::ShiftBegin(12)),
                         Variant::Date(fixture::ShiftBegin(13)), flags, Variant(mask), Variant(discountCards),
                         Variant(), Variant(personKind), Variant(mode)});
  }
  TCardsEnv env_;
};

const std::string kDir = "/tests/ReportsSRC/Sheetmill/reports/cards/fixtures/";

const std::string kCardFailed = "Ошибка при формировании отчета \"Отпуск по отливам\": Отчет по картам -> "_utf8;

// The kept output of a name; a missing file is written from the output for
// review and the check fails.
void ExpectCardKept(const std::string& name, const std::string& utf8) {
  const std::string file = test::SourceDir() + kDir + name;
  if (!std::filesystem::exists(file)) {
    test::WriteFile(file, utf8);
    ADD_FAILURE() << "no kept output " << name << ": written for review";
    return;
  }
  EXPECT_EQ(utf8, test::ReadFile(file)) << name;
}

}  // namespace

TEST_F(CardReport, BankCardsGiveTheKeptTextAndHtml) {
  const double before = Now();
  auto a = Card(Flags({0, 1, 0, 0}));
  const double after = Now();
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  ExpectCardKept("card_report.txt", Cp1251ToUtf8(MaskPrintTime(a.Text, before, after)));
  ExpectCardKept("card_report.html", Cp1251ToUtf8(MaskPrintTime(a.Html, before, after)));
}

TEST_F(CardReport, DiscountRunsAndFuelSubtotals) {
  auto a = Card(Flags({0, 1, 0, 0}));
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  // 4.96 % and 5.04 % make one run with one subtotal; the run without
  // discount has its own 0.0 subtotal; the negative discount none.
  EXPECT_EQ(Count(a.Html, "5,0%<"), 3) << Cp1251ToUtf8(a.Html);
  // Two runs of АИ-92, the zero base price of ДТ, the pay type's total.
  EXPECT_EQ(Count(a.Html, ">Итого:<"_utf8), 4);
  EXPECT_EQ(Count(a.Html, "Итого по ГСМ:"_utf8), 2);
  EXPECT_TRUE(Has(a.Html, "0,0%<"));
  EXPECT_FALSE(Has(a.Html, "-9,1%"));
  EXPECT_FALSE(Has(a.Html, "4276000011110000"));  // the counterparty-side row
  // Both pay-type totals: 10*47.52 + 20*47.48 + 5*50 + 12.5*55 + 8*60.
  EXPECT_TRUE(Has(a.Text, "842,30")) << Cp1251ToUtf8(a.Text);
}

TEST_F(CardReport, ShiftCaptions) {
  struct TCase {
    int Beg, End;
    std::string Caption;
  };
  for (const TCase& c : {TCase{12, 12, "Смена: 12"_utf8}, TCase{12, 14, "Смена: 12 - 14"_utf8}, TCase{0, 0, "Смена: 17"_utf8}}) {
    // Shifts 0 and 0 are the open shift 17, from its begin until now.
    auto a = Card(Flags({0, 1, 1, 0}), "", false, 0, "CardRep", c.Beg, c.End);
    ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
    EXPECT_TRUE(Has(a.Html, std::string("<B>") + c.Caption + "</B>")) << c.Caption;
    EXPECT_TRUE(Has(a.Text, c.Caption)) << c.Caption;
  }
}

TEST_F(CardReport, TruckerModeShowsBuyersOfThePersonKind) {
  struct TCase {
    const char* Mode;
    int PersonKind;
    std::vector<std::string> Shown, Hidden;
  };
  const std::vector<TCase> cases = {
      {"TruckerRep", 0, {"Физическое лицо"_utf8, "Юридическое лицо"_utf8, "770100000001", "Дальнобойщик"_utf8}, {"7000333", "Итого по видам оплаты"_utf8}},
      {"TruckerRep", 2, {"Юридическое лицо"_utf8, "7000222"}, {"7000111", "7000333"}},
      // Another letter case is the normal mode: every fuel-card sale, no buyer columns.
      {"truckerrep", 0, {"7000333", "Итого по видам оплаты"_utf8}, {"Физическое лицо"_utf8, "Дальнобойщик"_utf8}},
  };
  for (const TCase& c : cases) {
    auto a = Card(Flags({0, 0, 1, 0}), "", true, c.PersonKind, c.Mode);
    ASSERT_TRUE(a.Made) << c.Mode << Cp1251ToUtf8(a.Text);
    for (const std::string& s : c.Shown) EXPECT_TRUE(Has(a.Html, s)) << c.Mode << " " << c.PersonKind << " " << s;
    for (const std::string& s : c.Hidden) EXPECT_FALSE(Has(a.Html, s)) << c.Mode << " " << c.PersonKind << " " << s;
  }
}

TEST_F(CardReport, DiscountCardSalesGetSectionsOfTheirPayType) {
  // No pay type flagged: the discount-card sale of cash makes its own section.
  auto a = Card(Flags({0, 0, 0, 0}), "", true);
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  EXPECT_TRUE(Has(a.Html, "Вид оплаты: 0:Наличные"_utf8)) << Cp1251ToUtf8(a.Html);
  EXPECT_TRUE(Has(a.Html, "СК:7770001:3.0%"_utf8));
  EXPECT_FALSE(Has(a.Html, "4276"));
  // With bank cards flagged the section of cash follows theirs; a mask
  // selects on the discount card number in that branch.
  auto b = Card(Flags({0, 1, 0, 0}), "777%", true);
  ASSERT_TRUE(b.Made) << Cp1251ToUtf8(b.Text);
  EXPECT_TRUE(Has(b.Html, "СК:7770001"_utf8));
  EXPECT_FALSE(Has(b.Html, "4276"));
}

TEST_F(CardReport, BadInputsGiveClearErrors) {
  // A failed report answers with the dispatcher's error text.
  struct TCase {
    Variant Flags;
    std::string Mask;
    bool DiscountCards;
    bool Made;
    std::string Part;
  };
  const std::vector<TCase> cases = {
      {Flags({0, 0, 0, 0}), "", false, false,
       "Отчет по картам -> Не выбран ни один вид оплаты для формирования отчета. Выберите виды оплаты в свойствах "_utf8
       "отчёта \"Отчет по отливам\" <# EReportFrameError #>"_utf8},
      {Variant(), "", false, false, "Не выбран ни один вид оплаты"_utf8},
      // Flags past the end of the list are never read.
      {Flags({0, 1, 0, 0, 1, 1, 1}), "", false, true, "4276000011112222"},
      // A quote in a mask is a plain character of the pattern.
      {Flags({0, 1, 0, 0}), "4276'%", false, true, "Отчет по отливам"_utf8},
  };
  for (const TCase& c : cases) {
    auto a = Card(c.Flags, c.Mask, c.DiscountCards);
    EXPECT_EQ(!Has(a.Text, kCardFailed), c.Made) << c.Part << Cp1251ToUtf8(a.Text);
    EXPECT_TRUE(Has(c.Made ? a.Html : a.Text, c.Part)) << c.Part << "\n" << Cp1251ToUtf8(a.Text);
  }
  auto quoted = Card(Flags({0, 1, 0, 0}), "4276'%");
  EXPECT_FALSE(Has(quoted.Html, "4276000011112222"));
}

TEST_F(CardReport, MissingDiscountTableIsNamed) {
  {
    auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
    db->ExecuteImmediate("DROP TABLE LOGTRANDSC");
    db->Close();
  }
  auto a = Card(Flags({0, 1, 0, 0}), "", true);
  EXPECT_TRUE(Has(a.Text, kCardFailed));
  EXPECT_TRUE(Has(a.Text, "Отчет по картам -> В базе данных нет таблицы скидок LOGTRANDSC"_utf8)) << Cp1251ToUtf8(a.Text);
  // Without discount cards the report does not need it.
  EXPECT_FALSE(Has(Card(Flags({0, 1, 0, 0})).Text, kCardFailed));
}

TEST_F(CardReport, ShiftSection18AppendsTheCardReport) {
  test::WriteFile(env_ / "INI/Reports.set", "[CardRep]\r\nPayType0=0\r\nPayType1=1\r\nPayType7=0\r\nPayType104=0\r\n");
  auto a = env_.Ask(45, {Variant(12), Variant(12), Sections({Section(18, "", "")})});
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  const std::string& text = a.Text;
  EXPECT_TRUE(Has(text, "Отчет по отливам по пластиковым картам"_utf8)) << Cp1251ToUtf8(text);
  EXPECT_TRUE(Has(a.Html, "4276000011112222")) << Cp1251ToUtf8(a.Html);
  EXPECT_FALSE(Has(a.Html, "7000111"));
}

TEST_F(CardReport, AskedThroughSheetmillRun) {
  const std::string period = DotNumber(fixture::ShiftBegin(12)) + ", " + DotNumber(fixture::ShiftBegin(13));
  ExpectRunCases(env_ / "", {
      {"52", "[12, 12, " + period + ", [0, 1, 0, 0], \"\", false]", "Отчет по отливам по пластиковым картам"_utf8,
       "4276000011112222"},
      // The pay types by their codes: the fuel cards only.
      {"52", "[12, 12, " + period + ", [0, 0, 0, 0], \"\", false, [7]]", "7000111", "Вид оплаты: Топливные карты"_utf8},
  });
}
