// Connections, transactions and the shared client plumbing of the dataset layer.
#include "platform/db/IBDatabase.h"

#include <langinfo.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/db/EngineRoot.h"
#include "platform/db/FbApi.h"
#include "platform/db/StatementClock.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

using namespace Firebird;

namespace db_detail {

namespace {
// Set by the first Master() call and read by ClientStarted(), so that asking whether the client
// runs does not itself start it.
std::atomic<bool> gClientStarted{false};
}  // namespace

// Entries leave from the back of the list, which holds those shelved longest ago. With A, B, C
// shelved (A newest), a bound of 1 drops C, then B; a bound of 0 empties the shelf and makes Put
// refuse. The dropped ones are freed after the lock is let go, so other threads do not wait for
// the server.
void StatementShelf::SetBound(std::size_t most) {
  std::list<Entry> drop;
  {
    std::lock_guard<std::mutex> lock(lock_);
    bound_ = most;
    while (entries_.size() > bound_) drop.splice(drop.begin(), entries_, std::prev(entries_.end()));
  }
  for (Entry& e : drop) Free(e.statement);
}

std::size_t StatementShelf::Bound() const {
  std::lock_guard<std::mutex> lock(lock_);
  return bound_;
}

// The match must be exact in both text and dialect. A matching statement leaves the shelf and
// belongs to the caller, so two users cannot hold the same one; of several with the same text, the
// one shelved last is found first.
bool StatementShelf::Take(const std::string& sql, unsigned dialect, PreparedStatement& out) {
  std::lock_guard<std::mutex> lock(lock_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->dialect != dialect || it->sql != sql) continue;
    out = std::move(it->statement);
    entries_.erase(it);
    return true;
  }
  return false;
}

// On true the shelf owns the statement; on false (bound 0) it is untouched and the caller still
// has to free it.
bool StatementShelf::Put(const std::string& sql, unsigned dialect, PreparedStatement& statement) {
  std::list<Entry> drop;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (bound_ == 0) return false;
    entries_.push_front(Entry{sql, dialect, std::move(statement)});
    // Whatever the move left behind is overwritten, so a later clean-up by the caller cannot reach
    // handles that the shelf now owns.
    statement = PreparedStatement{};
    while (entries_.size() > bound_) drop.splice(drop.begin(), entries_, std::prev(entries_.end()));
  }
  for (Entry& e : drop) Free(e.statement);
  return true;
}

std::size_t StatementShelf::Count() const {
  std::lock_guard<std::mutex> lock(lock_);
  return entries_.size();
}

// Close and DropDatabase call this while the attachment still exists, because freeing a statement
// is a call to the server. The swap empties the shelf under the lock and leaves the slow part
// outside it.
void StatementShelf::FreeAll() noexcept {
  std::list<Entry> drop;
  {
    std::lock_guard<std::mutex> lock(lock_);
    drop.swap(entries_);
  }
  for (Entry& e : drop) Free(e.statement);
}

// A successful free() consumes the interface, so release() is needed just for the failing case.
// Both pointers are cleared, which makes a second call, or a call on an empty statement, do
// nothing.
void StatementShelf::Free(PreparedStatement& p) noexcept {
  if (p.outMeta) {
    p.outMeta->release();
    p.outMeta = nullptr;
  }
  if (p.stmt) {
    try {
      Status st;
      p.stmt->free(&st);
    } catch (...) {
      p.stmt->release();  // a lost connection; the handle is dropped all the same
    }
    p.stmt = nullptr;
  }
  p.fields.clear();
}

// The order inside the initialiser matters: the locale and the lock folder are settled before the
// first call into the client. It runs once even with several threads arriving together; if it
// throws, the next call tries again.
IMaster* Master() {
  static IMaster* master = [] {
    // The client and the engine convert database names through the
    // character set of the process's locale. Native paths are UTF-8, and a
    // program that set no locale has ASCII's, in which a path with Cyrillic
    // letters was refused ("Cannot transliterate character"): such a
    // program's character classes become UTF-8's (the rest of its locale
    // stays as it is).
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    UseEngineLockFolder();
    gClientStarted = true;
    return fb_get_master_interface();
  }();
  return master;
}

