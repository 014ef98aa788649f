// Showing a report, and the report handlers that need no dialog.
#include "ReportsSRC/Reports/client/ReportViewer.h"

#include <atomic>

#include "Library/AbstractPayment.h"
#include "ReportsSRC/Reports/client/ReportBridge.h"
#include "ReportsSRC/Reports/client/ReportMenu.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

std::atomic<TShowReportProc> g_viewer{nullptr};

// "Текущие остатки по убывающим лимитам": report 35/12, no parameters to ask.
void LimitBalancesReportClick(const TReportClick& click) {
  UpdateVidOpl();
  std::string text, html;
  RunReportFunction(35, VarArrayOf({Variant(static_cast<unsigned char>(12))}), text, html);
  ShowRptForm(text, html, click.Caption);
}

}  // namespace

void SetReportViewer(TShowReportProc proc) { g_viewer.store(proc); }

void ShowRptForm(const std::string& text, const std::string& html, const std::string& caption,
                 const TNavigateProc& onNavigate) {
  if (TShowReportProc viewer = g_viewer.load()) {
    viewer(text, html, caption, onNavigate);
    return;
  }
  ReportsLogger().Write("Отчет \""_cp + caption + "\" не показан (нет окна просмотра): "_cp +
                            std::to_string(text.size()) + " + " + std::to_string(html.size()) + " байт"_cp,
                        1);
}

void RegisterDirectReportHandlers() {
  Report().SetHandler(TReportHandler::LimitBalancesReport, &LimitBalancesReportClick);
}

}  // namespace koru
