// The station server's counterparty providers and numbers.
#include "ReportsSRC/Sheetmill/dataserver/StationProviders.h"

#include "ReportsSRC/Sheetmill/dataserver/IdGenerator.h"
#include "platform/db/IBDataSet.h"

namespace koru {

TStationProviders::TStationProviders(TProviderOwner& owner, const std::string& databaseName,
                                     const std::string& password)
    : owner_(owner), session_(databaseName, password) {
  auto add = [&](const char* name, const char* table, std::vector<std::string> keys, TDeleteRule rule) {
    TProviderSpec s;
    s.Name = name;
    s.Updates = std::make_unique<TProviderTable>(TProviderTable{table, std::move(keys), rule});
    providers_.push_back(std::make_unique<TSessionProvider>(session_, std::move(s)));
  };
  add("OrgListProvider", "CONTRAGENT", {"CONTR_ID"}, TDeleteRule::Refuse);
  // A category row has no key: a counterparty may have several rows of one
  // category (one per pay type), told apart only by PARAM1.
  add("OrgTypeProvider", "CONTRAGENTTYPE", {"CONTR_ID", "CTYPE", "PARAM1"}, TDeleteRule::Values);
  std::size_t done = 0;
  try {
    for (; done < providers_.size(); ++done) owner_.RegisterProvider(*providers_[done]);
  } catch (...) {
    while (done > 0) owner_.UnRegisterProvider(*providers_[--done]);
    throw;
  }
}

TStationProviders::~TStationProviders() {
  for (auto& p : providers_) {
    try {
      owner_.UnRegisterProvider(*p);
    } catch (...) {
    }
  }
}

std::int32_t TStationProviders::NewContragentNumber() {
  auto lock = session_.Lock();
  session_.Connect();
  auto currentMax = [&]() -> std::int64_t {
    TIBDataSet ds;
    ds.SetDatabase(&session_.IBDB);
    ds.SetTransaction(&session_.RTran);
    ds.SetSQL("SELECT MAX(CONTR_ID) FROM CONTRAGENT");
    ds.Open();
    const std::int64_t max = ds.Eof() || ds.Fields(0).IsNull() ? 0 : ds.Fields(0).AsLargeInt();
    ds.Close();
    session_.RTran.Commit();
    return max;
  };
  return DrawReseededID(GenIdKey(session_.IBDB.DatabaseName, "CONTRAGENT", "CONTR_ID"), currentMax, 1);
}

}  // namespace koru
