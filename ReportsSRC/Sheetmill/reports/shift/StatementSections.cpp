// Sections 14, 15 and 20 of the shift report: the outstanding terminal
// refunds, the statements (or the waybill statement when the section's
// template is a waybill one) and the waybill statement of the range (from
// its own template unless the section names another), asked through the
// dispatcher's registry by name, their HTML appended.
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportBinding.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/shift/CloseSmenaRep.h"
#include "ReportsSRC/Sheetmill/reports/shift/ShiftSections.h"
#include "platform/db/ClientDataSet.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

namespace {

// The operator of a range of one shift, as the shift log names it.
std::string RangeOperator(TCloseSmenaRep& rep) {
  if (rep.BegSmena() != rep.EndSmena() || !rep.LocateShift(rep.BegSmena())) return std::string();
  return rep.SmLogData()->FieldByName("OPERATOR").AsString();
}

// The section's own form and template (confined to the template folders),
// or empty for the report's defaults.
std::string FormOf(TCloseSmenaRep& rep, const std::string& name) {
  return name.empty() ? std::string() : rep.FormFileName(name, name);
}
std::string TemplateOf(TCloseSmenaRep& rep, const std::string& name) {
  return name.empty() ? std::string() : rep.HtmlFileName(name);
}

void BuildStatement(TCloseSmenaRep& rep, std::string_view builder, const std::string& textForm,
                    const std::string& htmlTemplate, std::string& sectionText) {
  sectionText = CallReportBuilder(
      builder, rep.Creator(),
      {Variant(std::to_string(rep.BegSmena())), Variant(RangeOperator(rep)), Variant::Date(rep.BegTime()),
       Variant::Date(rep.EndTime()), Variant(-1), Variant(std::to_string(rep.EndSmena())), rep.VidOplFlags(),
       Variant(FormOf(rep, textForm)), Variant(TemplateOf(rep, htmlTemplate)), Variant(std::string()),
       rep.VidOplList()});
  rep.AppendHtml(rep.Creator().Html());
}

}  // namespace

void BuildBackCardSection(TCloseSmenaRep& rep, const std::string& textForm, const std::string& htmlTemplate,
                          std::string& sectionText) {
  try {
    sectionText = CallReportBuilder(bn::CreateBackCardReport, rep.Creator(),
                                    {Variant(rep.BegSmena()), Variant(1), Variant::Date(rep.BegTime()),
                                     Variant::Date(rep.EndTime()), Variant(RangeOperator(rep)), Variant(rep.EndSmena()),
                                     Variant(FormOf(rep, textForm)), Variant(TemplateOf(rep, htmlTemplate))});
    rep.AppendHtml(rep.Creator().Html());
  } catch (const std::exception& e) {
    ReportSectionFailure(rep, "Ошибка при формировании сменного отчета по непроизведенным возвратам на терминал: "_cp,
                         e, sectionText);
  }
}

void BuildStatementSection(TCloseSmenaRep& rep, const std::string& textForm, const std::string& htmlTemplate,
                           std::string& sectionText) {
  try {
    const bool waybills = htmlTemplate.find("Отчет по ТТН"_cp) != std::string::npos;
    BuildStatement(rep, waybills ? bn::CreateVedTTNReport : bn::CreateVedPeriodReport, textForm, htmlTemplate,
                   sectionText);
  } catch (const std::exception& e) {
    ReportSectionFailure(rep, "Ошибка при формировании сменного отчета по ведомостям: "_cp, e, sectionText);
  }
}

void BuildWaybillSection(TCloseSmenaRep& rep, const std::string& textForm, const std::string& htmlTemplate,
                         std::string& sectionText) {
  // The workplace seeds this section with no template and no form. Its rows
  // are the waybill statement's own template's, so a section that names no
  // template is filled from that one (the period statement's, the builder's
  // fallback, has none of the waybill fields). As seeded, naming neither, it
  // adds no text: the default text form would show the statement's head alone.
  const std::string html = htmlTemplate.empty() ? "Отчет по ТТН.html"_cp : htmlTemplate;
  try {
    std::string text;
    BuildStatement(rep, bn::CreateVedTTNReport, textForm, html, text);
    if (!(htmlTemplate.empty() && textForm.empty())) sectionText = text;
  } catch (const std::exception& e) {
    ReportSectionFailure(rep, "Ошибка при формировании сменного отчета по ТТН: "_cp, e, sectionText);
  }
}

}  // namespace koru
