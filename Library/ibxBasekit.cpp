// Object-style binding of the database utility library (see ibxBasekit.h).
#include "Library/ibxBasekit.h"

#include <dlfcn.h>

#include <cctype>

#include <filesystem>
#include <mutex>

#include "Library/Basekit.h"
#include "platform/basekit/BasekitApi.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"

namespace koru {

// Binds the database utility library at run time and forwards calls to it through a table of
// function pointers. Creating a TBasekit loads the library under a mutex, checks it and fills that
// table; the holder objects are made only afterwards, since one of them already calls the library.
// Each forwarding method looks up its pointer when called, raises an exception if it is null, and
// where the entry takes one adds the calling module's name. Destruction runs the other way round:
// handles go back to the library first, then it is closed and the table emptied.
TBasekit* BasekitUtils = nullptr;

namespace {

// Every slot starts null and stays null when the library lacks the name, so a missing entry shows
// up only when its operation is called, not while loading.
struct TIbxEntries {
  basekit::ibxFBCreateAndOpenDataSetFn CreateAndOpenDataSet = nullptr;
  basekit::ibxFBGetAndOpenDataSetFn GetAndOpenDataSet = nullptr;
  basekit::ibxFBGetDataSetFn GetDataSet = nullptr;
  basekit::ibxFBGetTableFieldValuesFn GetTableFieldValues = nullptr;
  basekit::ibxFBGetStringFn GetUserName = nullptr;
  basekit::ibxFBGetStringFn GetPassword = nullptr;
  basekit::ibxFBPoolAddConnectionProfileFn PoolAddConnectionProfile = nullptr;
  basekit::ibxFBPoolGetConnectionByProfileFn PoolGetConnectionByProfile = nullptr;
  basekit::ibxFBPoolReturnConnectionFn PoolReturnConnection = nullptr;
  basekit::ibxFBPoolGetSizeFn PoolGetSize = nullptr;
  basekit::ibxFBPoolGetProfileFn PoolGetProfile = nullptr;
  basekit::ibxFBFreeHandleFn FreeIniFile = nullptr;
  basekit::ibxFBHandleFn CreateDataBaseDesc = nullptr;
  basekit::ibxFBFreeHandleFn FreeDataBaseDesc = nullptr;
};

void* gIbxHandle = nullptr;
TIbxEntries gIbx;
// Guards loading and unloading only. The forwarding methods read gIbx without it, so no call may
// still be running when a TBasekit is destroyed.
std::mutex gIbxMutex;

// Names resolved after the package check, in this order; the system calls
// only those kept in TIbxEntries.
const char* const kIbxNames[] = {
    "ibxFBCreateConnection", "ibxFBConnectDB", "ibxFBDisconnectDB", "ibxFBFreeConnection",
    "ibxFBCreateTransaction", "ibxFBCreateDataSet", "ibxFBCreateAndOpenDataSet", "ibxFBGetDataSet",
    "ibxFBGetAndOpenDataSet", "ibxFBCreateAndOpenTable", "ibxFBExecQuery", "ibxFBGetTableFieldValues",
    "ibxFBUpdateRecordBase", "ibxFBInsertRecordBase", "ibxFBDeleteRecordBase", "ibxFBUpdateOrInsertRecordBase",
    "ibxBasekitVersion", "ibxFBSetUserName", "ibxFBGetUserName", "ibxFBSetPassword", "ibxFBGetPassword",
    "ibxFBCodePage", "ibxFBSetPort", "ibxFBGetPort", "ibxFBRecomputeIndexStatistics", "ibxFBGenID",
    "ibxFBGenIDEx", "ibxFBExecuteBlockFunc", "ibxFBExecuteBlockProc", "ibxFBWriteToLog", "ibxFBClearTable",
    "ibxFBPoolAddConnectionProfile", "ibxFBPoolAddDefaultConnectionProfile", "ibxFBPoolGetConnectionByProfile",
    "ibxFBPoolGetConnectionByParams", "ibxFBPoolGetDefaultConnection", "ibxFBPoolReturnConnection",
    "ibxFBPoolGetSize", "ibxFBBackupDatabaseOnServer", "ibxFBBackupDatabaseAndCopyFromServer",
    "ibxFBRestoreDatabaseOnServer", "ibxFBCopyBackupToServerAndRestoreDatabase", "ibxFBCreateIniFile",
    "ibxFBFreeIniFile", "ibxFBCreateDataBaseDesc", "ibxFBFreeDataBaseDesc", "ibxFBCheckDBStruct"};

// The slot's own type supplies the cast, so the slot must be declared with the signature the
// library really exports under that name; neither compiler nor loader compares the two.
template <class F>
void Take(F& slot, const char* name) {
  slot = reinterpret_cast<F>(dlsym(gIbxHandle, name));
}

// Runs with gIbxMutex held and gIbxHandle null. Each failure ends in BasekitFatalStartupMessage,
// which must not return, because the code after it uses the handle or the check function without
// testing it again.
void LoadIbxBasekitEntries() {
  CallerModuleName();
  const std::string name = basekit::kLibraryFileName;
  // A library of that name already in the process is taken (its use count
  // grows); otherwise the search path, which starts with the program's folder.
  gIbxHandle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  // RTLD_NOLOAD never loads anything: it yields a handle only for a library already in the
  // process. A null here therefore means "not loaded yet", not an error.
  if (!gIbxHandle) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::string besideProgram = exe.parent_path().string() + "/" + name;
    // When the link cannot be read, ec is set and exe is empty, which would make the path "/" plus
    // the name; testing ec first keeps that path from being tried.
    if (!ec && std::filesystem::exists(besideProgram, ec))
      gIbxHandle = dlopen(besideProgram.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  // Reached when there is no copy beside the program or that copy failed to load; the bare name
  // leaves the choice to the system loader's search path.
  if (!gIbxHandle) gIbxHandle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!gIbxHandle)
    BasekitFatalStartupMessage("Модуль \""_cp + name + "\" не загружен. \r\nВ запуске приложения отказано!"_cp,
                               "Error!");
  auto check = reinterpret_cast<basekit::ibxFBPackagesIsCorrectFn>(dlsym(gIbxHandle, "ibxFBPackagesIsCorrect"));
  if (!check)
    BasekitFatalStartupMessage("Модуль \""_cp + name +
                                   "\" загружен, однако он скомпилирован без директивы BASEKITDLL. "_cp +
                                   "В запуске приложения отказано!"_cp,
                               "Error!");
  // Hands over the address of this module's own type_info for TIBDatabase, by which the library
  // can tell whether both sides share one copy of the dataset layer. They must, because pointers
  // to its classes cross the boundary in both directions.
  if (!check(&typeid(TIBDatabase)))
    BasekitFatalStartupMessage("Модуль \""_cp + name +
                                   "\", либо вызывающий модуль скомпилированы без пакета \"ibxpress\", "_cp +
                                   "либо используются разные версии библиотеки IBX. "_cp +
                                   "В запуске приложения отказано!"_cp,
                               "Error!");
  // The results are dropped, so a name missing from the library is no error at this point.
  for (const char* n : kIbxNames) (void)dlsym(gIbxHandle, n);
  TIbxEntries& e = gIbx;
  Take(e.CreateAndOpenDataSet, "ibxFBCreateAndOpenDataSet");
  Take(e.GetAndOpenDataSet, "ibxFBGetAndOpenDataSet");
  Take(e.GetDataSet, "ibxFBGetDataSet");
  Take(e.GetTableFieldValues, "ibxFBGetTableFieldValues");
  Take(e.GetUserName, "ibxFBGetUserName");
  Take(e.GetPassword, "ibxFBGetPassword");
  Take(e.PoolAddConnectionProfile, "ibxFBPoolAddConnectionProfile");
  Take(e.PoolGetConnectionByProfile, "ibxFBPoolGetConnectionByProfile");
  Take(e.PoolReturnConnection, "ibxFBPoolReturnConnection");
  Take(e.PoolGetSize, "ibxFBPoolGetSize");
  Take(e.PoolGetProfile, "ibxFBPoolGetProfile");
  Take(e.FreeIniFile, "ibxFBFreeIniFile");
  Take(e.CreateDataBaseDesc, "ibxFBCreateDataBaseDesc");
  Take(e.FreeDataBaseDesc, "ibxFBFreeDataBaseDesc");
}

// Settings name Windows paths; the library opens the file they stand for here.
std::string LocalDbPath(const std::string& path) {
  // Takes only a drive letter, a colon and a slash of either kind: "C:\KORU\a" is mapped, while
  // "/db/a", "C:a" and a plain alias pass unchanged. The cast matters because isalpha is undefined
  // for negative values, which bytes above 127 can be where char is signed.
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
      (path[2] == '\\' || path[2] == '/'))
    return MapPath(path);
  return path;
}

// Returns the pointer so that check and call fit in one expression. The name in the message is the
// operation's, not the exported symbol's.
template <class F>
F Entry(F f, const char* operation) {
  if (!f) throw Exception(std::string("TBasekit: ") + operation + " = nil");
  return f;
}

}  // namespace

