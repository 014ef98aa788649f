// A record owning a builder that no file defines: the records' registration
// takes its address, and the link fails naming it.
#define KORU_SUB_REPORTS(R) \
  R(1, DscCard, Run(CreateDscCardReport, TextResult, I(1), T(2), T(3)), "one", NoTpl) \
  R(250, SampleUndefined, Run(CreateSampleUndefinedReport, HtmlOnly, I(1), I(2)), "two", NoTpl)
// No menu rows: the real ones ask records of the real table.
#define KORU_REPORT_MENU(M, S)
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.cpp"

int main() { koru::RegisterRecordBuilders(); }
