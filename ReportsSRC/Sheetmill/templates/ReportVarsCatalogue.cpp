// The GetReportVars answer over the generated catalogue text.
#include "ReportsSRC/Sheetmill/templates/ReportVarsCatalogue.h"

#include "platform/rtl/Cp1251.h"

namespace koru {

void GetReportVars(std::u16string& vars) {
  static const std::u16string text = Cp1251ToUtf16(ReportVarsCatalogueText());
  vars = text;
}

}  // namespace koru
