// The report data server's part of the library: the data modules created for
// the station server's owners (kept until the owner lets go of them or the
// library unloads), and the three exports of the waybill exchange.
#include <map>
#include <memory>
#include <mutex>

#include "Library/AbstractPayment.h"
#include "Library/Basekit.h"
#include "Library/HostCallbacks.h"
#include "ReportsSRC/Sheetmill/dataserver/DataModule.h"
#include "ReportsSRC/Sheetmill/dataserver/WaybillExchange.h"
#include "ReportsSRC/Sheetmill/library/ReportRunner.h"
#include "ReportsSRC/Sheetmill/library/Sheetmill.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

namespace {
std::mutex modulesLock;
std::map<void*, std::unique_ptr<TDCOMDataModule>>& Modules() {
  static std::map<void*, std::unique_ptr<TDCOMDataModule>> m;
  return m;
}
}  // namespace

void CreateDataModuleFor(void* owner) {
  if (!HostGetValue) throw Exception("Не задана функция получения значений хоста"_cp);
  TDataModuleOptions o;
  o.DatabaseName = AskHostValue(HostGetValue, 69).AsString();
  o.Password = GetFBPassword();
  o.WorkMode = WorkMode;
  auto module = std::make_unique<TDCOMDataModule>(*static_cast<TProviderOwner*>(owner), std::move(o));
  std::lock_guard g(modulesLock);
  Modules()[owner] = std::move(module);
}

void ReleaseDataModules() {
  std::map<void*, std::unique_ptr<TDCOMDataModule>> gone;
  {
    std::lock_guard g(modulesLock);
    gone.swap(Modules());
  }
}

}  // namespace koru

using namespace koru;

extern "C" {

void DCOMServerOnDestroy(void* owner) {
  std::unique_ptr<TDCOMDataModule> gone;
  std::lock_guard g(modulesLock);
  auto it = Modules().find(owner);
  if (it == Modules().end()) return;
  gone = std::move(it->second);
  Modules().erase(it);
}

void AddRepDataToQueryFile(const std::u16string& dataDir, const std::u16string& queryFile) {
  koru::AddRepDataToQueryFile(Utf16ToCp1251(dataDir), Utf16ToCp1251(queryFile));
}

void ProcessQueryFile(const std::u16string& queryFile) { koru::ProcessQueryFile(Utf16ToCp1251(queryFile)); }

void ProcessTTNTable(const std::u16string& dataDir) { koru::ProcessTTNTable(Utf16ToCp1251(dataDir)); }

}  // extern "C"
