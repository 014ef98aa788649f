// The common body of the two report exports and the report data module.
#pragma once

#include <string>

#include "Library/HostCallbacks.h"
#include "platform/com/Variant.h"

namespace koru {

// The host's report getter and save-current-data callback kept by
// InitReports (nullptr until given).
extern TGetReportProc HostReportProc;
extern TSaveCurrentDataProc HostSaveCurrentDataProc;

// Runs one request through the frame's report creator (MakeFrameReport); a
// failure while building becomes the text
// "Ошибка при формировании отчета: " + the message without its statements
// and paths (ClientErrorText, paths shown as "***") and a false result; the
// whole message goes to the report log.
bool RunReport(char reportNo, const Variant& params, std::string& text, std::string& html, bool& built);
// Creates the report data module for an owner of the station server
// (DataServerExports.cpp).
void CreateDataModuleFor(void* owner);
// Frees every data module (the library's unload).
void ReleaseDataModules();

}  // namespace koru
