// The dataset provider as remote clients see it: a named source of data
// packets (optionally for the client's own command text) that takes back the
// client's changes as a delta, and the owner on which providers are made
// reachable by name. Concrete providers live with the modules that serve
// them; the station server routes client calls to the registered ones.
#pragma once

#include <string>
#include <vector>

#include "platform/db/DataPacket.h"

namespace koru {

// A provider refused a call (unknown name, command text it does not take).
KORU_EXCEPTION(EProviderError, EDatabaseError);

enum class TUpdateKind { ukModify = 0, ukInsert = 1, ukDelete = 2 };

// One field of a changed record: the value before the change (none for an
// inserted record) and the new value, which counts only when Assigned (the
// client set or changed it); an assigned null is a real null.
struct TDeltaField {
  std::string Name;
  TDbValue OldValue;
  TDbValue NewValue;
  bool Assigned = false;
  bool operator==(const TDeltaField&) const = default;
};

struct TDeltaRecord {
  TUpdateKind Kind = TUpdateKind::ukModify;
  std::vector<TDeltaField> Fields;
  // Name compared without letter case; nullptr when the record has none.
  const TDeltaField* Find(const std::string& name) const;
  bool operator==(const TDeltaRecord&) const = default;
};

struct TRecordError {
  int Record = 0;  // 0-based position in the delta
  std::string Message;
  bool operator==(const TRecordError&) const = default;
};

// Applied counts the records written; with an error nothing is written.
struct TApplyResult {
  int Applied = 0;
  std::vector<TRecordError> Errors;
};

class TProvider {
 public:
  explicit TProvider(std::string name) : name_(std::move(name)) {}
  virtual ~TProvider() = default;
  TProvider(const TProvider&) = delete;
  TProvider& operator=(const TProvider&) = delete;
  const std::string& Name() const { return name_; }

  // The packet of the provider's statement, or of commandText when the
  // client sends one (hasCommandText). Errors raise.
  virtual TDataPacket GetRecords(bool hasCommandText, const std::string& commandText) = 0;
  // Writes the delta, all records or none.
  virtual TApplyResult ApplyUpdates(const std::vector<TDeltaRecord>& delta) = 0;

 private:
  std::string name_;
};

// Where providers are made reachable under their names.
class TProviderOwner {
 public:
  virtual ~TProviderOwner() = default;
  virtual void RegisterProvider(TProvider& provider) = 0;
  virtual void UnRegisterProvider(TProvider& provider) = 0;
};

}  // namespace koru
