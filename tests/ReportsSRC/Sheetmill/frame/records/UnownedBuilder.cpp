// A record naming with Also a builder that no record and no list owns.
#define KORU_SUB_REPORTS(R) \
  R(1, DscCard, Run(CreateDscCardReport, TextResult, I(1), T(2), T(3)), "one") \
  R(9001, SampleAlso, Also(CreateNobodysSampleReport, HtmlOnly, I(1), I(2)), "two")
// No menu rows: the real ones ask records of the real table.
#define KORU_REPORT_MENU(M, S)
#include "ReportsSRC/Sheetmill/frame/Dispatcher.cpp"
