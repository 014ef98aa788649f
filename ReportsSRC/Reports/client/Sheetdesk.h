// The entry points of the report client library libSheetdesk.so, looked up
// by name (dlsym). Host and library share one C++ runtime.
#pragma once

#include "ReportsSRC/Reports/client/HostApi.h"

extern "C" {
// The host's callbacks and its main menu; builds the report menus. A failure
// is logged and shown in an error box, never thrown into the host.
void InitReportMenu(const koru::THostApi* api);
void SetGetValue(koru::TGetValueProc getValue);
void UpdateVidOpl();
// Information box of the report client.
void ShowInfoBox(const std::string& text);
}

namespace koru {
using TInitReportMenu = decltype(&::InitReportMenu);
using TSheetdeskSetGetValue = decltype(&::SetGetValue);
using TSheetdeskUpdateVidOpl = decltype(&::UpdateVidOpl);
}  // namespace koru
