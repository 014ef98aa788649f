// Providers over one station database connection: a read-only transaction
// for every fetch (the client's command text included) and a write
// transaction in which one apply writes all its records or none. Calls are
// serialised per connection, since the connection and its two transactions
// are shared by every provider on it. Used by the report data module and by
// the station server's counterparty providers.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/db/IBDatabase.h"
#include "platform/db/Provider.h"

namespace koru {

class TIBDataSet;

// Rows one fetch may return, and the memory its rows may take.
inline constexpr int kProviderMaxRows = 500000;
inline constexpr std::size_t kProviderMaxBytes = 64u << 20;

// The shared connection: IBDB (SYSDBA, WIN1251), RTran (read_committed,
// rec_version, nowait, read) and WTran (read_committed, rec_version, nowait).
class TProviderSession {
 public:
  TProviderSession(std::string databaseName, std::string password);
  ~TProviderSession();
  TProviderSession(const TProviderSession&) = delete;
  TProviderSession& operator=(const TProviderSession&) = delete;

  // Connects when not connected (FBConnectDB). Call with Lock() held.
  void Connect();
  bool Connected() const { return IBDB.Connected(); }
  // Rolls back the active transactions and disconnects.
  void Close();
  std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(mutex_); }

  TIBDatabase IBDB;
  TIBTransaction RTran, WTran;

 private:
  std::recursive_mutex mutex_;
};

// How a provider writes a record of each change kind.
// Values: the table has no key; a deleted record removes the rows equal to
// it in every key field (see ApplyValuesDelete).
enum class TDeleteRule { Hard, Soft, Ignore, Waybill, Refuse, Values };
struct TProviderTable {
  std::string Table;
  std::vector<std::string> Keys;
  TDeleteRule Delete = TDeleteRule::Hard;
};

struct TProviderSpec {
  std::string Name;
  // A query provider takes the client's command text; a memory provider
  // (GetData set) refuses it.
  bool AllowCommandText = true;
  // The statement of a fetch without command text; empty: none (the client
  // must send one). Called with the session locked and connected.
  std::function<std::string(TProviderSession&)> Statement;
  // A memory provider's packet.
  std::function<TDataPacket(TProviderSession&)> GetData;
  // Runs before every fetch (with the session locked and connected).
  std::function<void(TProviderSession&)> BeforeGetRecords;
  // Where deltas are written; none: the provider takes no changes.
  std::unique_ptr<TProviderTable> Updates;
};

class TSessionProvider : public TProvider {
 public:
  TSessionProvider(TProviderSession& session, TProviderSpec spec);
  // A fetch and an apply run under the time limit of a caller's query
  // (CallerQueryTimeLimit): the engine stops a statement that outruns it.
  TDataPacket GetRecords(bool hasCommandText, const std::string& commandText) override;
  TApplyResult ApplyUpdates(const std::vector<TDeltaRecord>& delta) override;

 private:
  TDataPacket Fetch(bool hasCommandText, const std::string& commandText);
  void WriteRecord(const TDeltaRecord& rec, const class TTableColumns& columns);
  TProviderSession& session_;
  TProviderSpec spec_;
};

// Placeholders of the stored sales statement; a statement still holding one
// is never sent to the database.
bool HasStatementPlaceholder(const std::string& sql);

// The packet of an open dataset on the session's read transaction.
TDataPacket FetchPacket(TIBDataSet& ds);

}  // namespace koru
