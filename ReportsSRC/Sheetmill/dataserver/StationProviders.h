// The station server's own providers for the counterparty forms:
// "OrgListProvider" (rows of CONTRAGENT; inserts and modifications found by
// CONTR_ID) and "OrgTypeProvider" (rows of CONTRAGENTTYPE, found by CONTR_ID,
// CTYPE and PARAM1; deletions too), both serving the client's command text, and the
// counterparty numbers of GetNewContragentNumber; and its journals the report
// client reads: "SmLogProvider" (the shift list of SMLOG) and
// "PrxLogProvider" (the receipt journal of PRX), both read-only and serving
// a command text too (the client's dispenser and truck lists). Created by the station
// server program on its provider owner.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ReportsSRC/Sheetmill/dataserver/DataProviders.h"

namespace koru {

class TStationProviders {
 public:
  // Registers both providers on owner; unregisters them when destroyed.
  TStationProviders(TProviderOwner& owner, const std::string& databaseName, const std::string& password);
  ~TStationProviders();
  TStationProviders(const TStationProviders&) = delete;
  TStationProviders& operator=(const TStationProviders&) = delete;

  // A CONTR_ID no other counterparty uses, drawn under the identifier
  // generator's lock against the table's current maximum.
  std::int32_t NewContragentNumber() { return NewContragentNumbers(1); }
  // count consecutive such numbers in one draw; the first is returned.
  std::int32_t NewContragentNumbers(std::int32_t count);

 private:
  TProviderOwner& owner_;
  TProviderSession session_;
  std::vector<std::unique_ptr<TSessionProvider>> providers_;
};

}  // namespace koru
