// Showing a report, and the report handlers that need no dialog.
#include "ReportsSRC/Reports/client/ReportViewer.h"

#include <atomic>

#include "Library/AbstractPayment.h"
#include "ReportsSRC/Reports/client/ReportBridge.h"
#include "ReportsSRC/Reports/client/ReportMenu.h"
#include "ReportsSRC/Common/ReportRequests.h"
#include "ReportsSRC/Reports/client/DirectRequests.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

// Hands a finished report to the installed viewer or, when there is none, logs its name and the
// byte sizes of its text and HTML forms. The viewer pointer is the only state and is atomic, so it
// can be replaced from another thread. The limit balances report is also generated and shown here,
// straight from its menu handler.
std::atomic<TShowReportProc> g_viewer{nullptr};

// "Текущие остатки по убывающим лимитам": report 35/12, no parameters to ask.
void LimitBalancesReportClick(const TReportClick&) {
  UpdateVidOpl();
  std::string text, html;
  RunReportFunction(rq::kSubRequest, LimitBalancesParams(), text, html);
  ShowRptForm(text, html, LimitBalancesCaption());
}

}  // namespace

void SetReportViewer(TShowReportProc proc) { g_viewer.store(proc); }

void ShowRptForm(const std::string& text, const std::string& html, const std::string& caption,
                 const TNavigateProc& onNavigate) {
  // A single load serves both the test and the call, so SetReportViewer(nullptr) in between cannot
  // turn this into a call through null.
  if (TShowReportProc viewer = g_viewer.load()) {
    viewer(text, html, caption, onNavigate);
    return;
  }
  ReportsLogger().Write("Отчет "_cp + QuotedReportName(caption) + " не показан (нет окна просмотра): "_cp +
                            std::to_string(text.size()) + " + " + std::to_string(html.size()) + " байт"_cp,
                        1);
}

void RegisterDirectReportHandlers() {
  Report().SetHandler(TReportHandler::LimitBalancesReport, &LimitBalancesReportClick);
}

}  // namespace koru
