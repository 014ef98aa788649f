// The dispenser sales journal: its statement, display texts and captions.
#include "ReportsSRC/Reports/forms/TrkHistory.h"

#include <gtest/gtest.h>

#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

// The name goes into the statement as a quoted SQL literal. The flag picks the sort: true orders
// by time alone, false by INDEXSALE first and by time within it.
TEST(TrkHistoryStatement, NameQuotedAndOrderChosen) {
  EXPECT_EQ(TrkHistoryStatement("TRK 1", true),
            "SELECT \"TIME\", Client, Gsm, Operation, Op1, Op2, Liters, Summa, AutoMobil FROM Trk WHERE (Trk = "
            "'TRK 1') ORDER BY \"TIME\" DESC");
  // Both apostrophes of the name come back doubled, so the bracket, the semicolons and the dashes
  // stay inside the literal and the ORDER BY still follows it.
  const std::string bySale = TrkHistoryStatement("O'Brien'); DELETE FROM Trk; --", false);
  EXPECT_NE(bySale.find("(Trk = 'O''Brien''); DELETE FROM Trk; --') ORDER BY INDEXSALE DESC, \"TIME\" DESC"),
            std::string::npos)
      << bySale;
}

TEST(TrkHistoryTexts, OperationsByTheLowSevenBits) {
  // 131 is 128 + 3, so masking to seven bits gives 3 and the same text as 3. 999 would mask to
  // 103, an unknown code, yet gives an empty text, so it has to be recognised before the mask. -1
  // masks to 127 and is unknown.
  struct Case {
    std::int64_t value;
    std::string text;
  } cases[] = {{0, "Заказано"_cp}, {3, "Отлито"_cp}, {131, "Отлито"_cp}, {8, "Остановлена"_cp},
               {999, ""},          {12, "?????"},    {128 + 9, "?????"}, {-1, "?????"}};
  for (const auto& c : cases) EXPECT_EQ(TrkOperationText(c.value), c.text) << c.value;
}

TEST(TrkHistoryTexts, KindsOfFuellingWithTheUnitWord) {
  const std::string kg = "кг"_cp;
  // Kind 0 shows the unit word alone and kind 8 appends it to its text. 3 is unknown, not a
  // combination of 1 and 2.
  struct Case {
    std::int64_t value;
    std::string text;
  } cases[] = {{0, kg},      {128, kg}, {1, "сумма"_cp}, {2, "до заполнения"_cp}, {4, "---  "},
               {8, "до заполнения: кг"_cp}, {3, "?????"}, {999, ""}};
  for (const auto& c : cases) EXPECT_EQ(TrkFuellingKindText(c.value, kg), c.text) << c.value;
}

TEST(TrkHistoryTexts, PayTypeNamesFromTheList) {
  TPayTypes list;
  list.Count = 2;
  list.Table = VarArrayCreate({0, 1, 0, 4}, varVariant);
  list.Table.Put({0, kPayTypeName}, Variant("Наличные"_cp));
  list.Table.Put({0, kPayTypeCode}, Variant("0"));
  list.Table.Put({1, kPayTypeName}, Variant("Ведомость очень длинного названия"_cp));
  // Codes are held as strings in the table but looked up by number.
  list.Table.Put({1, kPayTypeCode}, Variant("104"));
  EXPECT_EQ(TrkPayTypeText(0, list), "Наличные"_cp);
  // Texts are cut to 17 characters, one byte each in this code page.
  EXPECT_EQ(TrkPayTypeText(104, list), "Ведомость очень д"_cp);
  EXPECT_EQ(TrkPayTypeText(37, list), "Оплата: 37"_cp);
  EXPECT_EQ(TrkPayTypeText(999, list), "");
  // The cut applies to the finished fallback text: the prefix takes 8 characters, which leaves
  // room for nine of the ten digits.
  EXPECT_EQ(TrkPayTypeText(1234567890, TPayTypes()), "Оплата: 123456789"_cp);
}

TEST(TrkHistoryTexts, UnitWordFromTheFuelList) {
  auto row = [](const char* name, int size, Variant unit) {
    std::vector<Variant> items(size);
    items[0] = Variant(name);
    if (size > 5) items[5] = unit;
    return VarArrayOf(items);
  };
  // DT and M3 both carry unit 1, but DT's row has only six elements, so its unit is ignored and
  // the word falls back to litres. GAS gets the same word for the unlisted unit 9. The bare 5 is
  // no row and must be skipped without ending the search, since M3 stands after it.
  const Variant fuels = VarArrayOf({row("AI92", 7, Variant(2)), row("DT", 6, Variant(1)), row("GAS", 7, Variant(9)),
                                    Variant(5), row("M3", 7, Variant(1)), row("BAD", 7, Variant("x"))});
  struct Case {
    const char* gsm;
    std::string word;
  } cases[] = {{"AI92", "кг"_cp}, {"DT", "литры"_cp}, {"GAS", "литры"_cp}, {"M3", "м3"_cp},
               {"BAD", ""},        {"NONE", ""}};
  for (const auto& c : cases) EXPECT_EQ(TrkUnitWord(fuels, c.gsm), c.word) << c.gsm;
  // A fuel list that is not an array gives an empty word instead of an exception.
  EXPECT_EQ(TrkUnitWord(Variant(77), "AI92"), "");
  EXPECT_EQ(TrkUnitWord(Variant(), "AI92"), "");
}

TEST(TrkHistoryTexts, CaptionsOfStationAndOilDepot) {
  EXPECT_EQ(TrkHistoryCaption("2", false), "Журнал по ТРК '2'"_cp);
  EXPECT_EQ(TrkHistoryCaption("2", true), "Журнал по АСН '2'"_cp);
  EXPECT_EQ(TrkHistoryReportCaption(true), "История продаж по АСН"_cp);
  // The parameters keep this order: the dispenser name, then the number.
  EXPECT_EQ(TrkHistoryReportParams("2", 7), VarArrayOf({Variant("2"), Variant(7)}));
}

}  // namespace
}  // namespace koru
