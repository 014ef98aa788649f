// A record whose arguments do not parse: an element reader that does
// not exist and an answer form that does not either.
#define KORU_SUB_REPORTS(R) \
  R(1, DscCard, Run(CreateDscCardReport, TextResult, I(1), T(2), T(3)), "one") \
  R(9001, SampleReaders, Run(CreateSampleReadersReport, HtmlOnly, I(1), Q(2)), "two") \
  R(9002, SampleForm, Run(CreateSampleFormReport, HtmlSometimes, I(1)), "three")
// No menu rows: the real ones ask records of the real table.
#define KORU_REPORT_MENU(M, S)
#include "ReportsSRC/Sheetmill/frame/Dispatcher.cpp"