void TfbPool::AddConnectionProfile(const std::string& profile, const std::string& host, int port,
                                   const std::string& path, const std::string& user, const std::string& password,
                                   const std::string& charSet) {
  Entry(gIbx.PoolAddConnectionProfile, "AddConnectionProfile")(profile, host, port, LocalDbPath(path), user,
                                                                password, charSet, CallerModuleName());
}

TIBDatabase* TfbPool::GetConnectionByProfile(const std::string& profile, TIBTransaction** trOut, int a,
                                             unsigned char b, unsigned char c) {
  return Entry(gIbx.PoolGetConnectionByProfile, "GetConnectionByProfile")(profile, trOut, a, b, c,
                                                                           CallerModuleName());
}

void TfbPool::ReturnConnection(TIBDatabase* db) {
  Entry(gIbx.PoolReturnConnection, "ReturnConnection")(db, CallerModuleName());
}

void TfbPool::GetSize(const std::string& profile, int& open, int& borrowed) {
  Entry(gIbx.PoolGetSize, "GetSize")(profile, open, borrowed);
}

bool TfbPool::GetProfile(const std::string& profile, std::string& host, int& port, std::string& path,
                         std::string& user, std::string& charSet) {
  return Entry(gIbx.PoolGetProfile, "GetProfile")(profile, host, port, path, user, charSet);
}

