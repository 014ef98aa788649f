// Binding of the database utility library (see Basekit.h).
#include "Library/Basekit.h"

#include <dlfcn.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "Library/Tools.h"
#include "platform/basekit/BasekitApi.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace {

// Loads the database utility library at run time and forwards calls to it through a table of
// function pointers. BasekitUnitInit finds the program folder and hands over to
// BasekitUnitInitFrom, which picks the file, opens it and fills the table. Each wrapper fetches
// its pointer through Need, which loads the library on demand and raises when the entry is absent,
// and adds the name of the calling module where it calls. CreateIBDatabase, FreeIBDatabase and
// TimedFetchAll are built on these wrappers. BasekitUnitDone empties the table, so a later wrapper
// call loads the library again.
struct TEntries {
  basekit::FBConnectDBFn FBConnectDB = nullptr;
  basekit::FBDisconnectDBFn FBDisconnectDB = nullptr;
  // Entries kept as plain void pointers are resolved but not called here. One must get its proper
  // function type before a wrapper can use it.
  void* FBStartTransaction = nullptr;
  void* FBCommitTransaction = nullptr;
  void* FBRollBackTransaction = nullptr;
  void* FBOpenDataSet = nullptr;
  void* FBCloseDataSet = nullptr;
  void* FBExecDataSet = nullptr;
  basekit::FBCreateTransactionFn FBCreateTransaction = nullptr;
  void* FBSetGSMBaseConnect = nullptr;
  void* FBGetGSMDataBase = nullptr;
  void* FBCreateDataSetForWrite = nullptr;
  void* FBCreateDataSetForRead = nullptr;
  basekit::FBCreateDataSet2Fn FBCreateDataSetForWrite2 = nullptr;
  basekit::FBCreateDataSet2Fn FBCreateDataSetForRead2 = nullptr;
  basekit::FBLogMessageFn FBLogMessage = nullptr;
  basekit::GetFBPasswordFn GetFBPassword = nullptr;
  basekit::GetFBPortFn GetFBPort = nullptr;
  void* FBGetIBDataBaseFromPool = nullptr;
  void* FBReturnIBDataBaseToPool = nullptr;
  basekit::FBInitLibraryFn FBInitLibrary = nullptr;
  basekit::FBUnloadLibraryFn FBUnloadLibrary = nullptr;
  basekit::FBGetDefaultOfficePasswordFn FBGetDefaultOfficePassword = nullptr;
};

// Held while the library is loaded or released and while its state is queried. It is not
// recursive, so code running under it must not call BasekitIsLoaded, BasekitLoadedPath or a
// wrapper, which would wait for the lock its own thread holds.
std::mutex gInitMutex;
void* gHandle = nullptr;
TEntries gEntries;
std::string gModuleName;
std::string gLoadedPath;

// The count is cut to 32 bits and wraps to 0 about every 49.7 days, so only differences between
// two readings mean something.
std::uint32_t SteadyTicks() {
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}
TickCountFunction gTicks = &SteadyTicks;

// The file of the module that holds this code, and whether it is the program.
std::string ThisModulePath() {
  // Looks up the address of this very function, which gives the shared library when the code is
  // linked into one and the program otherwise. The path is made canonical so that it can be
  // compared with ProgramPath; if that fails, the loader's own name is used.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ThisModulePath), &info) && info.dli_fname) {
    std::error_code ec;
    auto p = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::string(info.dli_fname) : p.string();
  }
  return {};
}

