// A record naming a template that is not in the template folders.
#define KORU_SUB_REPORTS(R) \
  R(1, DscCard, Run(CreateDscCardReport, TextResult, I(1), T(2), T(3)), "one", NoTpl) \
  R(9001, SampleHtml, Run(CreateSampleHtmlReport, HtmlOnly, I(1), I(2)), "two", Tpl(W("Образец без шаблона 9001"_utf8, Outer))) \
  R(9002, SampleForm, Run(CreateSampleFormReport, TextResult, I(1)), "three", Tpl(F("SampleWithoutForm9002"_utf8)))
// No menu rows: the real ones ask records of the real table.
#define KORU_REPORT_MENU(M, S)
#include "ReportsSRC/Sheetmill/templates/RecordTemplates.cpp"