bool ClientStarted() { return gClientStarted; }

IUtil* Util() {
  static IUtil* util = Master()->getUtilInterface();
  return util;
}

namespace {
IProvider* Provider() {
  // One reference for the life of the process; the provider is thread-safe.
  static IProvider* provider = Master()->getDispatcher();
  return provider;
}
}  // namespace

// The const_cast is there because the interface's methods are not const. Trailing line ends and
// blanks are cut so that the text can sit inside a longer message.
std::string StatusText(const IStatus* status) {
  char buf[4096];
  unsigned n = Util()->formatStatus(buf, sizeof buf, const_cast<IStatus*>(status));
  std::string s(buf, std::min<unsigned>(n, sizeof buf));
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// A status vector starts with a pair of argument type and value. The engine code is taken from the
// second slot when the first says isc_arg_gds, else it is 0. The context comes first in the
// message, as in: Drop database "X" -> server text.
void RaiseStatus(const IStatus* status, const std::string& context) {
  const intptr_t* v = const_cast<IStatus*>(status)->getErrors();
  std::int64_t code = (v && v[0] == isc_arg_gds) ? static_cast<std::int64_t>(v[1]) : 0;
  int sqlCode = v ? static_cast<int>(isc_sqlcode(v)) : 0;
  throw EIBInterBaseError(context + " -> " + StatusText(status), sqlCode, code);
}

// Times count ten-thousandths of a second, 864,000,000 to a day, so 216,000,000 (06:00) gives
// 0.25. In a TDateTime the fraction is a distance from midnight whatever the sign: day -2 at 06:00
// is -2.25, not -1.75, hence the subtraction for negative days.
double FbTimestampToDateTime(int fbDate, unsigned fbTime) {
  double days = static_cast<double>(fbDate - kFbDateToDelphi);
  double frac = static_cast<double>(fbTime) / (86400.0 * ISC_TIME_SECONDS_PRECISION);
  return days >= 0 ? days + frac : days - frac;
}

void DateTimeToFb(double dt, int& fbDate, unsigned& fbTime) {
  // trunc cuts toward zero, which undoes the signed form above: -2.25 splits into day -2 and 0.25,
  // giving 21,600,000 ms and then 216,000,000 units.
  double days = std::trunc(dt);
  double frac = std::fabs(dt - days);
  // Round to the millisecond, as TDateTime values are exact to it.
  double ms = std::round(frac * 86400000.0);
  // Rounding can fill up the whole day, and a time of 24:00 is not valid. For 1.9999999999 the
  // milliseconds round to 86,400,000, so the result is day 2 at 0.
  if (ms >= 86400000.0) {
    ms -= 86400000.0;
    days += dt >= 0 ? 1 : -1;
  }
  fbDate = static_cast<int>(days) + kFbDateToDelphi;
  fbTime = static_cast<unsigned>(ms) * (ISC_TIME_SECONDS_PRECISION / 1000);
}

namespace {
// Compares without regard to case, so "utf8" gives 4. An empty or unlisted name gives 0.
unsigned CharSetIdOf(const std::string& name) {
  std::string n = AnsiUpperCase(name);
  if (n == "WIN1251") return 52;
  if (n == "UTF8") return 4;
  if (n == "UNICODE_FSS") return 3;
  if (n == "OCTETS") return 1;
  if (n == "ASCII") return 2;
  return 0;
}
}  // namespace

}  // namespace db_detail

using db_detail::RaiseStatus;
using db_detail::Status;

// ---- TComponent ----

TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

