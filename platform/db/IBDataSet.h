// The query dataset: SQL with :NAME parameters, typed fields of the current
// record, and a buffered cursor (First, Next, Eof, RecNo) over the rows
// fetched so far. Field reads follow one set of rules for every type: a null
// value reads as an empty text, 0, 0.0 or False.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/DB.h"
#include "platform/db/IBDatabase.h"

namespace koru {

class TIBDataSet;

namespace db_detail {
struct StatementImpl;
struct FieldDesc;
}  // namespace db_detail

// How fields turn numbers and dates into text (AsString); the process default
// is the Russian regional format: decimal comma, "dd.mm.yyyy" and "h:nn:ss".
struct TFieldTextFormat {
  char DecimalSeparator = ',';
  char DateSeparator = '.';
  char TimeSeparator = ':';
  std::string TrueText = "True";
  std::string FalseText = "False";
};
const TFieldTextFormat& FieldTextFormat();
void SetFieldTextFormat(const TFieldTextFormat& f);

class TField {
 public:
  const std::string& FieldName() const;
  TFieldType DataType() const;
  // Characters of a text field, 0 for other types.
  int Size() const;
  // Decimal places of a scaled number (NUMERIC(15,2) gives 2).
  int Scale() const;
  int Index() const { return index_; }
  TIBDataSet* DataSet() const { return dataset_; }

  bool IsNull() const;
  std::string AsString() const;
  int AsInteger() const;
  std::int64_t AsLargeInt() const;
  double AsFloat() const;
  // Ten-thousandths of the value, rounded half to even beyond 4 places.
  std::int64_t AsCurrency() const;
  // Days since 1899-12-30.
  double AsDateTime() const;
  bool AsBoolean() const;
  // The value in its natural type (null, integer, float, currency, text,
  // date-time or Boolean).
  TDbValue AsValue() const;

 private:
  friend class TIBDataSet;
  // NullOffset: where a row holds the field's null flag, which every read of
  // a value looks at: kept here instead of looked up in the field's description.
  TField(TIBDataSet* ds, int index, unsigned nullOffset) : dataset_(ds), index_(index), nullOffset_(nullOffset) {}
  const db_detail::FieldDesc& Desc() const;
  const unsigned char* Row() const;
  [[noreturn]] void AccessError(const char* typeName) const;
  TIBDataSet* dataset_;
  int index_;
  unsigned nullOffset_;
};

class TParam {
 public:
  const std::string& Name() const { return name_; }
  const TDbValue& Value() const { return value_; }
  void SetValue(TDbValue v) { value_ = std::move(v); }
  void Clear() { value_ = TDbValue(); }
  bool IsNull() const { return value_.IsNull(); }
  TParam& operator=(TDbValue v) { value_ = std::move(v); return *this; }
  void SetAsString(const std::string& v) { value_ = TDbValue(v); }
  void SetAsInteger(std::int64_t v) { value_ = TDbValue(static_cast<long long>(v)); }
  void SetAsFloat(double v) { value_ = TDbValue(v); }
  void SetAsCurrency(std::int64_t scaled) { value_ = TDbValue(TCurrency{scaled}); }
  void SetAsDateTime(double dt) { value_ = TDbValue::DateTime(dt); }
  void SetAsBoolean(bool v) { value_ = TDbValue(v); }

 private:
  friend class TIBDataSet;
  explicit TParam(std::string name) : name_(std::move(name)) {}
  std::string name_;
  TDbValue value_;
};

// Parses :NAME parameters of an SQL text. Returns the text with every
// parameter replaced by "?" and fills names with the upper-case name of each
// position (a name used twice gives two positions). Text inside string
// literals, quoted identifiers and comments is left alone.
std::string ParseSqlParams(const std::string& sql, std::vector<std::string>& names);

class TIBDataSet : public TComponent {
 public:
  explicit TIBDataSet(TComponent* owner = nullptr);
  ~TIBDataSet() override;

  TIBDatabase* Database() const { return database_; }
  void SetDatabase(TIBDatabase* db);
  // The transaction used; when none is set, the database's default one.
  TIBTransaction* Transaction() const { return transaction_; }
  void SetTransaction(TIBTransaction* tr);

  const std::string& SQL() const { return sql_; }
  // Sets the statement text (closes and unprepares; parameters are parsed
  // again, keeping the values of names that stay).
  void SetSQL(const std::string& sql);
  // When false, ":" is not taken as the start of a parameter name.
  bool ParamCheck = true;
  // When true, only the current row is kept: First after Next raises.
  bool UniDirectional = false;

  int ParamCount() const { return static_cast<int>(params_.size()); }
  TParam& Params(int i) { return *params_.at(static_cast<std::size_t>(i)); }
  TParam* FindParam(const std::string& name);
  // Raises EDatabaseError "Parameter 'X' not found" for an unknown name.
  TParam& ParamByName(const std::string& name);

  void Prepare();
  void Unprepare();
  bool Prepared() const;

  // Opens the cursor (starting the transaction when needed) and reads the
  // first row. Statement errors raise EIBInterBaseError with the server's
  // message, this dataset's name and the SQL text.
  void Open();
  void Close();
  bool Active() const { return active_; }
  void SetActive(bool on) { on ? Open() : Close(); }
  // Runs a statement that returns no cursor (INSERT, UPDATE, DDL, EXECUTE
  // PROCEDURE); a singleton result is kept as the current record.
  void ExecSQL();
  int RowsAffected() const { return rowsAffected_; }

  void First();
  void Next();
  void Last();
  bool Eof() const;
  bool Bof() const;
  bool IsEmpty() const;
  // 1-based number of the current record; 0 when there is none.
  int RecNo() const;
  void SetRecNo(int recNo);
  // Records fetched so far (all of them after Last or FetchAll).
  int RecordCount() const;
  void FetchAll();
  // Rows for which Keep (reading the fields of the row just fetched) answers
  // false are skipped as they are fetched: the dataset holds and counts only
  // the others. Set before Open; an empty one keeps every row.
  void SetRowFilter(std::function<bool()> keep) { rowFilter_ = std::move(keep); }

  int FieldCount() const;
  TField& Fields(int i);
  TField* FindField(const std::string& name);
  // Raises EDatabaseError "<dataset>: Field 'X' not found".
  TField& FieldByName(const std::string& name);

  // Called by the transaction and database when they end.
  void TransactionEnded();
  void DatabaseGone();
  db_detail::StatementImpl* Impl() const { return impl_.get(); }

 private:
  friend class TField;
  [[noreturn]] void RaiseClosed() const;
  void CheckActive() const;
  bool FetchRow();
  // Closes and lets the statement go: kept prepared by the connection when
  // Keep and it keeps statements, else freed.
  void ReleaseStatement(bool keep);
  std::string Context(const char* op) const;
  std::string Context(const std::string& op) const;
  TIBTransaction* EffectiveTransaction() const;

  TIBDatabase* database_ = nullptr;
  TIBTransaction* transaction_ = nullptr;
  std::function<bool()> rowFilter_;
  TIBTransaction* attachedTo_ = nullptr;
  std::string sql_;
  std::vector<std::unique_ptr<TParam>> params_;
  std::vector<std::string> positions_;  // parameter name of each "?"
  std::string parsedSql_;
  std::vector<std::unique_ptr<TField>> fields_;
  std::unique_ptr<db_detail::StatementImpl> impl_;
  bool active_ = false;
  bool eof_ = true;
  bool bof_ = true;
  bool fetchedAll_ = false;
  int current_ = -1;  // index of the current row in the buffer
  int rowsAffected_ = 0;
};

}  // namespace koru
