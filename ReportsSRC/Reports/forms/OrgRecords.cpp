// Counterparty rows with their change log (see OrgRecords.h).
#include "ReportsSRC/Reports/forms/OrgRecords.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "Library/RemoteProviders.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

// Keeps an editable client-side copy of a provider's rows and sends the edits back as delta
// records. Load fills rows_, and Rebuild derives view_, the filtered and sorted pointers into
// rows_ that navigation and searches use. Edit, EditAt and Append fill buffer_, Set changes it,
// and Post stores it in rows_ and adds a record to log_; ApplyUpdates then sends log_ through an
// IOrgServer. Since view_ holds bare pointers, code that removes rows must rebuild or clear it
// before the shown rows are read again.
TDataPacket TLinkOrgServer::GetRecords(const std::string& provider, const std::string& commandText) {
  return TRemoteProviders(conn_).GetRecords(provider, commandText);
}

TApplyResult TLinkOrgServer::ApplyUpdates(const std::string& provider, const std::vector<TDeltaRecord>& delta) {
  return TRemoteProviders(conn_).ApplyUpdates(provider, delta);
}

std::int32_t TLinkOrgServer::NewContragentNumber() { return TRemoteProviders(conn_).GetNewContragentNumber(); }
std::vector<std::int32_t> TLinkOrgServer::NewContragentNumbers(std::int32_t count) {
  return TRemoteProviders(conn_).GetNewContragentNumbers(count);
}

std::string DbText(const TDbValue& v) {
  struct {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return FloatToStr(d); }
    // The currency is a whole number of ten-thousandths: Scaled 12500 gives 1.25.
    std::string operator()(TCurrency c) const { return FloatToStr(static_cast<double>(c.Scaled) / 10000.0); }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(TDbDateTime d) const { return DateToStr(d.Value); }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
  } visit;
  return std::visit(visit, v.Get());
}

// Doubles are rounded, halves away from zero: 2.5 gives 3 and -2.5 gives -3. A currency or a
// date-time matches none of the branches and gives 0, so CompareValues reads those two kinds
// itself before it falls back on this function.
std::int64_t DbInt(const TDbValue& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v.Get())) return *i;
  if (const auto* d = std::get_if<double>(&v.Get())) return static_cast<std::int64_t>(std::llround(*d));
  if (const auto* b = std::get_if<bool>(&v.Get())) return *b ? 1 : 0;
  if (const auto* s = std::get_if<std::string>(&v.Get())) {
    std::int64_t n = 0;
    return TryStrToInt64(Trim(*s), n) ? n : 0;
  }
  return 0;
}

double DbDateTime(const TDbValue& v) {
  if (const auto* d = std::get_if<TDbDateTime>(&v.Get())) return d->Value;
  if (const auto* f = std::get_if<double>(&v.Get())) return *f;
  return 0;
}

