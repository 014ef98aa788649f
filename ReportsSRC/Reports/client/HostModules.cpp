// The goods and waybill module bindings (see HostModules.h).
#include "ReportsSRC/Reports/client/HostModules.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "Library/AbstractPayment.h"
#include "ReportsSRC/Reports/client/ReportMenu.h"
#include "ReportsSRC/Reports/client/StationDbProfile.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace {

void LogSkip(const std::string& what) {
  try {
    ReportsLogger().Write(what, 1);
  } catch (...) {
  }
}

// The goods module's handle when it is loaded in the process (the extra
// reference is dropped by the holder).
struct TLoadedModule {
  void* Handle = nullptr;
  TLoadedModule() { Handle = dlopen(GoodsModuleFile().c_str(), RTLD_NOW | RTLD_NOLOAD); }
  ~TLoadedModule() {
    if (Handle) dlclose(Handle);
  }
  TLoadedModule(const TLoadedModule&) = delete;
  TLoadedModule& operator=(const TLoadedModule&) = delete;
};

struct TWaybillState {
  std::mutex Lock;
  void* Handle = nullptr;
  ~TWaybillState() {
    if (Handle) dlclose(Handle);
  }
};
TWaybillState& Waybill() {
  static TWaybillState s;
  return s;
}

void* WaybillHandle() {
  TWaybillState& st = Waybill();
  std::lock_guard<std::mutex> l(st.Lock);
  if (st.Handle) return st.Handle;
  const std::string file = WaybillModuleFile();
  struct stat there {};
  if (::lstat(file.c_str(), &there) != 0) return nullptr;  // no waybill module in this install
  // Loaded only when nobody else can have written it: the file and every
  // folder to it root's or this account's, closed to others.
  std::string why;
  st.Handle = LoadKoruRootModule(file, RTLD_NOW | RTLD_LOCAL, why);
  if (!st.Handle) LogSkip("Модуль ТТН не загружен: "_cp + why);
  return st.Handle;
}

template <class T>
T Entry(void* handle, const char* name) {
  auto fn = reinterpret_cast<T>(dlsym(handle, name));
  if (!fn) LogSkip("Нет точки входа "_cp + name);
  return fn;
}

bool OfficeWorkplace() {
  if (!HostGetValue) return false;
  try {
    return AskHostValue(HostGetValue, HostValue::WorkMode).AsInteger() == 3;
  } catch (...) {
    return false;
  }
}

// The module's windows borrow the station database from the pool under the
// station's profile.
void EnsureWaybillStationDb() {
  if (OfficeWorkplace()) return;
  try {
    EnsureStationDbProfile();
  } catch (const std::exception& e) {
    LogSkip("Профиль \"GSMDBProfile\" не зарегистрирован: "_cp + e.what());
  }
}

}  // namespace

std::string GoodsModuleFile() { return MapPath("C:\\KORU\\Tovar.so"); }
std::string WaybillModuleFile() { return MapPath("C:\\KORU\\TTN.so"); }

bool GoodsModuleLoaded() { return TLoadedModule().Handle != nullptr; }

std::string DepartmentListText(bool moduleLoaded, const std::string& stationName, const std::string& lines) {
  if (!moduleLoaded) return std::string();
  std::string out = stationName;
  // The lines as a string list splits them (CR LF, LF or CR; a break at the
  // very end adds no line); "*=" lines lose those two characters.
  std::size_t i = 0;
  while (i < lines.size()) {
    std::size_t j = i;
    while (j < lines.size() && lines[j] != '\r' && lines[j] != '\n') ++j;
    std::string line = lines.substr(i, j - i);
    if (line.rfind("*=", 0) == 0) line.erase(0, 2);
    out += "\x01\x02\x03" + line;
    if (j < lines.size() && lines[j] == '\r') ++j;
    if (j < lines.size() && lines[j] == '\n') ++j;
    i = j;
  }
  return out;
}

std::string GoodsDepartmentList(const std::string& stationName) {
  TLoadedModule m;
  if (!m.Handle) return std::string();
  std::string lines;
  if (auto fn = Entry<TGetDepartmentsProc>(m.Handle, "GetDepartments")) fn(lines);
  return DepartmentListText(true, stationName, lines);
}

std::string GoodsCurrentDepartmentPath() {
  TLoadedModule m;
  std::string path;
  if (!m.Handle) return path;
  if (auto fn = Entry<TGetCurrentDepartmentPathProc>(m.Handle, "GetCurrentDepartmentPath")) fn(path);
  return path;
}

void ShowWaybillList() {
  void* h = WaybillHandle();
  if (!h) return;
  EnsureWaybillStationDb();
  if (OfficeWorkplace()) {
    const THostApi& api = KeptHostApi();
    if (auto create = Entry<TCreateLibraryProc>(h, "CreateLibrary")) create(HostGetValue, 0, 0);
    if (auto init = Entry<TInitReportMenuTTNProc>(h, "InitReportMenuTTN"))
      init(api.HostContext, api.HostMenu, api.CreateMenuItem, api.GetReport);
  }
  if (auto show = Entry<TShowTTNListProc>(h, "ShowTTNList")) show("test");
}

void ShowWaybillProductionForm() {
  void* h = WaybillHandle();
  if (!h) return;
  EnsureWaybillStationDb();
  if (auto show = Entry<TShowProductionFormProc>(h, "ShowProductionForm")) show();
}

void UnloadWaybillModule() {
  TWaybillState& st = Waybill();
  std::lock_guard<std::mutex> l(st.Lock);
  if (st.Handle) dlclose(st.Handle);
  st.Handle = nullptr;
}

}  // namespace koru
