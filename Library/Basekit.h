// Binding of the database utility library (Basekit.so): loads it when the
// deliverable starts, resolves its plain entry points by name and offers one
// wrapper per entry point the system calls, each adding the caller's module
// name. Also the helpers on database objects built on them
// (CreateIBDatabase, FreeIBDatabase, TimedFetchAll) and FBDateTimeToStr.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"

namespace koru {

// Loads the library and resolves its entry points (once; later calls do
// nothing). The library is looked for as <program folder>/Basekit.so, then
// C:\KORU\Basekit.so under the install root, then by bare name along the
// search path. When it cannot be loaded, the message "Модуль Basekit.so не
// загружен. В запуске приложения отказано!" is shown and the process ends
// with exit code 1. In a program (not a shared library) "FBInitLibrary" is
// called with a Null variant.
void BasekitUnitInit();
// Forgets the entry points; frees the library in a shared library, and in a
// program only when the environment variable BASEKITDLL_ISLOADED is exactly
// "1" (then "FBUnloadLibrary" is called first).
void BasekitUnitDone();
// The same steps with the program folder given (tests).
void BasekitUnitInitFrom(const std::string& programFolder);

// File name (with extension, without folder) of the module holding this unit.
const std::string& CallerModuleName();
// Full path of the library file that was loaded; empty when none.
std::string BasekitLoadedPath();
bool BasekitIsLoaded();

// Shows a start-up failure (stderr and the system log, as no window owner
// exists here) and ends the process at once with exit code 1.
[[noreturn]] void BasekitFatalStartupMessage(const std::string& text, const std::string& caption);

// Wrappers; errors of the library pass through unchanged.
bool FBConnectDB(TIBDatabase* db);
void FBDisconnectDB(TIBDatabase* db);
TIBTransaction* FBCreateTransaction(TIBDatabase* db, bool option, const std::string& name, TComponent* owner);
// Name is the component name of the new dataset (not its SQL). Tr none gives
// the dataset a transaction of its own; Owner, when given, frees the dataset.
TIBDataSet* FBCreateDataSetForWrite2(TIBDatabase* db, bool option, TIBTransaction* tr, TComponent* owner,
                                     const std::string& name);
TIBDataSet* FBCreateDataSetForRead2(TIBDatabase* db, bool option, TIBTransaction* tr, TComponent* owner,
                                    const std::string& name);
void FBLogMessage(const std::string& msg, unsigned char level);
void FBLogMessageFmt(std::string_view fmt, std::initializer_list<TVarRec> args, unsigned char level);
std::string GetFBPassword();
int GetFBPort();
// The deployment's default office database password (empty when not set).
std::string FBGetDefaultOfficePassword();

// A database object with user, password and character set, named Path when
// Port is 0 (embedded) or "Host/Port:Path"; a read-only default transaction
// "DefTran_RO" when createDefTran; connected when connect. On any failure the
// object is freed and the error passes on.
TIBDatabase* CreateIBDatabase(const std::string& path, const std::string& password, int port, bool createDefTran,
                              TComponent* owner, const std::string& userName, const std::string& host,
                              bool connect, const std::string& componentName, const std::string& charSet);
// Disconnects (when connected) and frees; the object is freed also when the
// disconnect raises, and the error passes on.
void FreeIBDatabase(TIBDatabase* db);
// Fetches every row; a fetch that took more than 3000 ms is logged through
// the library as "TAB:FETCHALL (d<database id>, <dataset name>, <ms> ms)".
void TimedFetchAll(TIBDataSet& ds);
// The millisecond tick source of TimedFetchAll (tests replace it; nullptr
// restores the steady clock).
using TickCountFunction = std::uint32_t (*)();
void SetTickCountFunction(TickCountFunction f);

// "2024-05-07 09:03:04.005" (or without milliseconds), for SQL literals.
std::string FBDateTimeToStr(bool withMSec, TDateTime value);

}  // namespace koru
