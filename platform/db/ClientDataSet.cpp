// The in-memory client dataset and its dataset provider (see ClientDataSet.h).
#include "platform/db/ClientDataSet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

// The providers alive, so that a client dataset finds one by owner and name.
std::mutex gProvidersMutex;
// The set is created on first use and never deleted, so a provider destroyed late in program exit
// can still erase itself from it. Callers hold gProvidersMutex while they use it.
std::set<TDataSetProvider*>& Providers() {
  static std::set<TDataSetProvider*>* p = new std::set<TDataSetProvider*>();
  return *p;
}

// CurrentValue returns a reference, so the null it gives when there is no current row must be an
// object that outlives the call.
const TDbValue& NullValue() {
  static const TDbValue* v = new TDbValue();
  return *v;
}

std::string TrimSpaces(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Numbers of every kind compare by value; texts byte by byte; null first;
// values of unlike kinds (a text and a number) by kind.
bool NumberOf(const TDbValue& v, double& out) {
  // When the result is false, out is left as it was. A currency is scaled back first: Scaled
  // 125000 gives 12.5, so it equals a float 12.5.
  const auto& s = v.Get();
  if (auto* i = std::get_if<std::int64_t>(&s)) out = static_cast<double>(*i);
  else if (auto* d = std::get_if<double>(&s)) out = *d;
  else if (auto* c = std::get_if<TCurrency>(&s)) out = static_cast<double>(c->Scaled) / 10000.0;
  else if (auto* t = std::get_if<TDbDateTime>(&s)) out = t->Value;
  else if (auto* b = std::get_if<bool>(&s)) out = *b ? 1 : 0;
  else return false;
  return true;
}

int Compare(const TDbValue& a, const TDbValue& b) {
  // Two nulls count as equal, so Locate with a null value finds a row whose field is null.
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
  // Integers are compared as integers because a double is exact only up to 2^53: 9007199254740993
  // and 9007199254740992 would look equal after conversion.
  const auto* ia = std::get_if<std::int64_t>(&a.Get());
  const auto* ib = std::get_if<std::int64_t>(&b.Get());
  if (ia && ib) return *ia < *ib ? -1 : (*ia > *ib ? 1 : 0);
  double x, y;
  const bool na = NumberOf(a, x), nb = NumberOf(b, y);
  if (na && nb) return x < y ? -1 : (x > y ? 1 : 0);
  const auto* sa = std::get_if<std::string>(&a.Get());
  const auto* sb = std::get_if<std::string>(&b.Get());
  if (sa && sb) {
    int c = sa->compare(*sb);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // One side is a number and the other a text here; the number sorts first, so 10 comes before
  // '9'.
  return na ? -1 : 1;
}

// "A;B" -> {"A","B"}, blanks around names dropped.
std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The <= lets the pass after a trailing ';' run on an empty rest: for "A;" start becomes 2,
  // substr yields an empty name, and that name is dropped.
  while (start <= names.size()) {
    std::size_t semi = names.find(';', start);
    std::string n = TrimSpaces(names.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (!n.empty()) out.push_back(n);
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return out;
}

// Gives an integer for plain digits with an optional sign, otherwise a double, with a comma
// accepted as the decimal mark: "42" gives the integer 42, "1,5" gives 1.5. On failure out is not
// touched.
bool ParseNumber(const std::string& text, TDbValue& out) {
  if (text.empty()) return false;
  std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  bool digits = i < text.size();
  for (std::size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') digits = false;
  // Any 18-digit number fits in 64 bits; longer digit strings go on to the floating-point branch
  // instead of overflowing.
  if (digits && text.size() - i <= 18) {
    out = TDbValue(std::strtoll(text.c_str(), nullptr, 10));
    return true;
  }
  std::string t = text;
  std::replace(t.begin(), t.end(), ',', '.');
  char* end = nullptr;
  double d = std::strtod(t.c_str(), &end);
  // The whole text must be consumed, which rejects "12abc"; the finite check rejects an overflow
  // such as "1e999".
  if (end != t.c_str() + t.size() || !std::isfinite(d)) return false;
  out = TDbValue(d);
  return true;
}

}  // namespace

// --- provider ----------------------------------------------------------------------

TDataSetProvider::TDataSetProvider(TComponent* owner) : TComponent(owner) {
  // Only the pointer is registered. Open reads the name and owner at search time, so a name set
  // after construction is found too.
  std::lock_guard<std::mutex> lock(gProvidersMutex);
  Providers().insert(this);
}

TDataSetProvider::~TDataSetProvider() {
  std::lock_guard<std::mutex> lock(gProvidersMutex);
  Providers().erase(this);
}

// --- fields ------------------------------------------------------------------------

const std::string& TClientField::FieldName() const { return dataset_->defs_[static_cast<std::size_t>(index_)].Name; }
TFieldType TClientField::DataType() const { return dataset_->defs_[static_cast<std::size_t>(index_)].DataType; }
// The reference points into the edit buffer or the current row, so it should not be kept across a
// move, an edit or a rebuild.
const TDbValue& TClientField::Value() const { return dataset_->CurrentValue(index_); }
bool TClientField::IsNull() const { return Value().IsNull(); }

// Texts come back unchanged and Booleans use the words of FieldTextFormat; every other kind goes
// through DebugText, so a change there also changes what fields show.
std::string TClientField::AsString() const {
  const TDbValue& v = Value();
  if (v.IsNull()) return {};
  if (auto* s = std::get_if<std::string>(&v.Get())) return *s;
  if (auto* b = std::get_if<bool>(&v.Get())) return *b ? FieldTextFormat().TrueText : FieldTextFormat().FalseText;
  return v.DebugText();
}

// Fractions are rounded, halves away from zero: 2.5 gives 3 and -2.5 gives -3. A text is trimmed
// and parsed first, and one that is not a number raises; that includes an empty text, unlike a
// null, which reads as 0.
std::int64_t TClientField::AsLargeInt() const {
  const TDbValue& v = Value();
  if (v.IsNull()) return 0;
  if (auto* i = std::get_if<std::int64_t>(&v.Get())) return *i;
  if (auto* s = std::get_if<std::string>(&v.Get())) {
    TDbValue n;
    if (!ParseNumber(TrimSpaces(*s), n)) dataset_->Fail("'" + *s + "' is not a valid integer value");
    double d = 0;
    NumberOf(n, d);
    return std::llround(d);
  }
  double d = 0;
  NumberOf(v, d);
  return std::llround(d);
}

int TClientField::AsInteger() const { return static_cast<int>(AsLargeInt()); }

double TClientField::AsFloat() const {
  const TDbValue& v = Value();
  if (v.IsNull()) return 0;
  if (auto* s = std::get_if<std::string>(&v.Get())) {
    TDbValue n;
    if (!ParseNumber(TrimSpaces(*s), n)) dataset_->Fail("'" + *s + "' is not a valid floating point value");
    double d = 0;
    // ParseNumber may have produced an integer, so NumberOf is what turns either kind into a
    // double.
    NumberOf(n, d);
    return d;
  }
  double d = 0;
  NumberOf(v, d);
  return d;
}

// Currency and integer values are scaled without passing through a double. The rest goes through
// AsFloat, which also handles null and text: "1,25" becomes 1.25 and then 12500.
std::int64_t TClientField::AsCurrency() const {
  const TDbValue& v = Value();
  if (auto* c = std::get_if<TCurrency>(&v.Get())) return c->Scaled;
  if (auto* i = std::get_if<std::int64_t>(&v.Get())) return *i * 10000;
  return std::llround(AsFloat() * 10000.0);
}

// A text is parsed as a plain number of days, not as a calendar date.
double TClientField::AsDateTime() const { return AsFloat(); }

// A text is true only if it equals the configured TrueText, letter case aside. A null ends up at
// AsFloat, which gives 0 and so false.
bool TClientField::AsBoolean() const {
  const TDbValue& v = Value();
  if (auto* b = std::get_if<bool>(&v.Get())) return *b;
  if (auto* s = std::get_if<std::string>(&v.Get())) return AnsiSameText(*s, FieldTextFormat().TrueText);
  return AsFloat() != 0;
}

TDbValue TClientField::AsValue() const { return Value(); }

// The value is stored with the kind it arrives in; it is not converted to or checked against
// DataType.
void TClientField::SetValue(TDbValue v) { dataset_->SetCurrentValue(index_, std::move(v)); }

// --- dataset -----------------------------------------------------------------------

TClientDataSet::TClientDataSet(TComponent* owner) : TComponent(owner) {}
TClientDataSet::~TClientDataSet() = default;

void TClientDataSet::Fail(const std::string& what) const {
  throw EDatabaseError(Name().empty() ? what : Name() + ": " + what);
}

void TClientDataSet::CheckActive() const {
  if (!Active()) Fail("Cannot perform this operation on a closed dataset");
}

// Guards operations that would move or replace the current row under a pending edit; the caller
// has to Post or Cancel first.
void TClientDataSet::CheckBrowse(const char* op) {
  CheckActive();
  if (state_ != TState::Browse) Fail(std::string(op) + ": the dataset is in edit or insert mode");
}

// Replaces the structure and drops all rows. The order matters: FieldList and SetFilter look names
// up through defs_ and fields_, so both must be filled first. The old TClientField objects are
// destroyed, so references obtained earlier must be fetched again.
void TClientDataSet::Define(const std::vector<TFieldDef>& defs) {
  defs_ = defs;
  fields_.clear();
  for (std::size_t i = 0; i < defs_.size(); ++i)
    fields_.push_back(std::unique_ptr<TClientField>(new TClientField(this, static_cast<int>(i))));
  rows_.clear();
  view_.clear();
  // Index names set before the structure was known are resolved here, so an unknown one raises at
  // this point.
  index_ = FieldList(indexNames_);
  terms_.clear();
  // Parsing the stored text again gives each term its field position in the new structure.
  if (!filterText_.empty()) SetFilter(filterText_);
}

void TClientDataSet::Open() {
  if (Active()) return;
  TDataSetProvider* provider = nullptr;
  {
    std::lock_guard<std::mutex> lock(gProvidersMutex);
    // An empty ProviderName matches nothing, and two objects without an owner count as having the
    // same one.
    for (TDataSetProvider* p : Providers())
      if (p->Owner() == Owner() && !ProviderName.empty() && AnsiSameText(p->Name(), ProviderName)) provider = p;
  }
  if (!provider) Fail("Missing data provider or data packet");
  if (!provider->DataSet) Fail("Provider '" + provider->Name() + "': missing dataset");
  TIBDataSet& src = *provider->DataSet;
  // The source is opened if needed and is not closed afterwards; the copy loop leaves it at its
  // end.
  if (!src.Active()) src.Open();
  std::vector<TFieldDef> defs;
  for (int i = 0; i < src.FieldCount(); ++i) {
    TField& f = src.Fields(i);
    defs.push_back(TFieldDef{f.FieldName(), f.DataType(), f.Size()});
  }
  Define(defs);
  for (src.First(); !src.Eof(); src.Next()) {
    auto row = std::make_unique<TRow>();
    row->Values.reserve(defs.size());
    for (int i = 0; i < src.FieldCount(); ++i) row->Values.push_back(src.Fields(i).AsValue());
    rows_.push_back(std::move(row));
  }
  // Set only after every row is copied, so an error while reading leaves a closed dataset closed.
  // It must precede First, which demands an active dataset.
  state_ = TState::Browse;
  Rebuild(nullptr);
  First();
}

void TClientDataSet::CreateDataSet() {
  if (FieldDefs.empty()) Fail("Cannot create a dataset without fields");
  // Unlike Open, this does not stop at a dataset that is already open: its rows are discarded.
  Define(FieldDefs);
  state_ = TState::Browse;
  Rebuild(nullptr);
  First();
}

// The structure, index names and filter survive closing; rows and any unposted edit are lost.
void TClientDataSet::Close() {
  state_ = TState::Inactive;
  rows_.clear();
  view_.clear();
  current_ = -1;
  eof_ = bof_ = true;
}

std::vector<int> TClientDataSet::FieldList(const std::string& names) {
  std::vector<int> out;
  for (const std::string& n : SplitNames(names)) {
    // Before the first structure the list is empty and the names go unchecked. After a Close the
    // old structure remains, so names are checked against it.
    if (defs_.empty()) break;  // checked once the structure is known
    out.push_back(FieldByName(n).Index());
  }
  return out;
}

bool TClientDataSet::Shows(const TRow& r) const {
  if (!filtered_) return true;
  // Every term must hold. An "=" term hides a row when the values are unequal, a "<>" term when
  // they are equal; a null field therefore passes "<> 5".
  for (const TTerm& t : terms_)
    if ((Compare(r.Values[static_cast<std::size_t>(t.Field)], t.Value) == 0) == t.Differs) return false;
  return true;
}

// Recomputes view_ from rows_, the filter and the index; whatever changes one of these must call
// it. view_ points at rows owned by rows_, which are allocated one by one, so the pointers stay
// valid when rows_ grows. If keep is still shown it becomes the current row.
void TClientDataSet::Rebuild(const TRow* keep) {
  view_.clear();
  for (auto& r : rows_)
    if (Shows(*r)) view_.push_back(r.get());
  if (!index_.empty())
    std::stable_sort(view_.begin(), view_.end(), [this](const TRow* a, const TRow* b) {
      for (int f : index_) {
        int c = Compare(a->Values[static_cast<std::size_t>(f)], b->Values[static_cast<std::size_t>(f)]);
        if (c != 0) return c < 0;
      }
      return false;
    });
  int found = -1;
  for (std::size_t i = 0; keep && i < view_.size(); ++i)
    if (view_[i] == keep) found = static_cast<int>(i);
  // Handled before the clamp, whose upper bound would be -1, below its lower bound.
  if (view_.empty()) {
    current_ = -1;
    eof_ = bof_ = true;
    return;
  }
  // Without a kept row the position is held as far as possible: position 4 in a view of 3 rows
  // becomes 2.
  current_ = found >= 0 ? found : std::clamp(current_, 0, static_cast<int>(view_.size()) - 1);
  eof_ = bof_ = false;
}

const TDbValue& TClientDataSet::CurrentValue(int index) const {
  CheckActive();
  // In edit or insert state reads see the buffer, including values not yet posted.
  if (state_ == TState::Edit || state_ == TState::Insert) return buffer_.Values[static_cast<std::size_t>(index)];
  if (current_ < 0 || current_ >= static_cast<int>(view_.size())) return NullValue();
  return view_[static_cast<std::size_t>(current_)]->Values[static_cast<std::size_t>(index)];
}

void TClientDataSet::SetCurrentValue(int index, TDbValue v) {
  CheckActive();
  if (state_ != TState::Edit && state_ != TState::Insert) Fail("Dataset not in edit or insert mode");
  // Only the buffer changes; the stored row stays as it was until Post.
  buffer_.Values[static_cast<std::size_t>(index)] = std::move(v);
}

// Eof is set at once only for an empty view, so a loop of First, Next until Eof runs zero times on
// no rows.
void TClientDataSet::First() {
  CheckActive();
  current_ = view_.empty() ? -1 : 0;
  bof_ = true;
  eof_ = view_.empty();
}

void TClientDataSet::Next() {
  CheckBrowse("Next");
  if (current_ + 1 < static_cast<int>(view_.size())) {
    ++current_;
    bof_ = eof_ = false;
  } else {
    // The position stays on the last row. With 3 rows, two calls after First reach the third row
    // and the third call only sets Eof.
    eof_ = true;
  }
}

void TClientDataSet::Prior() {
  CheckBrowse("Prior");
  if (current_ > 0) {
    --current_;
    bof_ = eof_ = false;
  } else {
    bof_ = true;
  }
}

void TClientDataSet::Last() {
  CheckActive();
  // An empty view gives -1, the same "no current row" mark that Rebuild uses.
  current_ = static_cast<int>(view_.size()) - 1;
  eof_ = true;
  bof_ = view_.empty();
}

void TClientDataSet::SetRecNo(int recNo) {
  CheckBrowse("RecNo");
  if (recNo < 1 || recNo > static_cast<int>(view_.size())) Fail("Record number out of range: " + std::to_string(recNo));
  current_ = recNo - 1;
  eof_ = bof_ = false;
}

TClientField& TClientDataSet::Fields(int i) {
  if (i < 0 || i >= FieldCount()) Fail("Field index out of range: " + std::to_string(i));
  return *fields_[static_cast<std::size_t>(i)];
}

// If two fields share a name, the first one is returned.
TClientField* TClientDataSet::FindField(const std::string& name) {
  for (std::size_t i = 0; i < defs_.size(); ++i)
    if (AnsiSameText(defs_[i].Name, name)) return fields_[i].get();
  return nullptr;
}

TClientField& TClientDataSet::FieldByName(const std::string& name) {
  if (TClientField* f = FindField(name)) return *f;
  Fail("Field '" + name + "' not found");
}

void TClientDataSet::SetIndexFieldNames(const std::string& names) {
  // Resolved before anything is stored, so an unknown field raises and leaves the former order in
  // force.
  std::vector<int> list = FieldList(names);
  indexNames_ = names;
  index_ = std::move(list);
  // During an edit the new order is only stored; it takes effect at the next rebuild, such as the
  // one in Post.
  if (Active() && state_ == TState::Browse) {
    Rebuild(nullptr);
    First();
  }
}

// Scans the shown rows from the top, so a row hidden by the filter is not found. At least one key
// field is required, with one value for each.
bool TClientDataSet::Locate(const std::string& keyFields, const std::vector<TDbValue>& values) {
  CheckBrowse("Locate");
  std::vector<int> keys = FieldList(keyFields);
  if (keys.empty() || keys.size() != values.size())
    Fail("Locate: " + std::to_string(keys.size()) + " key fields and " + std::to_string(values.size()) + " values");
  for (std::size_t i = 0; i < view_.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < keys.size() && match; ++k)
      match = Compare(view_[i]->Values[static_cast<std::size_t>(keys[k])], values[k]) == 0;
    if (match) {
      current_ = static_cast<int>(i);
      eof_ = bof_ = false;
      return true;
    }
  }
  return false;
}

// Parses into local terms and stores them only at the end, so an unsupported text raises and
// leaves the former filter intact.
void TClientDataSet::SetFilter(const std::string& text) {
  std::vector<TTerm> terms;
  // Terms joined by AND (any letter case), outside quoted texts.
  std::vector<std::string> parts;
  std::string cur;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A doubled quote inside a text flips the flag twice, so the text still counts as quoted after
    // it.
    if (c == '\'') quoted = !quoted;
    // AND splits only after a space or at the start, and with a space and more text behind it. In
    // "A=1 AND B=2" it is met at position 4; the skip of 3 plus the loop's own step resumes at
    // "B".
    if (!quoted && i + 5 <= text.size() && (i == 0 || text[i - 1] == ' ') &&
        AnsiSameText(text.substr(i, 4), "AND ") ) {
      parts.push_back(cur);
      cur.clear();
      i += 3;
      continue;
    }
    cur += c;
  }
  parts.push_back(cur);
  for (const std::string& raw : parts) {
    std::string term = TrimSpaces(raw);
    // With several parts an empty one is not excused: it has no operator and raises below.
    if (term.empty() && parts.size() == 1) break;  // an empty filter shows every row
    const auto ne = term.find("<>");
    const auto eq = ne != std::string::npos ? ne : term.find('=');
    if (eq == std::string::npos) Fail("Filter expression not supported: " + text);
    std::string name = TrimSpaces(term.substr(0, eq));
    std::string value = TrimSpaces(term.substr(eq + (ne != std::string::npos ? 2 : 1)));
    TTerm t{-1, TDbValue(), ne != std::string::npos};
    // Without a structure the field stays -1 and its name unchecked; Define runs the parse again
    // before any row is loaded.
    if (!defs_.empty()) t.Field = FieldByName(name).Index();
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
      std::string s;
      for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        s += value[i];
        // A doubled quote yields one: 'O''Brien' becomes O'Brien. The bound keeps the closing
        // quote from being taken as half of a pair.
        if (value[i] == '\'' && i + 2 < value.size() && value[i + 1] == '\'') ++i;
      }
      t.Value = TDbValue(s);
    } else if (!ParseNumber(value, t.Value)) {
      Fail("Filter expression not supported: " + text);
    }
    terms.push_back(std::move(t));
  }
  filterText_ = text;
  terms_ = std::move(terms);
  // While filtering is off the terms are only stored; SetFiltered applies them later.
  if (Active() && state_ == TState::Browse && filtered_) {
    Rebuild(nullptr);
    First();
  }
}

