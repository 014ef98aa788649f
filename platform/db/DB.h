// Base vocabulary of the dataset objects: owned components, the error classes
// of the database layer, field data types and the value type that carries a
// parameter into SQL. Holds no client-library type: the Firebird interface is
// included only by the .cpp files of this folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace koru {

// Errors of the dataset layer. EDatabaseError is what field and dataset misuse
// raises (unknown field, closed dataset); EIBInterBaseError carries an error of
// the database server or client with its own message text and codes;
// EIBClientError is raised by this layer before the server was asked.
KORU_EXCEPTION(EDatabaseError, Exception);
KORU_EXCEPTION(EIBError, EDatabaseError);
KORU_EXCEPTION(EIBClientError, EIBError);

class EIBInterBaseError : public EIBError {
 public:
  EIBInterBaseError(std::string message, int sqlCode = 0, std::int64_t ibErrorCode = 0)
      : EIBError(std::move(message)), sqlCode_(sqlCode), ibErrorCode_(ibErrorCode) {}
  const char* ClassName() const noexcept override { return "EIBInterBaseError"; }
  std::unique_ptr<Exception> CloneWithMessage(std::string m) const override {
    return std::make_unique<EIBInterBaseError>(std::move(m), sqlCode_, ibErrorCode_);
  }
  [[noreturn]] void Raise() const override { throw *this; }
  // SQLCODE and the first GDS error code of the status vector.
  int SQLCode() const noexcept { return sqlCode_; }
  std::int64_t IBErrorCode() const noexcept { return ibErrorCode_; }

 private:
  int sqlCode_;
  std::int64_t ibErrorCode_;
};

// A named object that may own others: freeing the owner frees what it owns,
// in reverse order of insertion.
class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  TComponent* Owner() const { return owner_; }
  // Takes ownership of c (removing it from its former owner first).
  void InsertComponent(TComponent* c);
  // Gives up ownership of c without freeing it.
  void RemoveComponent(TComponent* c);
  int ComponentCount() const { return static_cast<int>(owned_.size()); }

 private:
  std::string name_;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> owned_;
};

enum class TFieldType {
  ftUnknown,
  ftString,     // CHAR, VARCHAR
  ftSmallint,   // SMALLINT
  ftInteger,    // INTEGER
  ftLargeint,   // BIGINT
  ftFloat,      // FLOAT, DOUBLE PRECISION
  ftBCD,        // NUMERIC/DECIMAL: scaled integer, read as currency
  ftDate,       // DATE
  ftTime,       // TIME
  ftDateTime,   // TIMESTAMP
  ftBoolean,    // BOOLEAN
  ftMemo,       // text BLOB
  ftBlob,       // binary BLOB
};

// Currency: the amount times 10,000 in 64 bits.
struct TCurrency {
  std::int64_t Scaled = 0;
  static TCurrency FromScaled(std::int64_t v) { return TCurrency{v}; }
  bool operator==(const TCurrency&) const = default;
};

// A date-time value given as a parameter (days since 1899-12-30).
struct TDbDateTime {
  double Value = 0;
  bool operator==(const TDbDateTime&) const = default;
};

// One value bound to a parameter of a statement: null, integer, float,
// currency, text (Windows-1251), date-time or Boolean.
class TDbValue {
 public:
  using Storage = std::variant<std::monostate, std::int64_t, double, TCurrency, std::string,
                               TDbDateTime, bool>;
  TDbValue() = default;
  TDbValue(std::nullptr_t) {}
  TDbValue(int v) : v_(static_cast<std::int64_t>(v)) {}
  TDbValue(long v) : v_(static_cast<std::int64_t>(v)) {}
  TDbValue(long long v) : v_(static_cast<std::int64_t>(v)) {}
  TDbValue(double v) : v_(v) {}
  TDbValue(TCurrency v) : v_(v) {}
  TDbValue(std::string v) : v_(std::move(v)) {}
  TDbValue(const char* v) : v_(std::string(v)) {}
  TDbValue(std::string_view v) : v_(std::string(v)) {}
  TDbValue(TDbDateTime v) : v_(v) {}
  TDbValue(bool v) : v_(v) {}
  static TDbValue DateTime(double dt) { return TDbValue(TDbDateTime{dt}); }

  bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
  const Storage& Get() const { return v_; }
  bool operator==(const TDbValue&) const = default;
  // A short text for messages (never used to build SQL).
  std::string DebugText() const;

 private:
  Storage v_;
};

}  // namespace koru
