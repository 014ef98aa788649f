// The rows the counterparty forms work on: a client-side copy of a provider's
// packet that can be filtered, sorted, searched and edited, and that keeps
// every change as a delta record until it is applied to the provider in one
// call. Also the station server as these forms see it (two providers and the
// counterparty numbers), reached over the signed link.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/DataPacket.h"
#include "platform/db/Provider.h"

namespace koru {

class TServerConnection;

// What the counterparty forms need of the station server.
class IOrgServer {
 public:
  virtual ~IOrgServer() = default;
  virtual TDataPacket GetRecords(const std::string& provider, const std::string& commandText) = 0;
  virtual TApplyResult ApplyUpdates(const std::string& provider, const std::vector<TDeltaRecord>& delta) = 0;
  // "GetNewContragentNumber"(0).
  virtual std::int32_t NewContragentNumber() = 0;
  // count new numbers, in one call where the server can (the default asks
  // for one number at a time).
  virtual std::vector<std::int32_t> NewContragentNumbers(std::int32_t count) {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < count; ++i) out.push_back(NewContragentNumber());
    return out;
  }
};

// The station server behind a connection of the report client.
class TLinkOrgServer : public IOrgServer {
 public:
  explicit TLinkOrgServer(TServerConnection& connection) : conn_(connection) {}
  TDataPacket GetRecords(const std::string& provider, const std::string& commandText) override;
  TApplyResult ApplyUpdates(const std::string& provider, const std::vector<TDeltaRecord>& delta) override;
  std::int32_t NewContragentNumber() override;
  std::vector<std::int32_t> NewContragentNumbers(std::int32_t count) override;

 private:
  TServerConnection& conn_;
};

// A value as text (a null is empty; numbers in decimal; dates as
// dd.mm.yyyy), as integer (a null or a text that is no number is 0) and as
// date-time (0 for a null).
std::string DbText(const TDbValue& v);
std::int64_t DbInt(const TDbValue& v);
double DbDateTime(const TDbValue& v);

class TRecordSet {
 public:
  using TRow = std::vector<TDbValue>;
  // A row predicate; it sees the row and the set (for column lookups).
  using TRowFilter = std::function<bool(const TRecordSet&, const TRow&)>;

  explicit TRecordSet(std::string provider = {}) : provider_(std::move(provider)) {}

  const std::string& Provider() const { return provider_; }
  // The columns and rows of a packet replace what the set held (its pending
  // changes included); filters and the sort field stay and apply at once.
  void Load(const TDataPacket& packet);
  // Removes the columns not named (upper-case comparison); unknown names are ignored.
  void DropColumns(const std::vector<std::string>& names);
  void Clear();
  bool Active() const { return active_; }
  void Close();

  const std::vector<TPacketColumn>& Columns() const { return columns_; }
  // The column's index, -1 when there is none (names without letter case).
  int Col(const std::string& name) const;
  bool HasColumn(const std::string& name) const { return Col(name) >= 0; }

  // Rows kept by every filter, in the sort order.
  int RecordCount() const { return static_cast<int>(view_.size()); }
  bool IsEmpty() const { return view_.empty(); }
  // 1-based, 0 when there are no rows.
  int RecNo() const { return view_.empty() ? 0 : current_ + 1; }
  void SetRecNo(int recNo);
  void First();
  void Next();
  void Prior();
  bool Eof() const { return eof_; }
  // The shown row at a 0-based position (models).
  const TRow& RowAt(int i) const { return *view_.at(static_cast<std::size_t>(i)); }
  // Every row the set holds, shown or not.
  int AllCount() const { return static_cast<int>(rows_.size()); }
  const TRow& AllRow(int i) const { return *rows_.at(static_cast<std::size_t>(i)); }

  // The current row's values; a missing column reads as null.
  const TDbValue& Value(const std::string& name) const;
  std::string Text(const std::string& name) const { return DbText(Value(name)); }
  std::int64_t Int(const std::string& name) const { return DbInt(Value(name)); }
  bool IsNull(const std::string& name) const { return Value(name).IsNull(); }
  const TDbValue& Value(const TRow& row, const std::string& name) const;

  // Two filters that both must pass: a base filter and a further one
  // (search text); each null for none. Setting one re-reads the view and
  // keeps the current row when it is still shown.
  void SetBaseFilter(TRowFilter f);
  void SetFilter(TRowFilter f);
  // Ascending order by one column ('' for the order of arrival); equal
  // keys keep their order; texts compare without letter case, nulls first.
  void SetIndexFieldName(const std::string& name);
  const std::string& IndexFieldName() const { return index_; }

  // The first shown row whose column equals the value (texts exactly).
  bool Locate(const std::string& name, const TDbValue& value);
  // The first shown row whose text begins with prefix, without letter case.
  bool LocatePrefix(const std::string& name, const std::string& prefix);

  // Editing. Edit and Append start on the current row or a new one; Set
  // writes a field of it (and marks it to be written, changed or not);
  // Post keeps the row and logs the change; Cancel drops it. Delete logs
  // the removal of the current row and takes it out of the set.
  enum class TState { Browse, Edit, Insert };
  TState State() const { return state_; }
  void Edit();
  void Append();
  void Set(const std::string& name, TDbValue value);
  void Post();
  void Cancel();
  void Delete();
  // Edit of a row by its place among all rows (shown or not).
  void EditAt(int allIndex);
  // Removes every row the predicate picks (shown or not), logging one
  // delete for each set of identical rows; returns the rows removed.
  int DeleteRows(const TRowFilter& which);
  // Between these, posts and deletes do not re-read the view (many changes
  // in a row); EndBatch re-reads it.
  void BeginBatch();
  void EndBatch();
  // Whether the row being edited holds changes (a field was set).
  bool Modified() const;

  // The changes not yet applied, in the order made.
  const std::vector<TDeltaRecord>& Delta() const { return log_; }
  int ChangeCount() const { return static_cast<int>(log_.size()); }
  // Sends the changes; on success the log is emptied. A refused apply
  // raises EDatabaseError with the server's message, the log kept.
  void ApplyUpdates(IOrgServer& server);
  // Sends at most the first `most` changes in one call, which the server
  // writes whole or not at all; they leave the log on success. Returns how
  // many were sent.
  int ApplyUpdates(IOrgServer& server, std::size_t most);

 private:
  void Rebuild(const TRow* keep);
  bool Shows(const TRow& r) const;
  int RequireCol(const std::string& name) const;
  void Need(bool active, const char* what) const;

  std::string provider_;
  bool active_ = false;
  std::vector<TPacketColumn> columns_;
  std::vector<std::unique_ptr<TRow>> rows_;
  std::vector<TRow*> view_;
  int current_ = -1;
  bool eof_ = true;
  TRowFilter base_, filter_;
  std::string index_;
  TState state_ = TState::Browse;
  TRow buffer_, old_;
  TRow* editRow_ = nullptr;
  bool batch_ = false;
  std::vector<bool> touched_;
  std::vector<TDeltaRecord> log_;
};

}  // namespace koru
