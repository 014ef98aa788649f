// The report frame's view of the host: called whenever the host installs its
// value getter (InitReports, SetGetValue).
#pragma once

#include <string>
#include <vector>

#include "platform/com/Variant.h"

namespace koru {
void BindFrameHost();
// Builds one report with the frame's report creator and the host's report
// and save-current-data callbacks: the dispatcher's result, the text form
// and the HTML form. Before the first BindFrameHost no family is registered
// and it raises "построитель отчетов не подключен".
bool MakeFrameReport(char reportNo, const Variant& params, std::string& text, std::string& html);
// The failures of the last report MakeFrameReport made on the calling
// thread (its context's), for GetReportErrorBlocks.
void KeepLastReportFailures(const std::vector<std::string>& failures);
std::vector<std::string> LastReportFailures();
// Reloads the pay-type list, one refresh at a time.
void RefreshPayTypes();
}
