// A builder defined with parameters other than its record's readers give:
// the record reads two integers, the definition takes an integer and a text.
#define KORU_SUB_REPORTS(R) \
  R(250, SampleParameters, Run(CreateSampleParametersReport, HtmlOnly, I(1), I(2)), "two", NoTpl)
// No menu rows: the real ones ask records of the real table.
#define KORU_REPORT_MENU(M, S)
#include "ReportsSRC/Sheetmill/frame/RecordBuilders.h"

namespace koru {

std::string CreateSampleParametersReport(TReportCreator&, std::int32_t, std::string) { return {}; }

}  // namespace koru
