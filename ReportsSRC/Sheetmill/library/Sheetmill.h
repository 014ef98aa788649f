// The entry points of the report generator library libSheetmill.so, as the
// host and the station server call them (looked up by name with dlsym). Host
// and library share one C++ runtime, so strings and variants cross as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Library/HostCallbacks.h"
#include "platform/com/Variant.h"

extern "C" {
void InitReports(koru::TSaveCurrentDataProc saveCurrentData, koru::TGetValueProc getValue,
                 koru::TGetReportProc getHostReport);
bool GetReportsInString2(char reportNo, koru::Variant params, std::string& text, std::string& html);
bool GetReportsInStringEx(char reportNo, koru::Variant params, std::string& text);
void* GetSaveCurrentMOVRAData();
void SetGetValue(koru::TGetValueProc getValue);
void UpdateVidOpl();
// owner: the station server's koru::TProviderOwner. Creates the report data
// module in workplace modes 0 and 3; false (logged) when it could not be made.
bool DCOMServerOnCreate(void* owner);
// Frees the data module made for owner (its providers are unregistered).
void DCOMServerOnDestroy(void* owner);
void GetReportVars(std::u16string& vars);
// The waybill exchange; failures raise.
void AddRepDataToQueryFile(const std::u16string& dataDir, const std::u16string& queryFile);
void ProcessQueryFile(const std::u16string& queryFile);
void ProcessTTNTable(const std::u16string& dataDir);
// The names of the report builders registered once the host is bound (after
// InitReports or SetGetValue): what the coverage test checks against the
// dispatch table.
void GetReportBuilderNames(std::vector<std::string>& names);
// The failures the last report made on the calling thread showed inside its
// page (error blocks of its sections, error boxes), for programs that run
// one report and must tell a page with errors from a whole one.
void GetReportErrorBlocks(std::vector<std::string>& messages);
}

namespace koru {
// The signatures, for hosts that look the names up.
using TInitReports = decltype(&::InitReports);
using TGetReportsInString2 = decltype(&::GetReportsInString2);
using TGetReportsInStringEx = decltype(&::GetReportsInStringEx);
using TGetSaveCurrentMOVRAData = decltype(&::GetSaveCurrentMOVRAData);
using TSetGetValueExport = decltype(&::SetGetValue);
using TDCOMServerOnCreate = decltype(&::DCOMServerOnCreate);
using TDCOMServerOnDestroy = decltype(&::DCOMServerOnDestroy);
using TAddRepDataToQueryFile = decltype(&::AddRepDataToQueryFile);
using TProcessQueryFile = decltype(&::ProcessQueryFile);
using TProcessTTNTable = decltype(&::ProcessTTNTable);
using TGetReportBuilderNames = decltype(&::GetReportBuilderNames);
using TGetReportErrorBlocks = decltype(&::GetReportErrorBlocks);
}  // namespace koru