// Children are deleted last in, first out, so they must have been created with new. Each is taken
// off the list and loses its owner_ before the delete; otherwise its own destructor would call
// back into RemoveComponent here.
TComponent::~TComponent() {
  while (!owned_.empty()) {
    TComponent* c = owned_.back();
    owned_.pop_back();
    c->owner_ = nullptr;
    delete c;
  }
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::InsertComponent(TComponent* c) {
  if (!c || c->owner_ == this) return;
  // Leaving the old owner first keeps a component on one list at a time; on two lists it would be
  // deleted twice.
  if (c->owner_) c->owner_->RemoveComponent(c);
  owned_.push_back(c);
  c->owner_ = this;
}

// Takes the component off the list without deleting it, so its lifetime becomes the caller's
// concern. One that is not on the list is left as it was.
void TComponent::RemoveComponent(TComponent* c) {
  auto it = std::find(owned_.begin(), owned_.end(), c);
  if (it != owned_.end()) {
    owned_.erase(it);
    c->owner_ = nullptr;
  }
}

// ---- TDbParams ----

void TDbParams::SetValue(const std::string& name, const std::string& value) {
  // Names are unique regardless of case: setting "LC_CTYPE" after "lc_ctype" replaces the value
  // and keeps the first spelling.
  for (auto& [n, v] : items_)
    if (AnsiSameText(n, name)) {
      v = value;
      return;
    }
  items_.emplace_back(name, value);
}

// An absent name and an empty value both read as empty text; Has tells them apart.
std::string TDbParams::Value(const std::string& name) const {
  for (const auto& [n, v] : items_)
    if (AnsiSameText(n, name)) return v;
  return {};
}

bool TDbParams::Has(const std::string& name) const {
  for (const auto& [n, v] : items_)
    if (AnsiSameText(n, name)) return true;
  return false;
}

// ---- TIBDatabase ----

TIBDatabase::TIBDatabase(TComponent* owner)
    : TComponent(owner), impl_(std::make_unique<db_detail::AttachmentImpl>()) {}

TIBDatabase::~TIBDatabase() {
  try {
    Close();
  } catch (...) {
    // A failing disconnect cannot be reported from a destructor; the
    // attachment handle is released below either way.
  }
  if (impl_->att) {
    impl_->att->release();
    impl_->att = nullptr;
  }
  // Close has to come first, as SetDefaultDatabase refuses a transaction that is still active. The
  // loop walks a copy because each call comes back through DetachTransaction and shortens
  // transactions_.
  for (TIBTransaction* tr : std::vector<TIBTransaction*>(transactions_)) tr->SetDefaultDatabase(nullptr);
  for (TIBDataSet* ds : std::vector<TIBDataSet*>(datasets_)) ds->SetDatabase(nullptr);
}

void TIBDatabase::AttachDataSet(TIBDataSet* ds) {
  if (std::find(datasets_.begin(), datasets_.end(), ds) == datasets_.end()) datasets_.push_back(ds);
}

void TIBDatabase::DetachDataSet(TIBDataSet* ds) {
  datasets_.erase(std::remove(datasets_.begin(), datasets_.end(), ds), datasets_.end());
}

namespace {

// The caller owns the returned builder and must dispose of it. For an unknown name it is disposed
// of here, before the throw, since the caller has no pointer to it yet.
IXpbBuilder* BuildDpb(ThrowStatusWrapper* st, const TDbParams& params) {
  IXpbBuilder* dpb = db_detail::Util()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0);
  for (const auto& [name, value] : params.Items()) {
    std::string n = AnsiUpperCase(name);
    if (n == "USER_NAME" || n == "USER")
      dpb->insertString(st, isc_dpb_user_name, value.c_str());
    else if (n == "PASSWORD")
      dpb->insertString(st, isc_dpb_password, value.c_str());
    else if (n == "LC_CTYPE")
      dpb->insertString(st, isc_dpb_lc_ctype, value.c_str());
    else if (n == "SQL_ROLE_NAME")
      dpb->insertString(st, isc_dpb_sql_role_name, value.c_str());
    else {
      dpb->dispose();
      throw EIBClientError("Unknown connection parameter '" + name + "'");
    }
  }
  return dpb;
}

}  // namespace

