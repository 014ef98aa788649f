// The outside modules the report menu hands work to, both found only in the
// install root, never on the library search path:
// - the goods (shop) module "C:\KORU\Tovar.so", which the host loads: the
//   shift reports ask it for its department list and for the folder of the
//   current department, and only when it is already loaded in the process;
// - the waybill module "C:\KORU\TTN.so", which shows the waybill list and the
//   fuel production notes of an oil depot.
// A missing file, a module that does not load or a missing entry point is
// skipped (logged); what an entry point raises reaches the caller.
#pragma once

#include <string>

#include "Library/HostCallbacks.h"
#include "ReportsSRC/Reports/client/MenuTree.h"

namespace koru {

// Entry points of the goods module: each fills the string it is given.
using TGetDepartmentsProc = void (*)(std::string& list);
using TGetCurrentDepartmentPathProc = void (*)(std::string& path);

// Entry points of the waybill module.
using TCreateLibraryProc = void (*)(TGetValueProc getValue, std::intptr_t a, std::intptr_t b);
using TInitReportMenuTTNProc = void (*)(void* hostContext, TMenuItem* hostMenu, TMenuItemFactoryProc createMenuItem,
                                        TGetReportProc getReport);
using TShowTTNListProc = void (*)(const std::string& text);
using TShowProductionFormProc = void (*)();

std::string GoodsModuleFile();    // "C:\KORU\Tovar.so" mapped
std::string WaybillModuleFile();  // "C:\KORU\TTN.so" mapped

// The department list of the shift report: empty when the module is not
// loaded; else the station name followed, per line of the module's list, by
// the characters 1, 2, 3 and the line ("*=" lines without those two).
std::string DepartmentListText(bool moduleLoaded, const std::string& stationName, const std::string& lines);
// Whether the goods module is loaded in the process.
bool GoodsModuleLoaded();
// The department list text of the shift report (empty when the module is
// not loaded; the station name alone without "GetDepartments").
std::string GoodsDepartmentList(const std::string& stationName);
// The current department's folder (empty when the module is not loaded or
// lacks "GetCurrentDepartmentPath").
std::string GoodsCurrentDepartmentPath();

// The two waybill items. In the office workplace (host value 46 asked at
// each click) CreateLibrary and InitReportMenuTTN come first, with the
// values the host gave InitReportMenu.
void ShowWaybillList();
void ShowWaybillProductionForm();
// The module stays loaded from its first use until the client unloads: a
// module unloaded as soon as its entry returns would take the code of any
// window or thread it left behind with it.
void UnloadWaybillModule();

}  // namespace koru
