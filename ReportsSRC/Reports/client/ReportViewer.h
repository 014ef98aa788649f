// Where the report client shows a finished report. A GUI host gets the
// client's report window (qt/PlainReportWindow, text and HTML side by side
// until the full viewer lands); without one the report goes to the log.
#pragma once

#include <string>

namespace koru {

using TShowReportProc = void (*)(const std::string& text, const std::string& html, const std::string& caption);
// nullptr: back to the log.
void SetReportViewer(TShowReportProc proc);
// Shows the report modally and returns when it was closed.
void ShowRptForm(const std::string& text, const std::string& html, const std::string& caption);

// The handlers that need no dialog of their own, joined with TReport.
void RegisterDirectReportHandlers();

}  // namespace koru