// Opening an open database does nothing, whereas CreateDatabase raises in that case.
void TIBDatabase::Open() {
  if (impl_->att) return;
  if (DatabaseName.empty()) throw EIBClientError("Database name is missing");
  // The engine opens its lock files by name at each attach.
  db_detail::Provider();
  // Comes after Provider(), whose first call goes through Master() and so has already run
  // UseEngineLockFolder().
  CheckEngineLockFolder();
  CheckDatabaseFolders(DatabaseName);
  Status st;
  // Declared outside the try so that the handler can dispose of it when the attach fails.
  IXpbBuilder* dpb = nullptr;
  try {
    dpb = BuildDpb(&st, Params);
    static const std::string attach = "(attach)";
    TStatementSpan span(attach);
    impl_->att = db_detail::Provider()->attachDatabase(&st, DatabaseName.c_str(),
                                                       dpb->getBufferLength(&st), dpb->getBuffer(&st));
    dpb->dispose();
  } catch (const FbException& e) {
    if (dpb) dpb->dispose();
    RaiseStatus(e.getStatus(), "Connect to database \"" + DatabaseName + "\"");
  }
  // Follows the lc_ctype parameter of this connection; without one the id is 0.
  impl_->charSetId = db_detail::CharSetIdOf(Params.Value("lc_ctype"));
}

// Leaves the database connected on success, so no Open is needed afterwards.
void TIBDatabase::CreateDatabase(int pageSize, const std::string& defaultCharSet, bool forcedWrites) {
  if (impl_->att) throw EIBClientError("Database \"" + DatabaseName + "\" is already connected");
  db_detail::Provider();
  CheckEngineLockFolder();
  CheckDatabaseFolders(DatabaseName);
  Status st;
  IXpbBuilder* dpb = nullptr;
  try {
    dpb = BuildDpb(&st, Params);
    dpb->insertInt(&st, isc_dpb_page_size, pageSize);
    dpb->insertString(&st, isc_dpb_set_db_charset, defaultCharSet.c_str());
    dpb->insertInt(&st, isc_dpb_sql_dialect, SQLDialect);
    // Written just to switch forced writes off; otherwise the engine's own default holds.
    if (!forcedWrites) dpb->insertInt(&st, isc_dpb_force_write, 0);
    impl_->att = db_detail::Provider()->createDatabase(&st, DatabaseName.c_str(),
                                                       dpb->getBufferLength(&st), dpb->getBuffer(&st));
    dpb->dispose();
  } catch (const FbException& e) {
    if (dpb) dpb->dispose();
    RaiseStatus(e.getStatus(), "Create database \"" + DatabaseName + "\"");
  }
  impl_->charSetId = db_detail::CharSetIdOf(Params.Value("lc_ctype"));
}

// Transactions are rolled back and shelved statements freed before the drop. Unlike in Close, a
// failing rollback is passed on and the drop is not tried. If the drop itself fails, the
// connection stays, but its transactions have already ended.
void TIBDatabase::DropDatabase() {
  if (!impl_->att) throw EIBClientError("Database \"" + DatabaseName + "\" is not connected");
  for (TIBTransaction* tr : std::vector<TIBTransaction*>(transactions_)) tr->DatabaseClosing();
  impl_->shelf.FreeAll();
  Status st;
  try {
    impl_->att->dropDatabase(&st);
    // A successful drop consumes the attachment interface, so it is forgotten without a release.
    impl_->att = nullptr;
  } catch (const FbException& e) {
    RaiseStatus(e.getStatus(), "Drop database \"" + DatabaseName + "\"");
  }
}

bool TIBDatabase::Connected() const { return impl_->att != nullptr; }

void TIBDatabase::KeepPreparedStatements(std::size_t most) { impl_->shelf.SetBound(most); }
std::size_t TIBDatabase::KeptStatementCount() const { return impl_->shelf.Count(); }

// A failed ping keeps the attachment handle: Connected() goes on answering true until Close.
bool TIBDatabase::Ping() noexcept {
  if (!impl_->att) return false;
  try {
    Status st;
    impl_->att->ping(&st);
    return true;
  } catch (...) {
    return false;
  }
}

