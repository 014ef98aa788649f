// The report client's exports and its load and unload steps.
#include "ReportsSRC/Reports/library/Sheetdesk.h"

#include "Library/AbstractPayment.h"
#include "ReportsSRC/Reports/client/ClientDataModule.h"
#include "ReportsSRC/Reports/client/ProgressViewer.h"
#include "ReportsSRC/Reports/client/ReportBridge.h"
#include "ReportsSRC/Reports/client/ReportMenu.h"
#include "ReportsSRC/Reports/client/qt/QtUi.h"
#include "ReportsSRC/Reports/forms/qt/DialogHandlers.h"
#include "ReportsSRC/Reports/forms/qt/OrganizationsFrm.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "platform/rtl/Cp1251.h"

#include <algorithm>
#include <cstring>

namespace koru {
namespace {

struct TClientUnit {
  TClientUnit() {
    ProgressTexts().AppName = "ВЕЛК МОВРА"_cp;
    ReportsLogger().SetSourceName("[Sheetdesk]");
  }
  // The data module, the menu state and the kept HTML form are statics made
  // after this object: they are gone by the time it is destroyed.
  ~TClientUnit() { RemoveQtUi(); }
} unit;

}  // namespace
}  // namespace koru

using namespace koru;

extern "C" {

void InitReportMenu(const THostApi* api) {
  if (!api) return;
  THostApi copy;
  // A host built against a shorter table leaves the newer entries null.
  std::memcpy(&copy, api, std::min<std::size_t>(api->Size, sizeof(THostApi)));
  copy.Size = sizeof(THostApi);
  try {
    InstallQtUi();
    InitReportMenuImpl(copy);
    RegisterDialogReportHandlers();
  } catch (const std::exception& e) {
    try {
      ReportsLogger().Write("InitReportMenu: "_cp + e.what(), 2);
    } catch (...) {
    }
    ShowErrorBox("InitReportMenu: "_cp + e.what());
  }
}

void SetGetValue(TGetValueProc getValue) { koru::SetGetValue(getValue); }

void UpdateVidOpl() { koru::UpdateVidOpl(); }

void ShowInfoBox(const std::string& text) { koru::ShowInfoBox(text); }

bool SelectOrganization(std::int32_t requiredType, std::int32_t currentId, Variant& res) {
  try {
    InstallQtUi();
    return koru::SelectOrganization(&ClientDataModule().GetServerConnection(), requiredType, currentId, res);
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
    return false;
  }
}

}  // extern "C"
