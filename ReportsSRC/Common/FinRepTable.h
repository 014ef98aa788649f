// The table of the financial report template, rebuilt from its description:
// one column group per enabled pay type with its shown measures, and the
// totals columns for cash, non-cash and all pay types. The table is written
// in the report engine's template language with its directives and variables
// as visible text ("&lt;#Repeat&gt;"), which the shift report's financial
// section fills later.
#pragma once

#include <string>

#include "ReportsSRC/Common/FinTableDesc.h"

namespace koru {

// The table, its lines joined by CR LF with a final CR LF. Groups are taken
// in the description's order; disabled ones are left out; captions are
// HTML-escaped.
std::string BuildFinRepTable(const TFinTableDesc& Desc);

// Replaces the first table after the template's group directive
// ("&lt;#Group&gt;", any letter case) by BuildFinRepTable; a text without
// the directive or a whole table after it stays unchanged. True when replaced.
bool ReplaceFinRepTable(std::string& Html, const TFinTableDesc& Desc);

}  // namespace koru
