// The report menu's handlers that open a dialog of this folder, joined with
// TReport when the client runs under a Qt host; those that need no dialog
// of this folder (the open shift's report, the waybill module's windows)
// are joined under any host.
#pragma once

namespace koru {

void RegisterDialogReportHandlers();
// The handlers of the first kind alone (RegisterDialogReportHandlers joins them too).
void RegisterDialogFreeReportHandlers();

}  // namespace koru
