// Private to the dataset layer: the Firebird interface, the implementation
// records behind the public objects and the translation of client status
// vectors into this layer's exceptions. Include only from platform/db/*.cpp.
#pragma once

#include <firebird/Interface.h>

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/db/DB.h"

namespace koru::db_detail {

Firebird::IMaster* Master();
// True once Master() was first called (the client may have read its settings).
bool ClientStarted();
Firebird::IUtil* Util();

// Firebird's own message text for a status vector, lines joined by LF.
std::string StatusText(const Firebird::IStatus* status);
// Raises EIBInterBaseError "<context> -> <Firebird's message>".
[[noreturn]] void RaiseStatus(const Firebird::IStatus* status, const std::string& context);

// A status object with a throwing wrapper; disposes the status at the end.
class Status {
 public:
  Status() : raw_(Master()->getStatus()), wrapper_(raw_) {}
  ~Status() { raw_->dispose(); }
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;
  Firebird::ThrowStatusWrapper* operator&() { return &wrapper_; }
  Firebird::ThrowStatusWrapper* get() { return &wrapper_; }

 private:
  Firebird::IStatus* raw_;
  Firebird::ThrowStatusWrapper wrapper_;
};

struct FieldDesc {
  std::string name;
  TFieldType type = TFieldType::ftUnknown;
  unsigned sqlType = 0;
  int subType = 0;
  int scale = 0;
  unsigned length = 0;
  unsigned offset = 0;
  unsigned nullOffset = 0;
  unsigned charSet = 0;
};

// A prepared statement with what its dataset read of it once prepared.
struct PreparedStatement {
  Firebird::IStatement* stmt = nullptr;
  Firebird::IMessageMetadata* outMeta = nullptr;
  unsigned statementType = 0;
  unsigned outLength = 0;
  unsigned inCount = 0;
  std::vector<FieldDesc> fields;
};

// The statements a connection keeps prepared after their datasets let them
// go, the ones used longest ago freed first beyond the bound; a dataset of
// the same text takes one instead of preparing it again. Datasets of one
// connection may live on different threads in turn, hence the lock.
class StatementShelf {
 public:
  ~StatementShelf() { FreeAll(); }
  void SetBound(std::size_t most);
  std::size_t Bound() const;
  // Takes a statement of that text and dialect into Out; false when none is kept.
  bool Take(const std::string& sql, unsigned dialect, PreparedStatement& out);
  // Keeps the statement (false when the shelf keeps none: the caller frees it).
  bool Put(const std::string& sql, unsigned dialect, PreparedStatement& statement);
  std::size_t Count() const;
  // Frees every kept statement (before the connection goes).
  void FreeAll() noexcept;
  static void Free(PreparedStatement& statement) noexcept;

 private:
  struct Entry {
    std::string sql;
    unsigned dialect = 0;
    PreparedStatement statement;
  };
  mutable std::mutex lock_;
  std::list<Entry> entries_;  // newest first
  std::size_t bound_ = 0;
};

struct AttachmentImpl {
  Firebird::IAttachment* att = nullptr;
  unsigned charSetId = 0;  // of lc_ctype, used for text parameters
  StatementShelf shelf;
};

struct TransactionImpl {
  Firebird::ITransaction* tra = nullptr;
};


// Rows kept by a dataset: fixed-size copies of the output message in chunks,
// so that growing never moves a row already read.
class RowStore {
 public:
  void Reset(unsigned rowSize) {
    rowSize_ = rowSize;
    count_ = 0;
    chunks_.clear();
  }
  unsigned char* Append() {
    if (count_ % kChunkRows == 0 && count_ / kChunkRows >= chunks_.size())
      chunks_.emplace_back(new unsigned char[static_cast<std::size_t>(rowSize_) * kChunkRows]);
    unsigned char* p = chunks_[count_ / kChunkRows].get() +
                       static_cast<std::size_t>(count_ % kChunkRows) * rowSize_;
    ++count_;
    return p;
  }
  void DropLast() { --count_; }
  unsigned char* Row(std::size_t i) const {
    return chunks_[i / kChunkRows].get() + (i % kChunkRows) * rowSize_;
  }
  std::size_t Count() const { return count_; }
  void Clear() { Reset(rowSize_); }

 private:
  static constexpr std::size_t kChunkRows = 1024;
  unsigned rowSize_ = 0;
  std::size_t count_ = 0;
  std::vector<std::unique_ptr<unsigned char[]>> chunks_;
};

struct StatementImpl {
  Firebird::IStatement* stmt = nullptr;
  Firebird::IMessageMetadata* outMeta = nullptr;
  Firebird::IResultSet* cursor = nullptr;
  Firebird::IAttachment* att = nullptr;  // the attachment the statement was prepared on
  unsigned statementType = 0;
  unsigned outLength = 0;
  std::vector<FieldDesc> fields;
  RowStore rows;
  const unsigned char* current = nullptr;  // current row, or null
  std::vector<unsigned char> single;       // one-row buffer when rows are not kept
  // The status of the row fetches, made on the first one and kept: a new
  // status object per row costs two allocations from the client library's
  // shared memory pool, whose lock every thread reading rows then waits on.
  std::unique_ptr<Status> fetchStatus;
};

// Day numbers: Firebird counts dates from 1858-11-17, TDateTime from 1899-12-30.
inline constexpr int kFbDateToDelphi = 15018;
double FbTimestampToDateTime(int fbDate, unsigned fbTime);
void DateTimeToFb(double dt, int& fbDate, unsigned& fbTime);

}  // namespace koru::db_detail