std::string ProgramPath() {
  std::error_code ec;
  // On Linux this link points to the running executable, however the program was started.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

bool ModuleIsProgram() { return ThisModulePath() == ProgramPath(); }

// A name the library does not export leaves the slot null without an error here. Need reports it
// when a wrapper first asks for it, so a library lacking an entry nobody calls still loads.
template <class F>
void Resolve(F& slot, const char* name) {
  slot = reinterpret_cast<F>(dlsym(gHandle, name));
}

void ResolveAll() {
  TEntries& e = gEntries;
  Resolve(e.FBConnectDB, "FBConnectDB");
  Resolve(e.FBDisconnectDB, "FBDisconnectDB");
  Resolve(e.FBStartTransaction, "FBStartTransaction");
  Resolve(e.FBCommitTransaction, "FBCommitTransaction");
  Resolve(e.FBRollBackTransaction, "FBRollBackTransaction");
  Resolve(e.FBOpenDataSet, "FBOpenDataSet");
  Resolve(e.FBCloseDataSet, "FBCloseDataSet");
  Resolve(e.FBExecDataSet, "FBExecDataSet");
  Resolve(e.FBCreateTransaction, "FBCreateTransaction");
  Resolve(e.FBSetGSMBaseConnect, "FBSetGSMBaseConnect");
  Resolve(e.FBGetGSMDataBase, "FBGetGSMDataBase");
  Resolve(e.FBCreateDataSetForWrite, "FBCreateDataSetForWrite");
  Resolve(e.FBCreateDataSetForRead, "FBCreateDataSetForRead");
  Resolve(e.FBCreateDataSetForWrite2, "FBCreateDataSetForWrite2");
  Resolve(e.FBCreateDataSetForRead2, "FBCreateDataSetForRead2");
  Resolve(e.FBLogMessage, "FBLogMessage");
  Resolve(e.GetFBPassword, "GetFBPassword");
  Resolve(e.GetFBPort, "GetFBPort");
  Resolve(e.FBGetIBDataBaseFromPool, "FBGetIBDataBaseFromPool");
  Resolve(e.FBReturnIBDataBaseToPool, "FBReturnIBDataBaseToPool");
  Resolve(e.FBInitLibrary, "FBInitLibrary");
  Resolve(e.FBUnloadLibrary, "FBUnloadLibrary");
  Resolve(e.FBGetDefaultOfficePassword, "FBGetDefaultOfficePassword");
}

// The entry point, loading the library first when the unit was not started.
template <class F>
F Need(F TEntries::*member, const char* name) {
  // The lock taken by BasekitIsLoaded is released before BasekitUnitInit takes it again.
  if (!BasekitIsLoaded()) BasekitUnitInit();
  F f = gEntries.*member;
  // The message names the entry, for example "Basekit: GetFBPort = nil".
  if (!f) throw Exception(std::string("Basekit: ") + name + " = nil");
  return f;
}

}  // namespace

// The texts arrive in code page 1251 and are converted once for both outputs. The final _Exit runs
// no exit handlers and no static destructors, so nothing that relies on them gets done.
void BasekitFatalStartupMessage(const std::string& text, const std::string& caption) {
  std::string utf8 = Cp1251ToUtf8(caption + " " + text);
  std::fprintf(stderr, "%s\n", utf8.c_str());
  std::fflush(stderr);
  openlog("koru", LOG_PID, LOG_USER);
  syslog(LOG_ERR, "%s", utf8.c_str());
  closelog();
  // A program that cannot run says so by its exit status too.
  std::_Exit(1);
}

