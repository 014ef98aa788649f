// Defaults of the frame's outside services.
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"

#include "Library/Basekit.h"
#include "platform/db/IBDatabase.h"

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
