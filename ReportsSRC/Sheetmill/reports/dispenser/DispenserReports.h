// The dispenser family's builders (one file each) and what they share: the
// pay-type names of a code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/DateTime.h"

namespace koru {

class TReportCreator;
class TIBDatabase;

namespace dispenser {

// The pay-type table's name of a code, else "Вид оплаты: <code>".
std::string PayTypeTableName(std::int32_t code);
// The pay-type list's name of a code, else prefix + code.
std::string PayTypeListName(std::int32_t code, const std::string& prefix);

}  // namespace dispenser

}  // namespace koru
