// The request object's database access over the database utility library
// and the Firebird dataset layer (see ApiFirebird.h).
// The dataset layer has a TParam class of its own.
#define KORU_NO_TPARAM_ALIAS
#include "jsongate/ApiFirebird.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

#include "Library/Basekit.h"
#include "Library/OfcDBUtils.h"
#include "Library/ibxBasekit.h"
#include "jsongate/Api.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

void TWalkDatabaseDeleter::operator()(TIBDatabase* db) const noexcept {
  try {
    FreeIBDatabase(db);
  } catch (...) {
    // FreeIBDatabase frees the object before it passes the error on.
  }
}

TWalkDatabase ConnectWalkDatabase(const std::string& windowsFile) {
  TWalkDatabase db(CreateIBDatabase(windowsFile, GetFBPassword(), GetFBPort(), true, nullptr, "SYSDBA", "127.0.0.1",
                                    false, "", "WIN1251"));
  FBConnectDB(db.get());
  return db;
}

void FillClientDataSet(TIBDataSet& source, TClientDataSet& target) {
  try {
    const double ticks = static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count() &
        0xFFFFFFFF);
    const double thread = static_cast<double>(::syscall(SYS_gettid));
    const double identity = static_cast<double>(reinterpret_cast<std::uintptr_t>(&target));
    std::unique_ptr<TDataSetProvider> provider(new TDataSetProvider(target.Owner()));
    provider->SetName(Format("APIjsonProvider_%.0f_%.0f_%.0f", {ticks, thread, identity}));
    provider->DataSet = &source;
    target.ProviderName = provider->Name();
    try {
      target.Open();
    } catch (...) {
      target.ProviderName.clear();
      throw;
    }
    target.ProviderName.clear();
  } catch (const std::exception& e) {
    throw EJsonAPIError(Format("ЗаполнениеКлиентДатаСета: %s"_cp, {MessageOf(e)}), 500);
  }
}

void UseFirebirdWalk() {
  BasekitUnitInit();
  IbxBasekitUnitInit();
  // The office connection: the profile is registered from the shared
  // settings for every request, so that a changed cnf.set applies at once.
  TAPI::TOfficeConnector connector = []() {
    BuildOfficeDBConnection(true);
    TIBDatabase* db = BasekitUtils->Pool->GetConnectionByProfile("OfficeDB", nullptr, 0, 2, 3);
    return TAPI::TOfficeDBHandle(db, [](TIBDatabase* d) {
      try {
        BasekitUtils->Pool->ReturnConnection(d);
      } catch (...) {
        // The request is over; a connection the pool refuses is its own concern.
      }
    });
  };
  auto office = [](TAPI& api, const std::string& sql) {
    std::vector<TAPI::TOfficeRow> rows;
    TIBDatabase* db = api.OfficeDB();
    if (!db) throw EJsonAPIError("ProcessAllOfficeMOVRA: нет подключения к БД офиса"_cp);
    std::unique_ptr<TIBDataSet> ds(BasekitUtils->FBGetAndOpenDataSet(db, nullptr, sql, {}, {}));
    TField& number = ds->FieldByName("MOVRANUMBER");
    TField& name = ds->FieldByName("MOVRANAME");
    for (; !ds->Eof(); ds->Next()) {
      TAPI::TOfficeRow row;
      row.Number = number.AsInteger();
      row.Name = name.AsString();
      for (int i = 0; i < ds->FieldCount(); ++i)
        row.Fields.emplace_back(AnsiUpperCase(ds->Fields(i).FieldName()), ds->Fields(i).AsString());
      rows.push_back(std::move(row));
    }
    ds->Close();
    return rows;
  };
  auto station = [](TAPI&, const std::string& file, std::function<void(TIBDatabase*)> body) {
    TWalkDatabase db = ConnectWalkDatabase(file);
    body(db.get());
  };
  TAPI::SetDatabaseAccess(office, station, connector);
}

}  // namespace koru
