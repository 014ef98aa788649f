// Sections 14, 15 and 20 of the shift report: the outstanding terminal
// refunds, the statements (or the waybill statement when the section's
// template is a waybill one) and the waybill statement of the range (when
// that section names a template or form of its own), asked through the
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
                    const std::string& htmlTemplate, std::string& sectionText, bool withHtml = true) {
  sectionText = CallReportBuilder(
      builder, rep.Creator(),
      {Variant(std::to_string(rep.BegSmena())), Variant(RangeOperator(rep)), Variant::Date(rep.BegTime()),
       Variant::Date(rep.EndTime()), Variant(-1), Variant(std::to_string(rep.EndSmena())), rep.VidOplFlags(),
       Variant(FormOf(rep, textForm)), Variant(TemplateOf(rep, htmlTemplate)), Variant(std::string()),
       rep.VidOplList()});
  if (withHtml) rep.AppendHtml(rep.Creator().Html());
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
  // Without a template of its own the waybill statement would fill the period
  // statement's, which has none of its fields: a head, one blank row a sale,
  // a stray fuel name and a blank total, under the same caption as the
  // statements section. The section then adds no HTML, and no text either
  // unless it names a text form.
  if (htmlTemplate.empty() && textForm.empty()) return;
  try {
    BuildStatement(rep, bn::CreateVedTTNReport, textForm, htmlTemplate, sectionText, !htmlTemplate.empty());
  } catch (const std::exception& e) {
    ReportSectionFailure(rep, "Ошибка при формировании сменного отчета по ТТН: "_cp, e, sectionText);
  }
}

}  // namespace koru