// The handle belongs to the library, so it is freed by the library's own function, and that must
// happen while the library is still loaded.
TfbIniCreator::~TfbIniCreator() {
  if (Ini && gIbx.FreeIniFile) gIbx.FreeIniFile(Ini);
  Ini = nullptr;
}

// Needs a filled gIbx, so it may be created only after loading. A missing entry leaves Desc null
// instead of raising, so users of Desc must allow for null.
TfbDBStructCreator::TfbDBStructCreator() {
  if (Desc && gIbx.FreeDataBaseDesc) gIbx.FreeDataBaseDesc(Desc);
  Desc = gIbx.CreateDataBaseDesc ? gIbx.CreateDataBaseDesc() : nullptr;
}

TfbDBStructCreator::~TfbDBStructCreator() {
  if (Desc && gIbx.FreeDataBaseDesc) gIbx.FreeDataBaseDesc(Desc);
  Desc = nullptr;
}

TBasekit::TBasekit() {
  {
    std::lock_guard<std::mutex> lock(gIbxMutex);
    // A handle left by an earlier object is reused, so the library is loaded and checked once per
    // binding.
    if (!gIbxHandle) LoadIbxBasekitEntries();
  }
  Pool = std::make_unique<TfbPool>();
  IniCreator = std::make_unique<TfbIniCreator>();
  BackupRestore = std::make_unique<TfbBackupRestore>();
  DBStructCreator = std::make_unique<TfbDBStructCreator>();
}

TBasekit::~TBasekit() {
  // The members are released by hand because they would otherwise be destroyed after this body,
  // when dlclose has already run and their destructors could no longer call the library.
  Pool.reset();
  BackupRestore.reset();
  IniCreator.reset();
  DBStructCreator.reset();
  std::lock_guard<std::mutex> lock(gIbxMutex);
  if (gIbxHandle) {
    dlclose(gIbxHandle);
    gIbxHandle = nullptr;
    // Emptying the table turns a late call into the "= nil" exception instead of a jump into
    // unloaded code.
    gIbx = TIbxEntries{};
  }
}

TIBDataSet* TBasekit::FBCreateAndOpenDataSet(TIBDatabase* db, TIBTransaction* tr, const std::string& sql,
                                             const std::vector<std::string>& paramNames,
                                             const std::vector<Variant>& paramValues, int extra) {
  return Entry(gIbx.CreateAndOpenDataSet, "FBCreateAndOpenDataSet")(db, tr, sql, paramNames, paramValues, extra,
                                                                     CallerModuleName());
}

TIBDataSet* TBasekit::FBGetAndOpenDataSet(TIBDatabase* db, TIBTransaction* tr, const std::string& sql,
                                          const std::vector<std::string>& paramNames,
                                          const std::vector<Variant>& paramValues) {
  return Entry(gIbx.GetAndOpenDataSet, "FBGetAndOpenDataSet")(db, tr, sql, paramNames, paramValues,
                                                               CallerModuleName());
}

TIBDataSet* TBasekit::FBGetDataSet(TIBDatabase* db, TIBTransaction* tr, const std::string& sql) {
  return Entry(gIbx.GetDataSet, "FBGetDataSet")(db, tr, sql, CallerModuleName());
}

Variant TBasekit::FBGetTableFieldValues(TIBDatabase* db, TIBTransaction* tr, const std::string& table,
                                        const std::string& field, const std::vector<std::string>& keyFields,
                                        const std::vector<Variant>& keyValues, const Variant& defaultValue) {
  // The library entry works on lists of fields; here one field and one default go in as
  // one-element lists, and the first value comes back.
  std::vector<Variant> values;
  Entry(gIbx.GetTableFieldValues, "FBGetTableFieldValues")(db, tr, table, {field}, keyFields, keyValues,
                                                            {defaultValue}, CallerModuleName(), values);
  return values.empty() ? defaultValue : values[0];
}

std::string TBasekit::GetPassword() { return Entry(gIbx.GetPassword, "GetPassword")(); }
std::string TBasekit::GetUserName() { return Entry(gIbx.GetUserName, "GetUserName")(); }

// A second call keeps the existing object. The test is not locked, so this belongs in
// single-threaded start-up.
void IbxBasekitUnitInit() {
  if (!BasekitUtils) BasekitUtils = new TBasekit();
}

// Harmless when nothing was created. Clearing the pointer lets a later IbxBasekitUnitInit bind the
// library afresh.
void IbxBasekitUnitDone() {
  delete BasekitUtils;
  BasekitUtils = nullptr;
}

}  // namespace koru
