// The request of the report handler that needs no dialog: the limit
// balances report (35/12) and its viewer caption, the report's own title
// rather than the menu's text.
#pragma once

#include <string>

#include "ReportsSRC/Common/ReportRequests.h"
#include "platform/com/Variant.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

inline Variant LimitBalancesParams() { return VarArrayOf({rq::Byte(rq::kSubLimitBalance)}); }
inline std::string LimitBalancesCaption() { return "ТЕКУЩИЕ ОСТАТКИ ПО УБЫВАЮЩИМ ЛИМИТАМ"_cp; }

}  // namespace koru
