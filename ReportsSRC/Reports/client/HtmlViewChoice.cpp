// The size rule of the report window's HTML displays.
#include "ReportsSRC/Reports/client/HtmlViewChoice.h"

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

THtmlViewPlan PlanHtmlViews(std::size_t htmlBytes, bool viewerMode, bool fullBrowser) {
  THtmlViewPlan plan;
  plan.ViewerFirst = viewerMode;
  if (htmlBytes <= kLargeHtmlBytes) return plan;
  // A large report: only the display shown is filled; the other one when
  // it is chosen.
  plan.FillBoth = false;
  if (fullBrowser) {
    plan.ViewerFirst = false;
    plan.WarnOnViewer = true;
  }
  return plan;
}

std::string LargeReportWarning(std::size_t htmlBytes) {
  const int mb = static_cast<int>((htmlBytes + (std::size_t{1} << 20) - 1) >> 20);
  return Format("Отчет занимает %d МБ: в HTMLViewer такой отчет открывается намного дольше, чем в браузере."_cp, {mb});
}

}  // namespace koru
