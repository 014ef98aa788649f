// The host stand-in's callbacks.
#include "standins/host/HostStandIn.h"

#include <atomic>

#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {
std::atomic<THostStandIn*> g_active{nullptr};

THostStandIn& Active() {
  THostStandIn* h = g_active.load();
  if (!h) throw EHostStandInError("Хост не установлен"_cp);
  return *h;
}
}  // namespace

Variant HostValueToVariant(const THostValue& v) {
  using K = THostValue::Kind;
  switch (v.kind) {
    case K::Empty: return Variant();
    case K::Null: return Variant::Null();
    case K::Integer: return Variant(static_cast<int>(v.Int));
    case K::Double: return Variant(v.Dbl);
    case K::Boolean: return Variant(v.Bool);
    case K::String: return Variant(v.Str);
    case K::DateTime: return Variant::Date(v.Dbl);
    case K::Array: {
      std::vector<Variant> items;
      // A Throw element raises from this recursion, so the whole array fails instead of arriving
      // in part.
      for (const auto& item : v.Items) items.push_back(HostValueToVariant(item));
      return VarArrayOf(std::move(items));
    }
    case K::Throw: throw EHostStandInError(v.Str);
  }
  return Variant();
}

THostStandIn::THostStandIn(THostValues values) : values_(std::move(values)) {}

THostStandIn::~THostStandIn() {
  THostStandIn* self = this;
  g_active.compare_exchange_strong(self, nullptr);
}

// The caller owns the returned object. If Load raises, the host installed before stays in place.
THostStandIn* THostStandIn::LoadAndInstall(const std::string& nativePath) {
  auto* h = new THostStandIn(THostValues::Load(nativePath));
  h->Install();
  return h;
}

void THostStandIn::Install() { g_active.store(this); }

TGetValueProc THostStandIn::GetValueProc() { return &THostStandIn::GetValue; }
TGetReportProc THostStandIn::GetReportProc() { return &THostStandIn::GetReport; }
TSaveCurrentDataProc THostStandIn::SaveCurrentDataProc() { return &THostStandIn::SaveCurrentData; }

bool THostStandIn::Gives(std::int32_t id) const {
  std::lock_guard<std::mutex> l(mutex_);
  // Sub 0 falls back to the id key, and a stored Empty or Null counts as given.
  return values_.Find(id, 0) != nullptr;
}

void THostStandIn::SetValue(std::int32_t id, std::int32_t sub, THostValue v) {
  std::lock_guard lock(mutex_);
  values_.Set(id, sub, std::move(v));
}

std::vector<std::pair<std::int32_t, std::int32_t>> THostStandIn::Asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}
std::vector<std::pair<std::intptr_t, std::intptr_t>> THostStandIn::SaveCalls() const {
  std::lock_guard lock(mutex_);
  return saves_;
}
std::vector<std::int32_t> THostStandIn::ReportCalls() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

void THostStandIn::GetValue(Variant& result, std::int32_t id, std::int32_t sub) {
  THostStandIn& h = Active();
  THostValue v;
  {
    std::lock_guard lock(h.mutex_);
    // Logged before the lookup, so ids without a value and ids that raise are recorded too.
    h.asked_.emplace_back(id, sub);
    // An id the file does not name answers empty, as the host does for ids it does not know.
    if (const THostValue* found = h.values_.Find(id, sub)) v = *found;
  }
  // Works on the copy after the lock is released: a Throw raises here, and SetValue may meanwhile
  // replace the table's entry.
  result = HostValueToVariant(v);
}

void THostStandIn::GetReport(std::string& answer, std::int32_t funcNo, Variant) {
  THostStandIn& h = Active();
  std::lock_guard lock(h.mutex_);
  h.reports_.push_back(funcNo);
  answer = h.values_.Report(funcNo);
}

void THostStandIn::SetCurrentDataFiller(TCurrentDataFiller filler) {
  std::lock_guard lock(mutex_);
  filler_ = std::move(filler);
}

void THostStandIn::SaveCurrentData(std::intptr_t a, std::intptr_t b) {
  THostStandIn& h = Active();
  TCurrentDataFiller filler;
  {
    std::lock_guard lock(h.mutex_);
    h.saves_.emplace_back(a, b);
    // The filler is copied to be called without the mutex, which is not recursive: GetValue locks
    // it again when a filler asks a value.
    filler = h.filler_;
  }
  // The generator hands the dataset as a plain address, as the host's interface has it.
  if (filler && b) filler(static_cast<std::int32_t>(a), *reinterpret_cast<TClientDataSet*>(b));
}

}  // namespace koru
