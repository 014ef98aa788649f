// The shared constants and payment tables, value by value.
#include "Library/QWConsts.h"

#include <gtest/gtest.h>

#include "Library/Payment.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;

TEST(QWConsts, PathsAndNames) {
  EXPECT_EQ(StationDBFolder(), "C:\\KORU\\DB\\");
  // The file name repeats the folder in full, so a change of the folder has to show in both
  // values.
  EXPECT_EQ(StationDBFile(), "C:\\KORU\\DB\\velkmovra.fdb");
  EXPECT_EQ(ProductShortName(), "МОВРА"_cp);
  EXPECT_TRUE(ReportOSPOption);
  EXPECT_FALSE(HostValue116Flag);
  EXPECT_TRUE(ReportMenuData.IsEmpty());
}

TEST(QWConsts, QuantityUnitNames) {
  // Rows are the unit codes 0 to 3 and columns the six forms of the name. The expected texts are
  // UTF-8 and the tables are in code page 1251, so each entry is converted before comparing, which
  // also keeps failures readable.
  const std::string want[4][6] = {
      {"л."_utf8, "л"_utf8, "литры"_utf8, "литра"_utf8, "литрам"_utf8, "Литров"_utf8},
      {"м3"_utf8, "м3"_utf8, "м3"_utf8, "м3"_utf8, "м3"_utf8, "м3"_utf8},
      {"кг."_utf8, "кг"_utf8, "кг"_utf8, "килограмма"_utf8, "килограммам"_utf8, "Килограммов"_utf8},
      {"кВт ч"_utf8, "кВт ч"_utf8, "кВт ч"_utf8, "Киловатт часа"_utf8, "Киловатт часам"_utf8, "Киловатт часов"_utf8},
  };
  for (int u = 0; u < 4; ++u)
    for (int f = 0; f < 6; ++f) EXPECT_EQ(Cp1251ToUtf8(QuantityUnitNames()[u][f]), want[u][f]) << u << "," << f;
  // The single name is the form in column 2. Codes outside 0 to 3 fall back to unit 0, so 7, 4 and
  // -1 all give the litres; 4 is the first code past the end.
  struct Case { int unit; std::string want; } cases[] = {
      {0, "литры"_cp}, {1, "м3"_cp}, {2, "кг"_cp}, {3, "кВт ч"_cp}, {7, "литры"_cp}, {-1, "литры"_cp}, {4, "литры"_cp},
  };
  for (const auto& c : cases) EXPECT_EQ(QuantityUnitName(c.unit), c.want) << c.unit;
}

TEST(QWConsts, ProgramKindNames) {
  const std::string want[] = {"МОВРА-Сервер"_utf8, "МОВРА-Клиент"_utf8, "Менеджер"_utf8, "МОВРА-Офис"_utf8, "Программа конфигурации"_utf8,
                        "Коммерческий отдел"_utf8, "Магазин"_utf8, "Тамриса МОВРА"_utf8, "Служба Терминал Тамриса"_utf8,
                        "Дополнительный Офис"_utf8};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(Cp1251ToUtf8(ProgramKindName(k)), want[k]) << k;
  // Unlike the units, a kind outside 0 to 9 has no fallback and gives an empty text.
  EXPECT_EQ(ProgramKindName(10), "");
  EXPECT_EQ(ProgramKindName(-1), "");
}

TEST(Payment, Tables) {
  const std::string kinds[] = {"Наличные"_utf8, "Платеж. терминал"_utf8, "Товарные карты"_utf8, "Безналичные"_utf8, "Ведомость +"_utf8,
                         "Мерник"_utf8, "ЛНР"_utf8, "Самообслуживание"_utf8, "Договорной"_utf8, "Талоны"_utf8, "Дисконтные карты"_utf8,
                         "Переливы"_utf8, "ЛБР"_utf8, "Не исполз."_utf8};
  // Runs parallel to kinds by index: kind 4, "Ведомость +", is in group 3. A kind put in the
  // middle shifts both lists and the codes after it, so they must be changed together.
  const int groups[] = {0, 1, 0, 0, 3, 2, 1, 1, 3, 0, 0, 2, 1, 2};
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(Cp1251ToUtf8(PayKindNames()[i]), kinds[i]) << i;
    EXPECT_EQ(PayKindGroups()[i], groups[i]) << i;
  }
  const std::string taxes[] = {"Не определена"_utf8, "ОСН"_utf8, "УСН доход"_utf8, "УСН доход-расход"_utf8, "ЕНВД"_utf8, "ЕСН"_utf8, "Патент"_utf8};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Cp1251ToUtf8(TaxSystemNames()[i]), taxes[i]) << i;
  const std::string roles[] = {"Администратор"_utf8, "Старший оператор"_utf8, "Оператор"_utf8, "Товаровед"_utf8};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Cp1251ToUtf8(UserRoleNames()[i]), roles[i]) << i;
}

TEST(Payment, CashPaymentTypesByCode) {
  // The codes do not run with the numbers in the names: 4 is "Безналичный 4", but 5 is "Нет", 6
  // has no name, and 7 and 8 carry on with "Безналичный 5" and "Безналичный 6".
  struct Case { int code; std::string name; } cases[] = {  // "" : no name
      {0, "Наличный"_utf8},      {1, "Безналичный 1"_utf8}, {2, "Безналичный 2"_utf8}, {3, "Безналичный 3"_utf8},
      {4, "Безналичный 4"_utf8}, {7, "Безналичный 5"_utf8}, {8, "Безналичный 6"_utf8}, {5, "Нет"_utf8},
      {6, ""},               {9, ""},              {-1, ""},
  };
  for (const auto& c : cases) {
    auto name = CashPaymentTypeName(c.code);
    if (!c.name.empty()) {
      // ASSERT stops the test here because the next line reads the value, which must not be done
      // on an empty optional.
      ASSERT_TRUE(name.has_value()) << c.code;
      EXPECT_EQ(Cp1251ToUtf8(*name), c.name) << c.code;
    } else {
      // An unknown code gives no value at all rather than an empty text, so callers can tell it
      // from a name.
      EXPECT_FALSE(name.has_value()) << c.code;
    }
  }
}
