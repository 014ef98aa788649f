// The report menu's handlers that open a dialog of this folder, joined with
// TReport when the client runs under a Qt host.
#pragma once

namespace koru {

void RegisterDialogReportHandlers();

}  // namespace koru
