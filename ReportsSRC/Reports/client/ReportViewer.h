// Where the report client shows a finished report. A GUI host gets the
// client's report window (qt/ReportWindow); without one the report goes to
// the log.
#pragma once

#include <functional>
#include <string>

namespace koru {

// Receives the URL of a link the user follows in a report (every such
// navigation is cancelled).
using TNavigateProc = std::function<void(const std::string& url)>;
using TShowReportProc = void (*)(const std::string& text, const std::string& html, const std::string& caption,
                                 const TNavigateProc& onNavigate);
// nullptr: back to the log.
void SetReportViewer(TShowReportProc proc);
// Shows the report modally and returns when it was closed.
void ShowRptForm(const std::string& text, const std::string& html, const std::string& caption,
                 const TNavigateProc& onNavigate = nullptr);

// The handlers that need no dialog of their own, joined with TReport.
void RegisterDirectReportHandlers();

}  // namespace koru