void BasekitUnitInitFrom(const std::string& programFolder) {
  std::lock_guard<std::mutex> lock(gInitMutex);
  // Checked again under the lock, because another thread may have loaded the library after
  // BasekitUnitInit looked.
  if (gHandle) return;
  const std::string name = basekit::kLibraryFileName;
  std::error_code ec;
  // The first place where the file exists is final: a copy in the program folder that fails to
  // load ends the start-up and is not replaced by the one under the install root.
  std::string file = programFolder + "/" + name;
  // Filled with the reason when the install root's copy is turned down; empty otherwise.
  std::string refused;
  if (!std::filesystem::exists(file, ec)) {
    file = MapPath("C:\\KORU\\" + name);
    if (!std::filesystem::exists(file, ec))
      file = name;
    else  // the install root's copy: only when nobody else can have written it
      gHandle = LoadKoruRootModule(file, RTLD_NOW | RTLD_LOCAL, refused);
  }
  // Not tried after a refusal, so a turned-down file is not opened by this second route. A bare
  // name makes dlopen search its usual path.
  if (!gHandle && refused.empty()) gHandle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!gHandle && !refused.empty())
    BasekitFatalStartupMessage("Модуль "_cp + name + " не загружен ("_cp + refused + "). В запуске приложения отказано!"_cp,
                               "Ошибка!"_cp);
  if (!gHandle)
    BasekitFatalStartupMessage("Модуль "_cp + name + " не загружен. В запуске приложения отказано!"_cp,
                               "Ошибка!"_cp);
  ResolveAll();
  Dl_info info{};
  // Asked from the loader through a resolved function, because a bare name in file would not tell
  // which folder the library came from. The tried name serves when that lookup fails.
  gLoadedPath = gEntries.FBConnectDB && dladdr(reinterpret_cast<void*>(gEntries.FBConnectDB), &info) &&
                        info.dli_fname
                    ? info.dli_fname
                    : file;
  // Must follow ResolveAll, which fills the pointer. Inside a shared library the call is left out.
  if (ModuleIsProgram() && gEntries.FBInitLibrary) gEntries.FBInitLibrary(Variant::Null());
  gModuleName = std::filesystem::path(ThisModulePath()).filename().string();
}

void BasekitUnitInit() {
  {
    // The inner block gives the lock back before BasekitUnitInitFrom takes it; holding it across
    // that call would block the thread on itself.
    std::lock_guard<std::mutex> lock(gInitMutex);
    if (gHandle) return;
  }
  BasekitUnitInitFrom(std::filesystem::path(ProgramPath()).parent_path().string());
}

void BasekitUnitDone() {
  std::lock_guard<std::mutex> lock(gInitMutex);
  if (!gHandle) return;
  const bool program = ModuleIsProgram();
  const char* flag = std::getenv("BASEKITDLL_ISLOADED");
  // A shared library always releases its handle. A program does so only when the variable is
  // exactly "1"; unset or "true" leaves the library mapped.
  const bool mayFree = !program || (flag && std::string(flag) == "1");
  if (mayFree) {
    // Has to run before dlclose, after which the library's code may no longer be in memory.
    if (program && gEntries.FBUnloadLibrary) gEntries.FBUnloadLibrary();
    dlclose(gHandle);
  }
  // Cleared even when the library stays mapped, so that the next load starts from a clean state.
  gHandle = nullptr;
  gEntries = TEntries{};
  gLoadedPath.clear();
}

const std::string& CallerModuleName() {
  // Covers a call made before the library was loaded; loading sets the same name.
  if (gModuleName.empty()) gModuleName = std::filesystem::path(ThisModulePath()).filename().string();
  return gModuleName;
}

std::string BasekitLoadedPath() {
  std::lock_guard<std::mutex> lock(gInitMutex);
  return gLoadedPath;
}

bool BasekitIsLoaded() {
  std::lock_guard<std::mutex> lock(gInitMutex);
  return gHandle != nullptr;
}

bool FBConnectDB(TIBDatabase* db) { return Need(&TEntries::FBConnectDB, "FBConnectDB")(db, CallerModuleName()); }

void FBDisconnectDB(TIBDatabase* db) { Need(&TEntries::FBDisconnectDB, "FBDisconnectDB")(db, CallerModuleName()); }

TIBTransaction* FBCreateTransaction(TIBDatabase* db, bool option, const std::string& name, TComponent* owner) {
  return Need(&TEntries::FBCreateTransaction, "FBCreateTransaction")(db, option, name, owner, CallerModuleName());
}

TIBDataSet* FBCreateDataSetForWrite2(TIBDatabase* db, bool option, TIBTransaction* tr, TComponent* owner,
                                     const std::string& name) {
  TIBDataSet* ds = Need(&TEntries::FBCreateDataSetForWrite2, "FBCreateDataSetForWrite2")(db, option, tr,
                                                                                       CallerModuleName(), name);
  // The library entry takes no owner, unlike the one for transactions, so ownership is arranged
  // here after the dataset exists.
  if (owner) owner->InsertComponent(ds);
  return ds;
}

