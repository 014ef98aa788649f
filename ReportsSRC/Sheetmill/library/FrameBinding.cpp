// Connects the library's request path to the report frame: every report is
// made by one report creator (MakeFrameReport, called by RunReport), and the
// frame reaches the host, the pay types, the report settings and the report
// log through the hooks it is given here (the frame sits below the library).
#include "ReportsSRC/Sheetmill/library/FrameBinding.h"

#include "Library/AbstractPayment.h"
#include "Library/RVNLogger.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/library/ReportRunner.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace koru {

namespace {

// The codes of the pay-type list in force; a row whose code does not read
// gives -1.
std::vector<std::int32_t> PayTypeCodes() {
  const std::shared_ptr<const TPayTypes> payTypes = CurrentPayTypes();
  std::vector<std::int32_t> codes;
  for (int i = 0; i < payTypes->Count && payTypes->Table.IsArray(); ++i) {
    try {
      codes.push_back(payTypes->Code(i));
    } catch (const std::exception&) {
      codes.push_back(-1);
    }
  }
  return codes;
}

std::atomic<bool> installed{false};

// Installed on the first InitReports or SetGetValue, not in a static
// initialiser, so the order in which the library's units start cannot undo it.
void InstallFrameHooks() {
  TFrameHooks& hooks = FrameHooks();
  hooks.UpdateVidOpl = [] { RefreshPayTypes(); };
  hooks.PayTypeCodes = [] { return PayTypeCodes(); };
  hooks.LoadReportSettings = [](TJetSettings& s) { LoadReportSettings(s); };
  hooks.Log = [](int level, const std::string& text) { ReportsLogger().Write(text, level, Now()); };
  RegisterReportFamilies();
  installed.store(true);
}
std::once_flag g_installed;
}  // namespace

// Refreshes take turns; readers never wait, each keeps the list it took.
void RefreshPayTypes() {
  static std::mutex refreshLock;
  std::lock_guard<std::mutex> l(refreshLock);
  koru::UpdateVidOpl();
}

bool MakeFrameReport(char reportNo, const Variant& params, std::string& text, std::string& html) {
  if (!installed.load()) throw Exception("построитель отчетов не подключен"_cp);
  KeepLastReportFailures({});
  TReportCreator creator;
  // The host's callbacks reach the builders typed; the host itself takes
  // the dataset as a plain address, as its interface has it.
  if (TSaveCurrentDataProc save = HostSaveCurrentDataProc)
    creator.SaveCurrentData = [save](std::int32_t kind, TClientDataSet& target) {
      save(kind, reinterpret_cast<std::intptr_t>(&target));
    };
  if (TGetReportProc report = HostReportProc)
    creator.HostReport = [report](std::string& answer, std::int32_t reportNo, const Variant& params) {
      report(answer, reportNo, params);
    };
  // The request's failures are kept for the calling thread's
  // GetReportErrorBlocks, also when the report raised.
  struct TKeepFailures {
    const TReportCreator& Creator;
    ~TKeepFailures() { KeepLastReportFailures(Creator.Context().Failures()); }
  } keep{creator};
  bool result = creator.MakeReport(reportNo, params, text);
  html = creator.TakeHtml();
  return result;
}

namespace {
// Kept per thread in one map, not in a thread_local object: a thread_local
// with a destructor keeps the library mapped after dlclose until its thread
// ends. The map is locked.
std::mutex g_failuresLock;
std::map<std::thread::id, std::vector<std::string>> g_lastFailures;
}  // namespace

void KeepLastReportFailures(const std::vector<std::string>& failures) {
  std::lock_guard<std::mutex> lock(g_failuresLock);
  if (failures.empty())
    g_lastFailures.erase(std::this_thread::get_id());
  else
    g_lastFailures[std::this_thread::get_id()] = failures;
}

std::vector<std::string> LastReportFailures() {
  std::lock_guard<std::mutex> lock(g_failuresLock);
  const auto it = g_lastFailures.find(std::this_thread::get_id());
  return it == g_lastFailures.end() ? std::vector<std::string>() : it->second;
}

void BindFrameHost() {
  std::call_once(g_installed, InstallFrameHooks);
  FrameHooks().GetValue = HostGetValue;
}

}  // namespace koru