void TClientDataSet::SetFiltered(bool on) {
  // Setting the same value again must not send the cursor back to the first row.
  if (filtered_ == on) return;
  filtered_ = on;
  if (Active() && state_ == TState::Browse) {
    Rebuild(nullptr);
    First();
  }
}

void TClientDataSet::Edit() {
  CheckBrowse("Edit");
  if (view_.empty()) Fail("Cannot perform this operation on an empty dataset");
  // A full copy, so that Cancel can drop the changes just by leaving the state.
  buffer_ = *view_[static_cast<std::size_t>(current_)];
  state_ = TState::Edit;
}

void TClientDataSet::Append() {
  CheckBrowse("Append");
  // One null for each field, since fields index the buffer directly. current_ is not moved, so
  // Cancel returns to the row that was current.
  buffer_.Values.assign(defs_.size(), TDbValue());
  state_ = TState::Insert;
}

// Rebuild may move the posted row to a new place in the order, and the cursor follows it; if the
// filter now hides the row, the cursor keeps its position instead. In browse state nothing
// happens.
void TClientDataSet::Post() {
  CheckActive();
  if (state_ == TState::Edit) {
    TRow* row = view_[static_cast<std::size_t>(current_)];
    *row = buffer_;
    state_ = TState::Browse;
    Rebuild(row);
  } else if (state_ == TState::Insert) {
    // New rows go to the end of rows_, whatever row was current, which keeps the order of arrival.
    rows_.push_back(std::make_unique<TRow>(buffer_));
    TRow* row = rows_.back().get();
    state_ = TState::Browse;
    Rebuild(row);
  }
}

void TClientDataSet::Cancel() {
  if (state_ == TState::Edit || state_ == TState::Insert) state_ = TState::Browse;
}

void TClientDataSet::Delete() {
  CheckBrowse("Delete");
  if (view_.empty()) Fail("Cannot perform this operation on an empty dataset");
  TRow* row = view_[static_cast<std::size_t>(current_)];
  const int pos = current_;
  // From here until Rebuild, view_ still holds a pointer to the freed row, so nothing may read the
  // view in between.
  rows_.erase(std::find_if(rows_.begin(), rows_.end(), [row](const auto& r) { return r.get() == row; }));
  Rebuild(nullptr);
  // The next row slides into the freed position; deleting the last of 3 rows gives min(2, 1) = 1,
  // the new last row.
  if (!view_.empty()) current_ = std::min(pos, static_cast<int>(view_.size()) - 1);
}

}  // namespace koru
