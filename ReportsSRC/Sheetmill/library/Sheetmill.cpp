// The report generator's exports: initialisation with the host callbacks, the
// report requests with the kept HTML form of request 55, and the forwarder of
// the host's save-data callback. The library's load and unload steps run in
// the constructor and destructor of one unit object; the foundation's kept
// objects are freed after every other static object is gone.
#include "ReportsSRC/Sheetmill/templates/ReportVarsCatalogue.h"
#include "ReportsSRC/Sheetmill/library/FrameBinding.h"
#include "ReportsSRC/Sheetmill/library/Sheetmill.h"

#include <filesystem>
#include <memory>
#include <mutex>

#include "Library/AbstractPayment.h"
#include "Library/ConfUtils.h"
#include "Library/ibxBasekit.h"
#include "Library/RVNLogger.h"
#include "ReportsSRC/Sheetmill/dataserver/IdGenerator.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Common/CommonRepConsts.h"
#include "ReportsSRC/Common/HtmlText.h"
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportBinding.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/library/ReportRunner.h"
#include "ReportsSRC/Sheetmill/templates/TemplateCheck.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace {

std::mutex lastHtmlLock;
std::string LastHtml;

bool IsOrdinal(const Variant& v) {
  switch (v.Deref().BaseType()) {
    case varSmallint: case varInteger: case varBoolean: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64:
      return true;
    default:
      return false;
  }
}

void ForwardSaveCurrentData(std::intptr_t a, std::intptr_t b) {
  if (HostSaveCurrentDataProc) HostSaveCurrentDataProc(a, b);
}

void MakeFolder(const char* windowsFolder) {
  RequireKoruRoot();  // a wrong install root is refused, never made
  std::error_code ec;
  const std::string native = MapPath(windowsFolder);
  std::filesystem::create_directories(native, ec);
  if (!std::filesystem::is_directory(native, ec))
    throw EInOutError("Ошибка создания каталога "_cp + windowsFolder);
}

// Start-up checks: the field table is whole and the receipt template
// settings file exists (made empty when missing, an existing one is never
// touched). A failure cannot stop a library that is being loaded without
// ending the host's process, so at load it is logged; every InitReports makes
// the checks again and lets a failure through.
void RunStartUpChecks(bool atLoad) {
  try {
    CheckFieldList(FieldList());
    std::error_code ec;
    std::filesystem::create_directory(MapPath(kIniFolder), ec);  // inside an existing root only
    CreatePredChecksFile(std::string());
  } catch (const std::exception& e) {
    if (!atLoad) throw;
    try {
      ReportsLogger().Write(std::string(e.what()), 2);
    } catch (...) {
    }
  }
}

// The last step of an unload (and of the library's part of a process's end):
// made before every other static object of the library, so it is destroyed
// after all of them, when nothing of the library runs any more. It frees what
// the foundation keeps for a program's end, so that nothing the library made
// outlives its unmapping.
struct TFoundationRelease {
  ~TFoundationRelease() {
    ReleaseLoggerUnit();
    ReleaseDefaultFormatSettings();
  }
};
TFoundationRelease foundationRelease __attribute__((init_priority(101)));

struct TLibraryUnit {
  TLibraryUnit() {
    ReportsLogger().SetSourceName("[VidErivaro]");
    SetJetLogger([](int level, const std::string& text) { ReportsLogger().Write(text, level); });
    SetGlobalTemplateVar("valuta", "руб."_cp);
    idGenerator = std::make_unique<TIdGenerator>();
    InstallIdGenerator(idGenerator.get());
    RunStartUpChecks(true);
  }
  ~TLibraryUnit() {
    // Queued log lines are written now and the writer thread ends; whatever
    // the rest of the unload logs is written directly.
    StopLazyThread(true);
    ReleaseDataModules();
    InstallIdGenerator(nullptr);
    idGenerator.reset();
    // The binding of the utility library an office request made.
    IbxBasekitUnitDone();
    SetJetLogger(nullptr);
    std::lock_guard<std::mutex> g(lastHtmlLock);
    LastHtml.clear();
  }
  std::unique_ptr<TIdGenerator> idGenerator;
} unit;

}  // namespace

}  // namespace koru