void TIBDatabase::CancelOperation() noexcept {
  if (!impl_->att) return;
  try {
    Status st;
    // The engine stops what is running on this attachment, and the interrupted call reports the
    // error where it was made.
    impl_->att->cancelOperation(&st, fb_cancel_raise);
  } catch (...) {
    // Nothing running, or the connection is gone: nothing to stop.
  }
}

void TIBDatabase::ClearCancel() noexcept {
  if (!impl_->att) return;
  try {
    Status st;
    // Switching cancelling off and on again discards a request that came when nothing was running
    // and would otherwise hit the next statement. Enable must come last, or later cancels would be
    // ignored.
    impl_->att->cancelOperation(&st, fb_cancel_disable);
    impl_->att->cancelOperation(&st, fb_cancel_enable);
  } catch (...) {
  }
}

// Work not yet committed is rolled back. The handle is gone afterwards even if the detach fails,
// so Open can be called again.
void TIBDatabase::Close() {
  if (!impl_->att) return;
  // End every transaction and free every statement before the detach.
  for (TIBTransaction* tr : std::vector<TIBTransaction*>(transactions_)) {
    // Caught for each transaction separately, so that one failure does not keep the others from
    // being ended.
    try {
      tr->DatabaseClosing();
    } catch (const Exception&) {
      // A lost connection fails the rollback; the detach below still runs.
    }
  }
  impl_->shelf.FreeAll();
  Status st;
  static const std::string detach = "(detach)";
  TStatementSpan span(detach);
  try {
    // A successful detach consumes the interface; the release in the handler is for the failing
    // case alone.
    impl_->att->detach(&st);
    impl_->att = nullptr;
  } catch (const FbException& e) {
    // A broken connection cannot detach cleanly; drop the handle all the same.
    (void)e;
    impl_->att->release();
    impl_->att = nullptr;
  }
}

// Without a transaction the statement gets one of its own, committed on success and rolled back on
// failure. A transaction passed in is started if needed and then left open either way, for the
// caller to end.
void TIBDatabase::ExecuteImmediate(const std::string& sql, TIBTransaction* tr) {
  if (!impl_->att) throw EIBClientError("Database \"" + DatabaseName + "\" is not connected");
  std::unique_ptr<TIBTransaction> own;
  if (!tr) {
    own = std::make_unique<TIBTransaction>();
    own->SetDefaultDatabase(this);
  }
  TIBTransaction* t = tr ? tr : own.get();
  t->EnsureStarted();
  Status st;
  try {
    impl_->att->execute(&st, t->Impl()->tra, 0, sql.c_str(), static_cast<unsigned>(SQLDialect),
                        nullptr, nullptr, nullptr, nullptr);
  } catch (const FbException& e) {
    // Long scripts are shortened in the message: a text of 1000 bytes shows its first 300 followed
    // by "...".
    std::string text = sql.size() > 300 ? sql.substr(0, 300) + "..." : sql;
    if (own) {
      // An error from this rollback is swallowed so that the statement's own error is the one
      // reported.
      try { own->Rollback(); } catch (...) {}
    }
    RaiseStatus(e.getStatus(), "Execute on \"" + DatabaseName + "\": " + text);
  }
  if (own) own->Commit();
}

void TIBDatabase::AttachTransaction(TIBTransaction* tr) {
  if (std::find(transactions_.begin(), transactions_.end(), tr) == transactions_.end())
    transactions_.push_back(tr);
}

void TIBDatabase::DetachTransaction(TIBTransaction* tr) {
  transactions_.erase(std::remove(transactions_.begin(), transactions_.end(), tr), transactions_.end());
  // The default must go along with the list entry, or the database would keep a pointer to a
  // transaction that may be about to be destroyed.
  if (defaultTransaction_ == tr) defaultTransaction_ = nullptr;
}

// ---- TIBTransaction ----

TIBTransaction::TIBTransaction(TComponent* owner)
    : TComponent(owner), impl_(std::make_unique<db_detail::TransactionImpl>()) {}

