// The common body of the two report exports and the hooks through which the
// frame's report creator and the report data module are reached.
#pragma once

#include <functional>
#include <string>

#include "Library/HostCallbacks.h"
#include "platform/com/Variant.h"

namespace koru {

// Builds one report: the dispatcher's result, the text form and the HTML form.
using TReportMaker = std::function<bool(char reportNo, const Variant& params, std::string& text, std::string& html)>;
void SetReportMaker(TReportMaker maker);
// Creates the report data module for an owner of the station server.
using TDataModuleMaker = std::function<void(void* owner)>;
void SetDataModuleMaker(TDataModuleMaker maker);

// The host's report getter and save-current-data callback kept by
// InitReports (nullptr until given).
extern TGetReportProc HostReportProc;
extern TSaveCurrentDataProc HostSaveCurrentDataProc;

// Runs one request; a failure while building becomes the text
// "Ошибка при формировании отчета: " + the message and a false result.
bool RunReport(char reportNo, const Variant& params, std::string& text, std::string& html, bool& built);
// The installed maker, else the report data module (DataServerExports.cpp).
void CreateReportDataModule(void* owner);
void CreateDataModuleFor(void* owner);
// Frees every data module (the library's unload).
void ReleaseDataModules();

}  // namespace koru
