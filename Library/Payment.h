// Payment tables of the JSON service: pay-kind names and groups, tax
// systems, user roles and the cash-register payment types.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace koru {

// One name per pay kind 0..13, and each kind's group.
const std::array<std::string, 14>& PayKindNames();
const std::array<std::uint8_t, 14>& PayKindGroups();
// "Не определена", "ОСН", ... "Патент" (0..6).
const std::array<std::string, 7>& TaxSystemNames();
// "Администратор", "Старший оператор", "Оператор", "Товаровед" (0..3).
const std::array<std::string, 4>& UserRoleNames();

struct TPaymentCheck {
  std::string Name;
  std::uint8_t Code = 0;
};
// The cash-register payment types, searched by code.
const std::array<TPaymentCheck, 8>& CashPaymentTypes();
// The name of a payment code; none when no record holds the code.
std::optional<std::string> CashPaymentTypeName(int code);

}  // namespace koru
