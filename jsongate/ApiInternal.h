// What the request object (Api.cpp), its list parameters (ApiLists.cpp)
// and its walk over the databases (ApiWalk.cpp) share: the handlers and the
// database access the service installs before it listens, kept under one
// lock, and small text and file helpers. Not for the readers.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "jsongate/Api.h"

namespace koru::api_internal {

extern std::mutex gRegistryMutex;
std::map<int, TRequestHandler>& Handlers();
extern TStationPreparer gStationPreparer, gDepartmentsPreparer, gLoadGSMTable, gLoadStationGSMTable;
extern TAPI::TOfficeSource gOfficeSource;
extern TAPI::TStationOpener gStationOpener;
extern TAPI::TStationAttacher gStationAttacher;
extern TAPI::TOfficeConnector gOfficeConnector;

long ThreadId();
// Whether a Windows-form path under the root names a regular file.
bool FileExists(const std::string& windowsPath);
// The text without the control characters and blanks at its ends.
std::string Trim(std::string_view s);

}  // namespace koru::api_internal
