// The in-memory client dataset and the dataset provider that fills it. A
// client dataset whose ProviderName names a provider among its owner's
// components takes, when opened, the structure and every row of the
// provider's dataset; one made from FieldDefs starts empty. Its rows can then
// be kept in the order of some fields (IndexFieldNames), located by several
// key fields, filtered by a "FIELD = value AND ..." expression, edited,
// appended to and deleted from. Nothing is written back to any database.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/DB.h"

namespace koru {

class TIBDataSet;
class TClientDataSet;

// Serves the rows of DataSet to a client dataset that names it. It is found
// by its name among the components of the client dataset's owner.
class TDataSetProvider : public TComponent {
 public:
  explicit TDataSetProvider(TComponent* owner = nullptr);
  ~TDataSetProvider() override;
  TIBDataSet* DataSet = nullptr;
};

struct TFieldDef {
  std::string Name;
  TFieldType DataType = TFieldType::ftString;
  int Size = 0;  // characters of a text field
};

// A field of the current row. Reads follow the query fields' rules (a null
// value reads as an empty text, 0, 0.0 or False); writes need the dataset in
// edit or insert state.
class TClientField {
 public:
  const std::string& FieldName() const;
  TFieldType DataType() const;
  int Index() const { return index_; }

  bool IsNull() const;
  std::string AsString() const;
  int AsInteger() const;
  std::int64_t AsLargeInt() const;
  double AsFloat() const;
  std::int64_t AsCurrency() const;  // ten-thousandths
  double AsDateTime() const;
  bool AsBoolean() const;
  TDbValue AsValue() const;

  void SetValue(TDbValue v);
  void Clear() { SetValue(TDbValue()); }
  void SetAsString(const std::string& v) { SetValue(TDbValue(v)); }
  void SetAsInteger(std::int64_t v) { SetValue(TDbValue(static_cast<long long>(v))); }
  void SetAsFloat(double v) { SetValue(TDbValue(v)); }
  void SetAsCurrency(std::int64_t scaled) { SetValue(TDbValue(TCurrency{scaled})); }
  void SetAsDateTime(double dt) { SetValue(TDbValue::DateTime(dt)); }
  void SetAsBoolean(bool v) { SetValue(TDbValue(v)); }

 private:
  friend class TClientDataSet;
  TClientField(TClientDataSet* ds, int index) : dataset_(ds), index_(index) {}
  const TDbValue& Value() const;
  TClientDataSet* dataset_;
  int index_;
};

class TClientDataSet : public TComponent {
 public:
  enum class TState { Inactive, Browse, Edit, Insert };

  explicit TClientDataSet(TComponent* owner = nullptr);
  ~TClientDataSet() override;

  // The provider to open from ('' after it was taken).
  std::string ProviderName;
  // The structure of CreateDataSet.
  std::vector<TFieldDef> FieldDefs;

  // Opens from the provider named ProviderName among Owner's components; an
  // open dataset is left as it is. Raises EDatabaseError when there is no
  // such provider or it has no dataset. Every row of the provider's dataset
  // is read.
  void Open();
  // An empty dataset with the structure of FieldDefs.
  void CreateDataSet();
  void Close();
  bool Active() const { return state_ != TState::Inactive; }
  TState State() const { return state_; }

  // The rows shown (the filter applied), in index order.
  void First();
  void Next();
  void Prior();
  void Last();
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  bool IsEmpty() const { return view_.empty(); }
  int RecordCount() const { return static_cast<int>(view_.size()); }
  // 1-based number of the current row; 0 when there is none.
  int RecNo() const { return view_.empty() ? 0 : current_ + 1; }
  void SetRecNo(int recNo);

  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TClientField& Fields(int i);
  // Names compared without letter case.
  TClientField* FindField(const std::string& name);
  // Raises EDatabaseError "<dataset>: Field 'X' not found".
  TClientField& FieldByName(const std::string& name);

  // Field names joined by ";": rows are kept in ascending order of them
  // (rows with equal keys keep their order); '' is the order of arrival.
  void SetIndexFieldNames(const std::string& names);
  const std::string& IndexFieldNames() const { return indexNames_; }

  // Moves to the first shown row whose key fields ("A;B") equal the values
  // exactly (texts case-sensitively, numbers by value); false leaves the
  // current row unchanged.
  bool Locate(const std::string& keyFields, const std::vector<TDbValue>& values);

  // A filter of terms "FIELD = value" or "FIELD <> value" joined by AND; a
  // value is a number or a text in single quotes. Raises EDatabaseError for
  // any other form.
  void SetFilter(const std::string& text);
  const std::string& Filter() const { return filterText_; }
  void SetFiltered(bool on);
  bool Filtered() const { return filtered_; }

  void Edit();
  void Append();
  void Post();
  void Cancel();
  // Removes the current row; the next one (or the last) becomes current.
  void Delete();

 private:
  friend class TClientField;
  struct TRow {
    std::vector<TDbValue> Values;
  };
  struct TTerm {
    int Field;
    TDbValue Value;
    bool Differs = false;  // "<>": rows whose value is not the term's (a null included)
  };
  void Define(const std::vector<TFieldDef>& defs);
  void Rebuild(const TRow* keep);
  bool Shows(const TRow& r) const;
  const TDbValue& CurrentValue(int index) const;
  void SetCurrentValue(int index, TDbValue v);
  void CheckActive() const;
  void CheckBrowse(const char* op);
  std::vector<int> FieldList(const std::string& names);
  [[noreturn]] void Fail(const std::string& what) const;

  TState state_ = TState::Inactive;
  std::vector<TFieldDef> defs_;
  std::vector<std::unique_ptr<TClientField>> fields_;
  std::vector<std::unique_ptr<TRow>> rows_;  // in order of arrival
  std::vector<TRow*> view_;                 // shown rows in index order
  int current_ = -1;
  bool eof_ = true, bof_ = true;
  std::string indexNames_;
  std::vector<int> index_;
  std::string filterText_;
  std::vector<TTerm> terms_;
  bool filtered_ = false;
  TRow buffer_;  // the row being edited or inserted
};

}  // namespace koru
