// What the dispenser reports share: the pay-type names of a code.
#include "Library/AbstractPayment.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/dispenser/DispenserReports.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"

namespace koru::dispenser {

// Gives a printable name for a pay-type code: the name PayTypeNameOfCode finds, or else a fixed
// caption or the caller's prefix, followed by the number.
std::string PayTypeTableName(std::int32_t code) {
  std::string name;
  return PayTypeNameOfCode(code, name) ? name : "Вид оплаты: "_cp + std::to_string(code);
}

// No separator is added: prefix "X" and an unknown code 12 give "X12".
std::string PayTypeListName(std::int32_t code, const std::string& prefix) {
  std::string name;
  return PayTypeNameOfCode(code, name) ? name : prefix + std::to_string(code);
}

}  // namespace koru::dispenser
