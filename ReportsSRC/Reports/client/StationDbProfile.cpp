// The station database's pool profile (see StationDbProfile.h).
#include "ReportsSRC/Reports/client/StationDbProfile.h"

#include "Library/AbstractPayment.h"
#include "Library/HostCallbacks.h"
#include "Library/ibxBasekit.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"

namespace koru {
namespace {

std::string HostText(std::int32_t id) {
  if (!HostGetValue) return std::string();
  const Variant v = AskHostValue(HostGetValue, id);
  return VarIsClear(v) || v.IsNull() ? std::string() : VarToStr(v);
}

}  // namespace

bool StationDbOf(int workMode, const std::string& dataFolder, const std::string& serverHost, TStationDb& db) {
  if (workMode == 3 || dataFolder.empty()) return false;
  db.Path = dataFolder;
  if (db.Path.back() != '\\' && db.Path.back() != '/') db.Path += db.Path.find('/') != std::string::npos ? "/" : "\\";
  db.Path += "VELKMOVRA.FDB";
  // The station server program has the database on its own computer; a
  // workplace reaches it over the database server of the station's computer.
  db.Host = workMode == 0 ? std::string() : serverHost;
  return true;
}

namespace {

// The station database the host's values name now; raises when they name none.
TStationDb StationDbOfTheHost() {
  if (!BasekitUtils) IbxBasekitUnitInit();
  if (!BasekitUtils || !BasekitUtils->Pool) throw Exception("Пул соединений не создан"_cp);
  TStationDb db;
  if (!StationDbOf(WorkMode, HostText(5), HostText(7), db))
    throw Exception("База данных станции не задана (нет папки данных или рабочее место офиса)"_cp);
  return db;
}

void Register(const TStationDb& db) {
  BasekitUtils->Pool->AddConnectionProfile(kStationDbProfile, db.Host, 0, db.Path, BasekitUtils->GetUserName(),
                                           BasekitUtils->GetPassword(), "WIN1251");
}

}  // namespace

void EnsureStationDbProfile() {
  if (!BasekitUtils) IbxBasekitUnitInit();
  if (!BasekitUtils || !BasekitUtils->Pool) throw Exception("Пул соединений не создан"_cp);
  std::string host, path, user, charSet;
  int port = 0;
  if (BasekitUtils->Pool->GetProfile(kStationDbProfile, host, port, path, user, charSet)) return;
  Register(StationDbOfTheHost());
}

void RegisterStationDbProfileAtStart() {
  if (!BasekitUtils || WorkMode == 3) return;
  try {
    // Registered afresh at every start: what an earlier start of the client
    // in this process registered (another install root or data folder) is
    // replaced, and its idle connections closed; the same parameters keep
    // the pool's connections.
    Register(StationDbOfTheHost());
  } catch (const std::exception& e) {
    try {
      ReportsLogger().Write("Профиль \"GSMDBProfile\" не зарегистрирован: "_cp + e.what(), 2);
    } catch (...) {
    }
  }
}

}  // namespace koru
