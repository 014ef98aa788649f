// The template variable catalogue: which variables each HTML report template
// may use, what they mean and in which part of the template they stand. The
// text is generated at build time from variables.tsv (PatternGen), which
// also checks the built-in templates against it.
#pragma once

#include <string>

namespace koru {

// The catalogue as an ini text (Windows-1251, CR LF).
const std::string& ReportVarsCatalogueText();
// The GetReportVars answer: the same text in UTF-16.
void GetReportVars(std::u16string& vars);

}  // namespace koru
