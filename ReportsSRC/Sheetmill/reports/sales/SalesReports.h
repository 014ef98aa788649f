// The sales family's builders, one file each.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/Variant.h"
#include "platform/rtl/DateTime.h"

namespace koru {

class TReportCreator;

}  // namespace koru