using namespace koru;

extern "C" {

void InitReports(TSaveCurrentDataProc saveCurrentData, TGetValueProc getValue, TGetReportProc getHostReport) {
  // Before anything here opens a database: the engine reads its settings
  // once, when the process first uses it. The installation puts them there.
  UseReportEngineRoot(false);
  UseReportMemorySettings();
  if (saveCurrentData) HostSaveCurrentDataProc = saveCurrentData;
  HostGetValue = getValue;
  BindFrameHost();
  if (getHostReport) HostReportProc = getHostReport;
  bool refreshPayTypes = true;
  if (getValue) {
    Variant v;
    getValue(v, HostValue::WorkMode, 0);
    WorkMode = v.AsInteger();
    IsOfficeMode = WorkMode == 3;
    Variant cur;
    getValue(cur, HostValue::Currency, 3);
    // The host's text: the engine writes a global value as it is given.
    std::string valuta = Trim(VarToStr(cur));
    if (!valuta.empty()) SetGlobalTemplateVar("valuta", HtmlEscape(valuta));
    Variant dec;
    getValue(dec, HostValue::MoneyDecimals, 0);
    if (IsOrdinal(dec)) SetMoneyFormat("%." + std::to_string(dec.AsInt64()) + "n");
    Variant skip;
    getValue(skip, HostValue::NoPayTypeRefresh, 0);
    const TVarType t = skip.Deref().BaseType();
    if (t != varOleStr && !skip.IsEmpty() && !skip.IsNull() &&
        skip.AsBoolean())
      refreshPayTypes = false;
  }
  if (refreshPayTypes) RefreshPayTypes();
  RunStartUpChecks(false);
  MakeFolder("C:\\KORU\\FORMS\\REPORT\\");
  MakeFolder("C:\\KORU\\FORMS\\WEBREP\\");
  CheckTemplateFiles();
}

bool GetReportsInString2(char reportNo, Variant params, std::string& text, std::string& html) {
  bool built = false;
  return RunReport(reportNo, params, text, html, built);
}

bool GetReportsInStringEx(char reportNo, Variant params, std::string& text) {
  if (reportNo == 55) {
    {
      std::lock_guard<std::mutex> g(lastHtmlLock);
      text = LastHtml;
    }
    ReportsLogger().Write("Запрошена HTML-версия отчета"_cp, 1);
    return true;
  }
  std::string html;
  bool built = false;
  bool result = RunReport(reportNo, params, text, html, built);
  if (built) {
    std::lock_guard<std::mutex> g(lastHtmlLock);
    LastHtml = std::move(html);
  }
  return result;
}

void* GetSaveCurrentMOVRAData() { return reinterpret_cast<void*>(&ForwardSaveCurrentData); }

void SetGetValue(TGetValueProc getValue) {
  koru::SetGetValue(getValue);
  BindFrameHost();
}

void GetReportVars(std::u16string& vars) { koru::GetReportVars(vars); }

void GetReportBuilderNames(std::vector<std::string>& names) { names = RegisteredReportBuilders(); }

void GetReportErrorBlocks(std::vector<std::string>& messages) { messages = LastReportFailures(); }

void UpdateVidOpl() { RefreshPayTypes(); }

bool DCOMServerOnCreate(void* owner) {
  try {
    if ((WorkMode != 0 && WorkMode != 3) || !owner) return false;
    CreateDataModuleFor(owner);
    return true;
  } catch (const Exception& e) {
    ReportsLogger().Write("Ошибка DCOMServerOnCreate: "_cp + e.Message(), 2);
  } catch (const std::exception& e) {
    ReportsLogger().Write("Ошибка DCOMServerOnCreate: "_cp + e.what(), 2);
  } catch (...) {
    ReportsLogger().Write("Ошибка DCOMServerOnCreate"_cp, 2);
  }
  return false;
}

}  // extern "C"