// Unfinished work is rolled back, not committed. Datasets and the database are then told to let
// go, so that none of them keeps a pointer to this object.
TIBTransaction::~TIBTransaction() {
  try {
    if (InTransaction()) Rollback();
  } catch (...) {
  }
  // Can still be set when closing a dataset threw before Rollback reached the server call.
  if (impl_->tra) {
    impl_->tra->release();
    impl_->tra = nullptr;
  }
  for (TIBDataSet* ds : std::vector<TIBDataSet*>(datasets_)) ds->SetTransaction(nullptr);
  if (database_) database_->DetachTransaction(this);
}

void TIBTransaction::SetDefaultDatabase(TIBDatabase* db) {
  if (db == database_) return;
  // A running transaction belongs to the attachment it was started on, so it must end before the
  // move.
  if (InTransaction()) throw EIBClientError("Cannot change the database of an active transaction");
  if (database_) database_->DetachTransaction(this);
  database_ = db;
  if (database_) database_->AttachTransaction(this);
}

// Replaces the list with one parameter per line, trimmed of spaces and a trailing carriage return:
// "read_committed\r\n\n nowait" gives "read_committed" and "nowait". Names are not checked until
// StartTransaction.
void TIBTransaction::SetParamsText(const std::string& text) {
  Params.clear();
  std::size_t i = 0;
  // The bound includes size(), where find and substr are still valid; that last pass yields an
  // empty line, which is skipped.
  while (i <= text.size()) {
    std::size_t j = text.find('\n', i);
    if (j == std::string::npos) j = text.size();
    std::string line = text.substr(i, j - i);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    while (!line.empty() && line.front() == ' ') line.erase(line.begin());
    if (!line.empty()) Params.push_back(line);
    i = j + 1;
  }
}

bool TIBTransaction::InTransaction() const { return impl_->tra != nullptr; }

// Judges by the parameter list, not by a running transaction. "isc_tpb_read_committed" with "read"
// answers true; an empty list, or one that also has "write", answers false.
bool TIBTransaction::ReadsCommittedOnly() const {
  bool committed = false, read = false, write = false;
  for (const std::string& p : Params) {
    std::string n = AnsiLowerCase(p);
    if (n.rfind("isc_tpb_", 0) == 0) n = n.substr(8);
    committed = committed || n == "read_committed";
    read = read || n == "read";
    write = write || n == "write";
  }
  return committed && read && !write;
}

void TIBTransaction::StartTransaction() {
  if (!database_) throw EIBClientError("Transaction \"" + Name() + "\": database not assigned");
  if (!database_->Connected())
    throw EIBClientError("Transaction \"" + Name() + "\": database \"" + database_->DatabaseName +
                         "\" is not connected");
  if (impl_->tra) throw EIBClientError("Transaction \"" + Name() + "\" is already active");
  std::vector<unsigned char> tpb;
  // With no parameters no block is sent and the engine's default transaction applies. Otherwise
  // the version byte has to lead the block, with the items following in list order.
  if (!Params.empty()) {
    tpb.push_back(isc_tpb_version3);
    for (const std::string& p : Params) {
      std::string n = AnsiLowerCase(p);
      // Both spellings are accepted: "isc_tpb_nowait" and "NOWAIT" come down to "nowait".
      if (n.rfind("isc_tpb_", 0) == 0) n = n.substr(8);
      static const std::pair<const char*, unsigned char> kItems[] = {
          {"consistency", isc_tpb_consistency}, {"concurrency", isc_tpb_concurrency},
          {"read_committed", isc_tpb_read_committed}, {"rec_version", isc_tpb_rec_version},
          {"no_rec_version", isc_tpb_no_rec_version}, {"wait", isc_tpb_wait},
          {"nowait", isc_tpb_nowait}, {"read", isc_tpb_read}, {"write", isc_tpb_write},
          {"no_auto_undo", isc_tpb_no_auto_undo}};
      bool found = false;
      for (const auto& [name, code] : kItems)
        if (n == name) {
          tpb.push_back(code);
          found = true;
          break;
        }
      if (!found) throw EIBClientError("Unknown transaction parameter '" + p + "'");
    }
  }
  Status st;
  static const std::string start = "(transaction start)";
  TStatementSpan span(start);
  try {
    // If this throws, tra stays null, so the transaction counts as not started and can be started
    // again.
    impl_->tra = database_->Impl()->att->startTransaction(&st, static_cast<unsigned>(tpb.size()),
                                                           tpb.empty() ? nullptr : tpb.data());
  } catch (const FbException& e) {
    RaiseStatus(e.getStatus(), "Start transaction on \"" + database_->DatabaseName + "\"");
  }
}

