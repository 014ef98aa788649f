// Sections 17 and 19 of the shift report: the dispenser reports of the
// range, asked through the dispatcher's registry by name, their HTML
// appended to the report.
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportBinding.h"
#include "ReportsSRC/Sheetmill/reports/shift/CloseSmenaRep.h"
#include "ReportsSRC/Sheetmill/reports/shift/ShiftSections.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

void BuildResetSection(TCloseSmenaRep& rep, const std::string&, const std::string& htmlTemplate,
                       std::string& sectionText) {
  try {
    sectionText = " ";
    rep.HtmlFileName(htmlTemplate);  // a template outside the template folders is refused
    // The open shift runs from its opening to now: the report's own current mode.
    const double beg = rep.IsCurrent() ? 0.0 : rep.BegTime(), end = rep.IsCurrent() ? 0.0 : rep.EndTime();
    rep.AppendHtml(CallReportBuilder(bn::CreateResetTrkReport, rep.Creator(),
                                  {Variant(rep.BegSmena()), Variant(rep.EndSmena()), Variant::Date(beg), Variant::Date(end),
                                   Variant(htmlTemplate)}));
  } catch (const std::exception& e) {
    ReportSectionFailure(rep, "Ошибка при формировании отчета \"Информация по перезагрузкам\": "_cp, e, sectionText);
  }
}

void BuildNoChangeSection(TCloseSmenaRep& rep, const std::string&, const std::string&, std::string& sectionText) {
  try {
    sectionText = " ";
    // The open shift has no shift-log row to take its period from: the
    // report's own current-shift form (0, 0) runs from its opening to now.
    const std::int32_t beg = rep.IsCurrent() ? 0 : rep.BegSmena(), end = rep.IsCurrent() ? 0 : rep.EndSmena();
    rep.AppendHtml(CallReportBuilder(bn::CreateNoChangeReport, rep.Creator(), {Variant(beg), Variant(end)}));
  } catch (const std::exception& e) {
    ReportSectionFailure(rep, "Ошибка при формировании отчета \"Отливы без сдачи\": "_cp, e, sectionText);
  }
}

}  // namespace koru