TIBDataSet* FBCreateDataSetForRead2(TIBDatabase* db, bool option, TIBTransaction* tr, TComponent* owner,
                                    const std::string& name) {
  TIBDataSet* ds =
      Need(&TEntries::FBCreateDataSetForRead2, "FBCreateDataSetForRead2")(db, option, tr, CallerModuleName(), name);
  if (owner) owner->InsertComponent(ds);
  return ds;
}

void FBLogMessage(const std::string& msg, unsigned char level) {
  Need(&TEntries::FBLogMessage, "FBLogMessage")(msg, level, CallerModuleName());
}

void FBLogMessageFmt(std::string_view fmt, std::initializer_list<TVarRec> args, unsigned char level) {
  // The text is formatted first and passed on as a finished message, so percent signs in the
  // arguments are not read as format codes.
  FBLogMessage(Format(fmt, args), level);
}

std::string GetFBPassword() { return Need(&TEntries::GetFBPassword, "GetFBPassword")(CallerModuleName()); }

int GetFBPort() { return Need(&TEntries::GetFBPort, "GetFBPort")(CallerModuleName()); }

std::string FBGetDefaultOfficePassword() {
  return Need(&TEntries::FBGetDefaultOfficePassword, "FBGetDefaultOfficePassword")(CallerModuleName());
}

TIBDatabase* CreateIBDatabase(const std::string& path, const std::string& password, int port, bool createDefTran,
                              TComponent* owner, const std::string& userName, const std::string& host,
                              bool connect, const std::string& componentName, const std::string& charSet) {
  // The holder frees the half-built object when any step raises.
  std::unique_ptr<TIBDatabase> db(new TIBDatabase(owner));
  if (!componentName.empty()) db->SetName(componentName);
  db->Params.SetValue("user_name", userName);
  db->Params.SetValue("password", password);
  db->Params.SetValue("lc_ctype", charSet);
  // A path in Windows form names the file it maps to here.
  std::string local = path;
  // The length test keeps the three index reads in range, and the cast is needed because isalpha
  // is undefined for negative char values. C:\DB\A.GDB is mapped, while /db/a.gdb and an alias
  // pass unchanged.
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
      (path[2] == '\\' || path[2] == '/'))
    local = MapPath(path);
  // Host SRV, port 3050 and local path /db/a.gdb give SRV/3050:/db/a.gdb. With port 0 the host is
  // ignored.
  db->DatabaseName = port == 0 ? local : Format("%s/%d:%s", {host, port, local});
  db->LoginPrompt = false;
  // The database owns this transaction, so both go together if a later step raises.
  if (createDefTran) db->SetDefaultTransaction(FBCreateTransaction(db.get(), true, "DefTran_RO", db.get()));
  if (connect) FBConnectDB(db.get());
  return db.release();
}

void FreeIBDatabase(TIBDatabase* db) {
  if (!db) return;
  std::unique_ptr<TIBDatabase> hold(db);
  if (db->Connected()) FBDisconnectDB(db);
}

void TimedFetchAll(TIBDataSet& ds) {
  const std::uint32_t start = gTicks();
  ds.FetchAll();
  // Unsigned subtraction stays right across a wrap: from 4294967000 to 500 gives 796 ms.
  const std::uint32_t elapsed = gTicks() - start;
  // Exactly 3000 ms is not logged. The number after "d" is the low 32 bits of the database
  // object's address.
  if (elapsed > 3000)
    FBLogMessageFmt("TAB:FETCHALL (d%d, %s, %d ms)",
                    {static_cast<int>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(ds.Database()))),
                     ds.Name(), static_cast<int>(elapsed)},
                    0);
}

void SetTickCountFunction(TickCountFunction f) { gTicks = f ? f : &SteadyTicks; }

std::string FBDateTimeToStr(bool withMSec, TDateTime value) { return DateTimeToDBStr(withMSec, value); }

}  // namespace koru
