// The report data module the station server borrows from the report
// library: twelve providers over the station database (waybills and their
// lines, dispenser journal, sales, new waybill numbers, ad-hoc queries,
// scanned documents and their types), registered on the server's owner in a
// fixed order while the module lives. The connection opens on first use.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ReportsSRC/Sheetmill/dataserver/DataProviders.h"

namespace koru {

struct TDataModuleOptions {
  std::string DatabaseName;  // host value 69
  std::string Password;      // the database utility library's password
  int WorkMode = 0;          // host value 46; 3 = office
};

class TDCOMDataModule {
 public:
  // Builds the providers and registers them on owner in order. A failure
  // unregisters what was registered and raises.
  TDCOMDataModule(TProviderOwner& owner, TDataModuleOptions options);
  // Unregisters the providers in the same order, rolls back the active
  // transactions and closes the connection.
  ~TDCOMDataModule();
  TDCOMDataModule(const TDCOMDataModule&) = delete;
  TDCOMDataModule& operator=(const TDCOMDataModule&) = delete;

  TSessionProvider* Provider(const std::string& name);
  const std::vector<std::unique_ptr<TSessionProvider>>& Providers() const { return providers_; }
  TProviderSession& Session() { return session_; }
  // The sales statement with the creation placeholders filled, before the
  // window is put in (it keeps "#INDEXSALE#").
  const std::string& LogTranTemplate() const { return logTranSql_; }
  // The upper end of the last sales window (0 before the first).
  int MaxIndexSale() const { return maxIndexSale_; }

 private:
  std::string WindowedLogTranSql(TProviderSession& s);
  TProviderOwner& owner_;
  TDataModuleOptions options_;
  TProviderSession session_;
  std::string logTranSql_;
  int maxIndexSale_ = 0;
  std::vector<std::unique_ptr<TSessionProvider>> providers_;
  std::size_t registered_ = 0;
};

// The sales statement as stored, and with the creation placeholders filled.
const std::string& StoredLogTranSql();
std::string BuildLogTranSQL(const std::string& stored);

}  // namespace koru
