// The period family's builders, one file each: fuel price change history
// (35/18), cash flow (35/20), scanned documents (35/23), card fuellings over
// a period (35/24), production documents (35/28, 35/29) and banknote
// operations (35/32). Each returns the HTML form.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/DateTime.h"

namespace koru {

class TReportCreator;

namespace period {

// A sum in ten-thousandths of the money unit, exact over many rows.
struct TUnits {
  std::int64_t Units = 0;
  double Value() const { return static_cast<double>(Units) / 10000.0; }
};

// A database text put into HTML: escaped, its line breaks as "<br>".
std::string HtmlLines(const std::string& text);

// The statement of a production document's lines (35/28 and 35/29): the
// journal rows of the run's operations of its stage (the requirement note:
// every stage but 2), each with its tank's shift row.
std::string ProductionLinesSql(std::int32_t docNo, bool requirement);

}  // namespace period

}  // namespace koru
