// Payment tables.
#include "Library/Payment.h"

#include "platform/rtl/Cp1251.h"

namespace koru {

// Serves fixed lookup tables, each built on the first call and returned by reference, so it is
// ready even during another unit's static initialisation and the reference stays valid while the
// program runs. In the name and group tables the position is the number itself, so entries must
// not be reordered. The cash-register types carry their own code instead and are searched by it.
const std::array<std::string, 14>& PayKindNames() {
  static const std::array<std::string, 14> names = {
      "Наличные"_cp,        "Платеж. терминал"_cp, "Товарные карты"_cp,   "Безналичные"_cp,
      "Ведомость +"_cp,     "Мерник"_cp,           "ЛНР"_cp,              "Самообслуживание"_cp,
      "Договорной"_cp,      "Талоны"_cp,           "Дисконтные карты"_cp, "Переливы"_cp,
      "ЛБР"_cp,             "Не исполз."_cp,
  };
  return names;
}

const std::array<std::uint8_t, 14>& PayKindGroups() {
  // Parallel to PayKindNames: kind 4, "Ведомость +", is in group 3.
  static const std::array<std::uint8_t, 14> groups = {0, 1, 0, 0, 3, 2, 1, 1, 3, 0, 0, 2, 1, 2};
  return groups;
}

const std::array<std::string, 7>& TaxSystemNames() {
  static const std::array<std::string, 7> names = {
      "Не определена"_cp, "ОСН"_cp, "УСН доход"_cp, "УСН доход-расход"_cp, "ЕНВД"_cp, "ЕСН"_cp, "Патент"_cp,
  };
  return names;
}

const std::array<std::string, 4>& UserRoleNames() {
  static const std::array<std::string, 4> names = {
      "Администратор"_cp, "Старший оператор"_cp, "Оператор"_cp, "Товаровед"_cp,
  };
  return names;
}

const std::array<TPaymentCheck, 8>& CashPaymentTypes() {
  // Position and code part at the sixth entry, which has code 7.
  static const std::array<TPaymentCheck, 8> types = {{
      {"Наличный"_cp, 0},
      {"Безналичный 1"_cp, 1},
      {"Безналичный 2"_cp, 2},
      {"Безналичный 3"_cp, 3},
      {"Безналичный 4"_cp, 4},
      {"Безналичный 5"_cp, 7},
      {"Безналичный 6"_cp, 8},
      {"Нет"_cp, 5},
  }};
  return types;
}

std::optional<std::string> CashPaymentTypeName(int code) {
  // Code 5 gives "Нет" from the last entry, and code 6 gives nullopt.
  for (const auto& t : CashPaymentTypes())
    if (t.Code == code) return t.Name;
  return std::nullopt;
}

}  // namespace koru
