// The sections of the shift report: each fills its text form and its HTML
// template for the report's range, appends its HTML to the report and gives
// its text back. The assembly (ShiftReport.cpp) calls them by section number.
#pragma once

#include <exception>
#include <string>

namespace koru {

class TCloseSmenaRep;

using TShiftSectionFn = void (*)(TCloseSmenaRep& Rep, const std::string& TextForm, const std::string& HtmlTemplate,
                                 std::string& SectionText);

// Section 0, the title part ("SmenaBeg" and "Шапка сменного отчета").
void BuildHeaderSection(TCloseSmenaRep& Rep, const std::string& TextForm, const std::string& HtmlTemplate,
                        std::string& SectionText);
// Section 1, the closing part ("SmenaEnd" and "Подвал сменного отчета").
void BuildFooterSection(TCloseSmenaRep& Rep, const std::string& TextForm, const std::string& HtmlTemplate,
                        std::string& SectionText);

// Section 2, the dispensers ("Smena1.FRM" and "Информация о ТРК").
void BuildTrkSection(TCloseSmenaRep& Rep, const std::string& TextForm, const std::string& HtmlTemplate,
                     std::string& SectionText);
// Section 3, the tanks ("Smena2.FRM" and "Информация о резервуарах").
void BuildSiloSection(TCloseSmenaRep& Rep, const std::string& TextForm, const std::string& HtmlTemplate,
                      std::string& SectionText);
// Sections 5 and 12, the fuel receipts and pump-outs of the range.
void BuildReceiptSection(TCloseSmenaRep& Rep, const std::string& TextForm, const std::string& HtmlTemplate,
                         std::string& SectionText);
void BuildPumpOutSection(TCloseSmenaRep& Rep, const std::string& TextForm, const std::string& HtmlTemplate,
                         std::string& SectionText);
// Sections 6 and 7, the retired fuel movement and non-cash sales forms: text
// only, the HTML gets a notice.
void BuildTankMovementSection(TCloseSmenaRep& Rep, const std::string& TextForm, const std::string& HtmlTemplate,
                              std::string& SectionText);
void BuildNonCashSalesSection(TCloseSmenaRep& Rep, const std::string& TextForm, const std::string& HtmlTemplate,
                              std::string& SectionText);
// Section 10, the non-standard financial report ("Smena2_1.FRM").
void BuildNonStdFinSection(TCloseSmenaRep& Rep, const std::string& TextForm, const std::string& HtmlTemplate,
                           std::string& SectionText);
// Section 4, the money section ("Smena3" and "Финансовый отчет").
void BuildMoneySection(TCloseSmenaRep& Rep, const std::string& TextForm, const std::string& HtmlTemplate,
                       std::string& SectionText);
// Section 13, the cash-register financial report (HTML only; the text form
// is not used, SectionText receives the report's error text).
void BuildKKMFinSection(TCloseSmenaRep& Rep, const std::string& TextForm, const std::string& HtmlTemplate,
                        std::string& SectionText);

// Section 17, the dispenser resets with unfinished fuellings.
void BuildResetSection(TCloseSmenaRep& Rep, const std::string& TextForm, const std::string& HtmlTemplate,
                       std::string& SectionText);
// Section 16, the bonus and discount report.
void BuildBonusSection(TCloseSmenaRep& Rep, const std::string& TextForm, const std::string& HtmlTemplate,
                       std::string& SectionText);
// Section 18, the card report.
void BuildCardSection(TCloseSmenaRep& Rep, const std::string& TextForm, const std::string& HtmlTemplate,
                      std::string& SectionText);
// Section 21, the takings by pay subtype.
void BuildSubVidOplSection(TCloseSmenaRep& Rep, const std::string& TextForm, const std::string& HtmlTemplate,
                           std::string& SectionText);
// Section 19, the fuellings paid without change.
void BuildNoChangeSection(TCloseSmenaRep& Rep, const std::string& TextForm, const std::string& HtmlTemplate,
                          std::string& SectionText);

// Section 14, the outstanding terminal refunds of the range.
void BuildBackCardSection(TCloseSmenaRep& Rep, const std::string& TextForm, const std::string& HtmlTemplate,
                          std::string& SectionText);
// Section 15, the statements (the waybill statement for a waybill template).
void BuildStatementSection(TCloseSmenaRep& Rep, const std::string& TextForm, const std::string& HtmlTemplate,
                           std::string& SectionText);
// Section 20, the waybill statement.
void BuildWaybillSection(TCloseSmenaRep& Rep, const std::string& TextForm, const std::string& HtmlTemplate,
                         std::string& SectionText);

// A section's own failure: SectionText := ErrorText + the message, logged
// and shown in the report's HTML in place of the section.
void ReportSectionFailure(TCloseSmenaRep& Rep, const std::string& ErrorText, const std::exception& E,
                          std::string& SectionText);

// Merges the run of HTML documents the sections appended into one document:
// the first document's head and opening body tag, every body in order, the
// last document's closing tags. Input it cannot merge comes back unchanged
// (and the failure is logged).
void ClearHtmlReport(const std::string& Html, std::string& Result);

}  // namespace koru
