// The request object's database access over the Firebird dataset layer.
#include "jsongate/ApiFirebird.h"

#include "jsongate/Api.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace {

bool IsServerText(const std::string& s) {
  // "host/port:path" or "host:path" with a host longer than a drive letter.
  auto colon = s.find(':');
  return colon != std::string::npos && colon > 1;
}

std::unique_ptr<TIBDatabase> Connect(const std::string& name, const TFirebirdWalkConfig& c) {
  auto db = std::make_unique<TIBDatabase>();
  db->DatabaseName = name;
  db->Params.SetValue("user_name", c.User);
  if (!c.Password.empty()) db->Params.SetValue("password", c.Password);
  db->Params.SetValue("lc_ctype", "WIN1251");
  db->LoginPrompt = false;
  auto* tr = new TIBTransaction(db.get());
  tr->SetDefaultDatabase(db.get());
  tr->Params = {"read", "read_committed", "rec_version", "nowait"};
  db->SetDefaultTransaction(tr);
  db->Open();
  return db;
}

}  // namespace

std::string StationConnectionText(const TFirebirdWalkConfig& c, const std::string& windowsFile) {
  if (c.Port != 0) return c.Host + "/" + std::to_string(c.Port) + ":" + windowsFile;
  return MapPath(windowsFile);
}

void UseFirebirdWalk(const TFirebirdWalkConfig& config) {
  TAPI::TOfficeConnector connector;
  if (!config.OfficeDatabase.empty()) {
    connector = [config]() {
      std::string name = IsServerText(config.OfficeDatabase) ? config.OfficeDatabase : MapPath(config.OfficeDatabase);
      return TAPI::TOfficeDBHandle(Connect(name, config).release(), [](TIBDatabase* db) { delete db; });
    };
  }
  auto office = [](TAPI& api, const std::string& sql) {
    std::vector<TAPI::TOfficeRow> rows;
    TIBDatabase* db = api.OfficeDB();
    if (!db) throw EJsonAPIError("ProcessAllOfficeMOVRA: нет подключения к БД офиса"_cp);
    TIBDataSet ds;
    ds.SetDatabase(db);
    ds.SetTransaction(db->DefaultTransaction());
    ds.SetSQL(sql);
    ds.Open();
    for (; !ds.Eof(); ds.Next()) {
      TAPI::TOfficeRow row;
      row.Number = ds.FieldByName("MOVRANUMBER").AsInteger();
      row.Name = ds.FieldByName("MOVRANAME").AsString();
      for (int i = 0; i < ds.FieldCount(); ++i)
        row.Fields.emplace_back(AnsiUpperCase(ds.Fields(i).FieldName()), ds.Fields(i).AsString());
      rows.push_back(std::move(row));
    }
    ds.Close();
    return rows;
  };
  auto station = [config](TAPI&, const std::string& file, std::function<void(TIBDatabase*)> body) {
    std::unique_ptr<TIBDatabase> db = Connect(StationConnectionText(config, file), config);
    body(db.get());
    db->Close();
  };
  TAPI::SetDatabaseAccess(office, station, connector);
}

}  // namespace koru
