// Defaults of the frame's outside services.
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"

#include <cstdlib>

#include "Library/Basekit.h"
#include "platform/db/EngineRoot.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/MemorySettings.h"
#include "platform/win/RootPath.h"

namespace koru {

TFrameHooks& FrameHooks() {
  static TFrameHooks hooks;
  return hooks;
}

bool HasHostGetter() { return FrameHooks().GetValue != nullptr; }

Variant AskHost(std::int32_t id, std::int32_t sub) {
  TGetValueProc g = FrameHooks().GetValue;
  if (!g) throw EReportFrameError("GetValue: host value getter not assigned (" + std::to_string(id) + ")");
  return AskHostValue(g, id, sub);
}

int FrameWorkMode() {
  if (FrameHooks().WorkMode) return FrameHooks().WorkMode();
  if (!HasHostGetter()) return -1;
  return AskHost(HostValue::WorkMode).AsInteger();
}

bool FrameIsOfficeMode() {
  if (FrameHooks().IsOfficeMode) return FrameHooks().IsOfficeMode();
  return FrameWorkMode() == 3;
}

void ReportsLog(int level, const std::string& text) {
  if (FrameHooks().Log) FrameHooks().Log(level, text);
}

// A statement report groups or orders a whole period's sales; the engine
// sorts them in the report's own process. With the engine's default
// temporary space (64 MB held in memory) that sort grew the process by about
// 240 bytes a sale, far beyond the report it serves; capped at 1 MB, the
// rest of a big sort goes to the engine's temporary files and a report's
// memory follows its output instead of the station's history.
const char* const kReportEngineSettings =
    "# Settings of the embedded Firebird engine of the report library.\n"
    "# SuperClassic: each attachment with its own page cache, the station's\n"
    "# databases open to the installation's other programs at the same time.\n"
    "ServerMode = SuperClassic\n"
    "# Sorts keep at most this much in memory, the rest in temporary files.\n"
    "TempCacheLimit = 1M\n";

void UseReportMemorySettings() { GiveBackLargeBlocks(); }

bool UseReportEngineRoot(bool writeMissing) {
  if (EngineStarted()) return false;
  if (const char* set = std::getenv("FIREBIRD"); set && *set) return false;
  try {
    const std::string folder = MapPath(kReportEngineFolder);
    if (writeMissing) EnsureEngineSettings(folder, kReportEngineSettings);
    return UseEngineRoot(folder);
  } catch (const std::exception& e) {
    ReportsLog(2, "Firebird: " + ExceptionMessage(e));
    return false;
  }
}

namespace {

// The utility library's login and port, as the custom function and the
// JSON service open the station database.
std::unique_ptr<TIBDatabase> ConnectDatabase(const std::string& host, const std::string& path) {
  std::unique_ptr<TIBDatabase> db(CreateIBDatabase(path, GetFBPassword(), GetFBPort(), false, nullptr, "SYSDBA",
                                                   host, false, "RepGSM", "WIN1251"));
  auto* tr = new TIBTransaction(db.get());
  tr->SetDefaultDatabase(db.get());
  db->SetDefaultTransaction(tr);
  FBConnectDB(db.get());
  return db;
}

}  // namespace

std::unique_ptr<TIBDatabase> OpenStationDatabase(const std::string& path) {
  if (FrameHooks().OpenDatabase) return FrameHooks().OpenDatabase(path);
  return ConnectDatabase("127.0.0.1", path);
}

std::unique_ptr<TIBDatabase> OpenServerDatabase(const std::string& host, const std::string& path) {
  return ConnectDatabase(host, path);
}

}  // namespace koru
