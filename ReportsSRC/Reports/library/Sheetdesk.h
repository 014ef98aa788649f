// The entry points of the report client library libSheetdesk.so, looked up
// by name (dlsym). Host and library share one C++ runtime.
#pragma once

#include <cstdint>

#include "ReportsSRC/Reports/client/HostApi.h"
#include "platform/com/Variant.h"

extern "C" {
// The host's callbacks and its main menu; builds the report menus. A failure
// is logged and shown in an error box, never thrown into the host.
void InitReportMenu(const koru::THostApi* api);
void SetGetValue(koru::TGetValueProc getValue);
void UpdateVidOpl();
// Information box of the report client.
void ShowInfoBox(const std::string& text);
// The counterparty directory on the report client's station server
// connection: true when a counterparty was chosen with OK, its values in res
// (20 elements; 4 when the window closed with OK on an empty list).
bool SelectOrganization(std::int32_t requiredType, std::int32_t currentId, koru::Variant& res);
}

namespace koru {
using TInitReportMenu = decltype(&::InitReportMenu);
using TSheetdeskSetGetValue = decltype(&::SetGetValue);
using TSheetdeskUpdateVidOpl = decltype(&::UpdateVidOpl);
using TSheetdeskSelectOrganization = decltype(&::SelectOrganization);
}  // namespace koru
