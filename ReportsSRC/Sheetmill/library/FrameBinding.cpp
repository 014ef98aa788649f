// Connects the library's request path to the report frame: every report is
// made by one report creator, and the frame reaches the host, the pay types,
// the report settings and the report log through the library's own binding.
#include "ReportsSRC/Sheetmill/library/FrameBinding.h"

#include "Library/AbstractPayment.h"
#include "Library/RVNLogger.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/library/ReportRunner.h"
#include "platform/rtl/DateTime.h"

#include <mutex>
#include <vector>

namespace koru {

namespace {

// The pay-type list is one per library and every report refreshes it: the
// refreshes, and the readers through the frame, take turns.
std::mutex payTypesLock;
std::mutex reportSettingsLock;

std::vector<std::int32_t> PayTypeCodesLocked() {
  std::lock_guard<std::mutex> l(payTypesLock);
  std::vector<std::int32_t> codes;
  for (int i = 0; i < PayTypeCount && PayTypeTable.IsArray(); ++i) {
    try {
      codes.push_back(PayTypeTable.Get({i, kPayTypeCode}).AsInteger());
    } catch (const std::exception&) {
      codes.push_back(-1);
    }
  }
  return codes;
}

// Installed on the first InitReports or SetGetValue, not in a static
// initialiser, so the order in which the library's units start cannot undo it.
void InstallFrameHooks() {
  TFrameHooks& hooks = FrameHooks();
  hooks.UpdateVidOpl = [] { RefreshPayTypes(); };
  hooks.PayTypeCodes = [] { return PayTypeCodesLocked(); };
  // The number formats it reads are also kept process-wide: one request
  // loads them at a time.
  hooks.LoadReportSettings = [](TJetSettings& s) {
    std::lock_guard<std::mutex> l(reportSettingsLock);
    LoadReportSettings(s);
  };
  hooks.Log = [](int level, const std::string& text) { ReportsLogger().Write(text, level, Now()); };
  RegisterReportFamilies();
  SetReportMaker([](char reportNo, const Variant& params, std::string& text, std::string& html) {
    TReportCreator creator;
    bool result = creator.MakeReport(reportNo, params, text);
    html = creator.Html;
    return result;
  });
}
std::once_flag g_installed;
}  // namespace

void RefreshPayTypes() {
  std::lock_guard<std::mutex> l(payTypesLock);
  koru::UpdateVidOpl();
}

void BindFrameHost() {
  std::call_once(g_installed, InstallFrameHooks);
  FrameHooks().GetValue = HostGetValue;
}

}  // namespace koru
