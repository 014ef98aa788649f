// Database connection and transaction objects over the Firebird client. A
// database name that is a plain path opens the file embedded (in-process
// engine); "host/port:path" or "host:path" goes through a Firebird server.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/DB.h"

namespace koru {

class TIBTransaction;
class TIBDataSet;

namespace db_detail {
struct AttachmentImpl;
struct TransactionImpl;
}  // namespace db_detail

// Connection parameters, kept as "name=value" pairs in the order they were set
// ("user_name", "password", "lc_ctype", "sql_role_name").
class TDbParams {
 public:
  void SetValue(const std::string& name, const std::string& value);
  std::string Value(const std::string& name) const;
  bool Has(const std::string& name) const;
  void Clear() { items_.clear(); }
  const std::vector<std::pair<std::string, std::string>>& Items() const { return items_; }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

class TIBDatabase : public TComponent {
 public:
  explicit TIBDatabase(TComponent* owner = nullptr);
  ~TIBDatabase() override;

  // Path, "host/port:path" or "host:path".
  std::string DatabaseName;
  TDbParams Params;
  bool LoginPrompt = false;  // kept for the callers' sake; no prompt exists here
  // SQL dialect of statements (3).
  int SQLDialect = 3;

  // Connects; raises EIBInterBaseError with the server's message and the
  // database name (never the password) on failure.
  void Open();
  // Rolls back open transactions and disconnects.
  void Close();
  bool Connected() const;
  // True when the connection answers a round trip to the engine or server;
  // false when it is broken (or not connected).
  bool Ping() noexcept;
  // Asks the engine, from any thread, to stop the statement now running on
  // this connection; it then fails with the engine's "operation was
  // cancelled". ClearCancel, called by the thread that uses the connection
  // once the statement is over, drops a request that came too late to stop
  // anything, so it cannot stop the next statement.
  void CancelOperation() noexcept;
  void ClearCancel() noexcept;
  void SetConnected(bool on) { on ? Open() : Close(); }
  // Keeps up to Most statements prepared once their datasets close or
  // change their text (those used longest ago are freed first), for a
  // dataset of the same text on this connection to take instead of
  // preparing it again; they are freed when the connection closes. For a
  // connection kept open between many alike requests. 0 (the default)
  // frees each with its dataset.
  void KeepPreparedStatements(std::size_t most);
  std::size_t KeptStatementCount() const;
  // Creates the database file (or server database) named by DatabaseName with
  // the given page size and default character set, and stays connected.
  // forcedWrites false: the engine no longer waits for each written page to
  // reach the disk, in this and every later attachment (a database that may
  // be lost with the machine: tests, a demo).
  void CreateDatabase(int pageSize = 8192, const std::string& defaultCharSet = "WIN1251", bool forcedWrites = true);
  // Drops the connected database.
  void DropDatabase();

  TIBTransaction* DefaultTransaction() const { return defaultTransaction_; }
  void SetDefaultTransaction(TIBTransaction* tr) { defaultTransaction_ = tr; }

  // Runs one statement that returns no rows, in its own transaction
  // (committed on success) or in tr when given.
  void ExecuteImmediate(const std::string& sql, TIBTransaction* tr = nullptr);

  // Implementation access for the objects of this layer.
  db_detail::AttachmentImpl* Impl() const { return impl_.get(); }
  // Transactions register themselves so that Close can end them.
  void AttachTransaction(TIBTransaction* tr);
  void DetachTransaction(TIBTransaction* tr);
  // Datasets register themselves so that they forget a database that is freed.
  void AttachDataSet(TIBDataSet* ds);
  void DetachDataSet(TIBDataSet* ds);

 private:
  std::unique_ptr<db_detail::AttachmentImpl> impl_;
  TIBTransaction* defaultTransaction_ = nullptr;
  std::vector<TIBTransaction*> transactions_;
  std::vector<TIBDataSet*> datasets_;
};

class TIBTransaction : public TComponent {
 public:
  explicit TIBTransaction(TComponent* owner = nullptr);
  ~TIBTransaction() override;

  TIBDatabase* DefaultDatabase() const { return database_; }
  void SetDefaultDatabase(TIBDatabase* db);
  // Parameter lines ("read_committed", "rec_version", "nowait", "read",
  // "concurrency", "wait", ...), as in a transaction parameter text with one
  // option per line; an empty list gives the server's default (concurrency, wait).
  std::vector<std::string> Params;
  // Sets Params from a text whose lines are separated by CR LF (or LF).
  void SetParamsText(const std::string& text);

  void StartTransaction();
  void Commit();
  void Rollback();
  void CommitRetaining();
  void RollbackRetaining();
  bool InTransaction() const;
  // True when Params make a read-only read-committed transaction: the engine
  // counts it committed from its start, and each statement in it sees what
  // was committed when it runs, as in a transaction started anew.
  bool ReadsCommittedOnly() const;
  // True while a dataset uses the transaction.
  bool HasDataSets() const { return !datasets_.empty(); }
  // Starts the transaction when it is not running yet.
  void EnsureStarted();

  db_detail::TransactionImpl* Impl() const { return impl_.get(); }
  // Datasets register themselves so that ending the transaction closes them.
  void AttachDataSet(TIBDataSet* ds);
  void DetachDataSet(TIBDataSet* ds);
  // Called by the database before it disconnects: frees the statements of
  // the datasets and rolls back.
  void DatabaseClosing();

 private:
  void CloseDataSets();
  std::unique_ptr<db_detail::TransactionImpl> impl_;
  TIBDatabase* database_ = nullptr;
  std::vector<TIBDataSet*> datasets_;
};

}  // namespace koru