namespace {

// One shared null lets the Value methods return a reference even when there is no column or no row
// to refer to.
const TDbValue& NullValue() {
  static const TDbValue null;
  return null;
}

// Ascending comparison of two values of one column.
int CompareValues(const TDbValue& a, const TDbValue& b) {
  // Two nulls must compare equal and a null must be less than any value, or the comparison would
  // not be a consistent order for the sort in Rebuild.
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
  const auto* sa = std::get_if<std::string>(&a.Get());
  const auto* sb = std::get_if<std::string>(&b.Get());
  // Only two texts are compared as texts. A text against a number goes through num below, where a
  // text that is no number counts as 0.
  if (sa && sb) return AnsiCompareText(*sa, *sb);
  auto num = [](const TDbValue& v) -> double {
    if (const auto* d = std::get_if<TDbDateTime>(&v.Get())) return d->Value;
    if (const auto* d = std::get_if<double>(&v.Get())) return *d;
    if (const auto* c = std::get_if<TCurrency>(&v.Get())) return static_cast<double>(c->Scaled) / 10000.0;
    return static_cast<double>(DbInt(v));
  };
  const double x = num(a), y = num(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace

void TRecordSet::Load(const TDataPacket& packet) {
  columns_ = packet.Columns;
  rows_.clear();
  rows_.reserve(packet.Rows.size());
  for (const TRow& r : packet.Rows) {
    auto row = std::make_unique<TRow>(r);
    // A packet row shorter than the column list is padded with nulls, so an index from Col is
    // valid in every row.
    row->resize(columns_.size());
    rows_.push_back(std::move(row));
  }
  log_.clear();
  state_ = TState::Browse;
  active_ = true;
  current_ = -1;
  Rebuild(nullptr);
}

// Erases each named column from columns_ and the same position from every row, which keeps the two
// aligned. The rows change in place, so the pointers in view_ stay valid. The edit buffer is not
// adjusted, so call this in browse mode.
void TRecordSet::DropColumns(const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    const int c = Col(n);
    if (c < 0) continue;
    columns_.erase(columns_.begin() + c);
    for (auto& r : rows_) r->erase(r->begin() + c);
  }
}

// Unlike Close, this leaves the set active, so rows can be appended to it afterwards.
void TRecordSet::Clear() {
  rows_.clear();
  log_.clear();
  state_ = TState::Browse;
  Rebuild(nullptr);
}

void TRecordSet::Close() {
  rows_.clear();
  view_.clear();
  log_.clear();
  state_ = TState::Browse;
  active_ = false;
  current_ = -1;
  eof_ = true;
}

int TRecordSet::Col(const std::string& name) const {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (SameText(columns_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

int TRecordSet::RequireCol(const std::string& name) const {
  const int c = Col(name);
  if (c < 0) throw EDatabaseError(Format("%s: Field '%s' not found", {provider_, name}));
  return c;
}

void TRecordSet::Need(bool ok, const char* what) const {
  if (!ok) throw EDatabaseError(Format("%s: %s", {provider_, std::string(what)}));
}

bool TRecordSet::Shows(const TRow& r) const {
  // An empty filter lets every row pass, and the search filter is asked only about rows that the
  // base filter has let through.
  return (!base_ || base_(*this, r)) && (!filter_ || filter_(*this, r));
}

// Recomputes the view from scratch: filter in order of arrival, then sort, then choose the current
// row. The keep row becomes current if it is still shown; otherwise the first row does, or -1 when
// nothing is shown.
void TRecordSet::Rebuild(const TRow* keep) {
  view_.clear();
  for (auto& r : rows_)
    if (Shows(*r)) view_.push_back(r.get());
  // An index name that matches no column gives -1 and leaves the order of arrival.
  const int c = index_.empty() ? -1 : Col(index_);
  if (c >= 0)
    std::stable_sort(view_.begin(), view_.end(), [c](const TRow* a, const TRow* b) {
      return CompareValues((*a)[static_cast<std::size_t>(c)], (*b)[static_cast<std::size_t>(c)]) < 0;
    });
  current_ = view_.empty() ? -1 : 0;
  if (keep) {
    auto it = std::find(view_.begin(), view_.end(), keep);
    if (it != view_.end()) current_ = static_cast<int>(it - view_.begin());
  }
  eof_ = view_.empty();
}

void TRecordSet::SetRecNo(int recNo) {
  if (view_.empty()) return;
  // Out-of-range numbers go to the nearest row: with 5 rows, 9 selects the fifth and 0 the first.
  current_ = std::clamp(recNo, 1, RecordCount()) - 1;
  eof_ = false;
}

void TRecordSet::First() {
  current_ = view_.empty() ? -1 : 0;
  eof_ = view_.empty();
}

void TRecordSet::Next() {
  // At the last row only eof_ changes and current_ stays, so a loop that runs until Eof visits the
  // last row once and that row can still be read afterwards.
  if (view_.empty() || current_ + 1 >= RecordCount()) {
    eof_ = true;
    return;
  }
  ++current_;
}

void TRecordSet::Prior() {
  // Moving back ends the Eof state, even when the current row is the first and cannot move.
  eof_ = view_.empty();
  if (current_ > 0) --current_;
}

const TDbValue& TRecordSet::Value(const std::string& name) const {
  const int c = Col(name);
  if (c < 0) return NullValue();
  // During an edit the values come from the buffer, so a field just written by Set reads back
  // before Post.
  if (state_ != TState::Browse) return buffer_[static_cast<std::size_t>(c)];
  if (current_ < 0 || view_.empty()) return NullValue();
  return (*view_[static_cast<std::size_t>(current_)])[static_cast<std::size_t>(c)];
}

const TDbValue& TRecordSet::Value(const TRow& row, const std::string& name) const {
  const int c = Col(name);
  return c < 0 ? NullValue() : row[static_cast<std::size_t>(c)];
}

void TRecordSet::SetBaseFilter(TRowFilter f) {
  // The current row must be remembered by address before Rebuild, which refills view_ and may put
  // the row at another position.
  const TRow* keep = current_ >= 0 && !view_.empty() ? view_[static_cast<std::size_t>(current_)] : nullptr;
  base_ = std::move(f);
  Rebuild(keep);
}

void TRecordSet::SetFilter(TRowFilter f) {
  const TRow* keep = current_ >= 0 && !view_.empty() ? view_[static_cast<std::size_t>(current_)] : nullptr;
  filter_ = std::move(f);
  Rebuild(keep);
}

void TRecordSet::SetIndexFieldName(const std::string& name) {
  const TRow* keep = current_ >= 0 && !view_.empty() ? view_[static_cast<std::size_t>(current_)] : nullptr;
  index_ = name;
  Rebuild(keep);
}

bool TRecordSet::Locate(const std::string& name, const TDbValue& value) {
  const int c = Col(name);
  if (c < 0) return false;
  for (std::size_t i = 0; i < view_.size(); ++i) {
    const TDbValue& v = (*view_[i])[static_cast<std::size_t>(c)];
    // Values of different numeric types still match through their text, so an integer 5 finds a
    // double 5. A stored text is left out of this second test and must be equal as it stands. When
    // nothing matches, the current row does not move.
    if (v == value || (!v.IsNull() && !value.IsNull() && DbText(v) == DbText(value) &&
                       !std::holds_alternative<std::string>(v.Get()))) {
      current_ = static_cast<int>(i);
      eof_ = false;
      return true;
    }
  }
  return false;
}

bool TRecordSet::LocatePrefix(const std::string& name, const std::string& prefix) {
  const int c = Col(name);
  if (c < 0) return false;
  const std::string p = AnsiUpperCase(prefix);
  for (std::size_t i = 0; i < view_.size(); ++i) {
    const std::string t = AnsiUpperCase(DbText((*view_[i])[static_cast<std::size_t>(c)]));
    // An empty prefix matches at once, so it selects the first shown row.
    if (t.compare(0, p.size(), p) == 0) {
      current_ = static_cast<int>(i);
      eof_ = false;
      return true;
    }
  }
  return false;
}

void TRecordSet::Edit() {
  Need(active_, "Dataset not in browse mode");
  // A second Edit during an edit or insert changes nothing, whereas Append posts the unfinished
  // row first.
  if (state_ != TState::Browse) return;
  Need(!view_.empty() && current_ >= 0, "Cannot perform this operation on an empty dataset");
  editRow_ = view_[static_cast<std::size_t>(current_)];
  // old_ keeps the values before the edit; Post compares the buffer with it and sends it as the
  // old values of the change record.
  old_ = *editRow_;
  buffer_ = old_;
  touched_.assign(columns_.size(), false);
  state_ = TState::Edit;
}

void TRecordSet::Append() {
  Need(active_, "Dataset not in browse mode");
  if (state_ != TState::Browse) Post();
  buffer_.assign(columns_.size(), TDbValue());
  old_ = buffer_;
  touched_.assign(columns_.size(), false);
  state_ = TState::Insert;
}

void TRecordSet::Set(const std::string& name, TDbValue value) {
  Need(state_ != TState::Browse, "Dataset not in edit or insert mode");
  const int c = RequireCol(name);
  buffer_[static_cast<std::size_t>(c)] = std::move(value);
  // The mark is set even if the value equals the old one, so such a field is still written and
  // Modified returns true.
  touched_[static_cast<std::size_t>(c)] = true;
}

bool TRecordSet::Modified() const {
  return state_ != TState::Browse && std::find(touched_.begin(), touched_.end(), true) != touched_.end();
}

// A modify record carries every column with its old and new value, and Assigned marks those to
// write: with columns A and B and only B set, both are listed and only B is assigned. An insert
// record lists just the fields that were set or are not null.
void TRecordSet::Post() {
  if (state_ == TState::Browse) return;
  TDeltaRecord rec;
  rec.Kind = state_ == TState::Insert ? TUpdateKind::ukInsert : TUpdateKind::ukModify;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    TDeltaField f;
    f.Name = columns_[i].Name;
    if (rec.Kind == TUpdateKind::ukModify) f.OldValue = old_[i];
    f.NewValue = buffer_[i];
    f.Assigned = rec.Kind == TUpdateKind::ukInsert ? (touched_[i] || !buffer_[i].IsNull())
                                                   : (touched_[i] || !(buffer_[i] == old_[i]));
    if (rec.Kind == TUpdateKind::ukInsert && !f.Assigned) continue;
    rec.Fields.push_back(std::move(f));
  }
  const TRow* keep = nullptr;
  if (state_ == TState::Insert) {
    // Each row is its own heap object, so growing rows_ does not move the rows that view_ points
    // to.
    rows_.push_back(std::make_unique<TRow>(buffer_));
    keep = rows_.back().get();
  } else {
    *editRow_ = buffer_;
    keep = editRow_;
  }
  log_.push_back(std::move(rec));
  state_ = TState::Browse;
  editRow_ = nullptr;
  // Inside a batch the new row is already among all rows but does not appear in the view until
  // EndBatch.
  if (!batch_) Rebuild(keep);
}

void TRecordSet::Cancel() {
  state_ = TState::Browse;
  editRow_ = nullptr;
}

// Works on a row whether or not the filters show it, and leaves current_ alone. An index outside
// the set makes at() throw std::out_of_range before the state changes.
void TRecordSet::EditAt(int allIndex) {
  Need(active_ && state_ == TState::Browse, "Dataset not in browse mode");
  editRow_ = rows_.at(static_cast<std::size_t>(allIndex)).get();
  old_ = *editRow_;
  buffer_ = old_;
  touched_.assign(columns_.size(), false);
  state_ = TState::Edit;
}

void TRecordSet::BeginBatch() { batch_ = true; }

// Until this call the view lacks rows appended in the batch and still points to rows that
// DeleteRows removed, so the shown rows must not be read between a DeleteRows and this.
void TRecordSet::EndBatch() {
  batch_ = false;
  const TRow* keep = current_ >= 0 && current_ < RecordCount() ? view_[static_cast<std::size_t>(current_)] : nullptr;
  Rebuild(keep);
}

namespace {
// A row's values as one text, to tell identical rows.
std::string RowKey(const TRecordSet::TRow& row) {
  std::string key;
  for (const TDbValue& v : row) {
    // The type index keeps the text "1" apart from the integer 1, and the \x01 after each value
    // keeps "ab","c" apart from "a","bc".
    key += static_cast<char>('0' + v.Get().index());
    key += DbText(v);
    key += '\x01';
  }
  return key;
}
}  // namespace

int TRecordSet::DeleteRows(const TRowFilter& which) {
  Need(state_ == TState::Browse, "Dataset in edit or insert mode");
  std::unordered_set<std::string> seen;
  std::vector<std::unique_ptr<TRow>> kept;
  kept.reserve(rows_.size());
  int removed = 0;
  for (auto& r : rows_) {
    // Rows already examined and kept have been moved out of rows_, so the predicate may look up
    // columns in the set but must not call AllRow on it.
    if (!which(*this, *r)) {
      kept.push_back(std::move(r));
      continue;
    }
    ++removed;
    if (!seen.insert(RowKey(*r)).second) continue;  // identical rows go with one delete
    TDeltaRecord rec;
    rec.Kind = TUpdateKind::ukDelete;
    for (std::size_t i = 0; i < columns_.size(); ++i) rec.Fields.push_back({columns_[i].Name, (*r)[i], {}, false});
    log_.push_back(std::move(rec));
  }
  rows_ = std::move(kept);
  if (!batch_) Rebuild(nullptr);
  return removed;
}

void TRecordSet::Delete() {
  Need(state_ == TState::Browse, "Dataset in edit or insert mode");
  Need(!view_.empty() && current_ >= 0, "Cannot perform this operation on an empty dataset");
  TRow* row = view_[static_cast<std::size_t>(current_)];
  TDeltaRecord rec;
  rec.Kind = TUpdateKind::ukDelete;
  for (std::size_t i = 0; i < columns_.size(); ++i) rec.Fields.push_back({columns_[i].Name, (*row)[i], {}, false});
  // A row identical to one already deleted goes with that delete.
  if (std::find(log_.begin(), log_.end(), rec) == log_.end()) log_.push_back(std::move(rec));
  const int at = current_;
  rows_.erase(std::find_if(rows_.begin(), rows_.end(), [row](const auto& r) { return r.get() == row; }));
  // Rebuild goes to the first row, so the old position is put back after it: deleting row 3 of 5
  // selects the row that followed it, and deleting the last selects the new last.
  Rebuild(nullptr);
  if (!view_.empty()) current_ = std::min(at, RecordCount() - 1);
}

void TRecordSet::ApplyUpdates(IOrgServer& server) {
  if (log_.empty()) return;
  const TApplyResult r = server.ApplyUpdates(provider_, log_);
  if (!r.Errors.empty()) throw EDatabaseError(r.Errors.front().Message);
  log_.clear();
}

int TRecordSet::ApplyUpdates(IOrgServer& server, std::size_t most) {
  // A limit of 0 counts as 1, so a loop that calls this while changes remain makes progress each
  // time. With 7 changes and a limit of 3 the calls send 3, 3 and 1.
  const std::size_t n = std::min(log_.size(), std::max<std::size_t>(most, 1));
  if (n == 0) return 0;
  const std::vector<TDeltaRecord> first(log_.begin(), log_.begin() + static_cast<std::ptrdiff_t>(n));
  const TApplyResult r = server.ApplyUpdates(provider_, first);
  if (!r.Errors.empty()) throw EDatabaseError(r.Errors.front().Message);
  log_.erase(log_.begin(), log_.begin() + static_cast<std::ptrdiff_t>(n));
  return static_cast<int>(n);
}

}  // namespace koru