void TIBTransaction::EnsureStarted() {
  if (!impl_->tra) StartTransaction();
}

void TIBTransaction::Commit() {
  if (!impl_->tra) throw EIBClientError("Transaction \"" + Name() + "\" is not active");
  // Datasets are told before the commit, while the transaction still exists for them to finish
  // with.
  CloseDataSets();
  Status st;
  static const std::string end = "(transaction end)";
  TStatementSpan span(end);
  try {
    // A successful commit consumes the interface. On failure tra stays set, so the transaction
    // remains active and the caller can still roll it back; the datasets have been told by then
    // all the same.
    impl_->tra->commit(&st);
    impl_->tra = nullptr;
  } catch (const FbException& e) {
    RaiseStatus(e.getStatus(), "Commit on \"" + (database_ ? database_->DatabaseName : "") + "\"");
  }
}

void TIBTransaction::Rollback() {
  if (!impl_->tra) throw EIBClientError("Transaction \"" + Name() + "\" is not active");
  CloseDataSets();
  Status st;
  static const std::string end = "(transaction end)";
  TStatementSpan span(end);
  try {
    impl_->tra->rollback(&st);
    impl_->tra = nullptr;
  } catch (const FbException& e) {
    // The transaction is gone with a lost connection; forget it either way.
    impl_->tra->release();
    impl_->tra = nullptr;
    RaiseStatus(e.getStatus(), "Rollback on \"" + (database_ ? database_->DatabaseName : "") + "\"");
  }
}

// The same transaction goes on, so tra is kept and the datasets are not told to close.
// RollbackRetaining works the same way.
void TIBTransaction::CommitRetaining() {
  if (!impl_->tra) throw EIBClientError("Transaction \"" + Name() + "\" is not active");
  Status st;
  try {
    impl_->tra->commitRetaining(&st);
  } catch (const FbException& e) {
    RaiseStatus(e.getStatus(), "Commit on \"" + (database_ ? database_->DatabaseName : "") + "\"");
  }
}

void TIBTransaction::RollbackRetaining() {
  if (!impl_->tra) throw EIBClientError("Transaction \"" + Name() + "\" is not active");
  Status st;
  try {
    impl_->tra->rollbackRetaining(&st);
  } catch (const FbException& e) {
    RaiseStatus(e.getStatus(), "Rollback on \"" + (database_ ? database_->DatabaseName : "") + "\"");
  }
}

// Datasets hear of the closing database first, while the transaction is still there. Rollback then
// calls CloseDataSets for those that are still attached.
void TIBTransaction::DatabaseClosing() {
  for (TIBDataSet* ds : std::vector<TIBDataSet*>(datasets_)) ds->DatabaseGone();
  if (impl_->tra) Rollback();
}

void TIBTransaction::AttachDataSet(TIBDataSet* ds) {
  if (std::find(datasets_.begin(), datasets_.end(), ds) == datasets_.end()) datasets_.push_back(ds);
}

void TIBTransaction::DetachDataSet(TIBDataSet* ds) {
  datasets_.erase(std::remove(datasets_.begin(), datasets_.end(), ds), datasets_.end());
}

void TIBTransaction::CloseDataSets() {
  // Walks a copy, so a dataset may detach itself from datasets_ during the call without upsetting
  // the loop.
  for (TIBDataSet* ds : std::vector<TIBDataSet*>(datasets_)) ds->TransactionEnded();
}

}  // namespace koru
