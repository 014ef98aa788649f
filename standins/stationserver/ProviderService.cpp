// Provider registry and call routing of the station-server stand-in.
#include "standins/stationserver/ProviderService.h"

#include <algorithm>

#include "Library/RemoteProviders.h"
#include "Library/VariantStream.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

namespace {
// Only the ASCII letters a to z are raised, so names match regardless of Latin case, while
// Cyrillic letters in CP1251 must match byte for byte.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}
}  // namespace

// Keeps a bare pointer, so the provider must be unregistered before it is destroyed. A duplicate
// name, compared through Upper, throws before the map, the order or the history is touched.
void TProviderService::RegisterProvider(TProvider& provider) {
  std::lock_guard lock(mutex_);
  const std::string key = Upper(provider.Name());
  if (providers_.count(key)) throw EProviderError("Провайдер уже зарегистрирован: "_cp + provider.Name());
  providers_[key] = &provider;
  order_.push_back(provider.Name());
  history_.push_back("+" + provider.Name());
}

void TProviderService::UnRegisterProvider(TProvider& provider) {
  std::lock_guard lock(mutex_);
  auto it = providers_.find(Upper(provider.Name()));
  // A provider that was never registered, or that merely shares its name with the registered one,
  // is ignored, so it cannot remove the other's entry.
  if (it == providers_.end() || it->second != &provider) return;
  providers_.erase(it);
  // The search is by exact spelling, unlike the map's key, so Name() must still return what it
  // returned at registration.
  order_.erase(std::find(order_.begin(), order_.end(), provider.Name()));
  history_.push_back("-" + provider.Name());
}

std::vector<std::string> TProviderService::Names() const {
  std::lock_guard lock(mutex_);
  return order_;
}

std::vector<std::string> TProviderService::History() const {
  std::lock_guard lock(mutex_);
  return history_;
}

// Without this function Handle refuses requests for numbers, even if a block function is set.
void TProviderService::SetContragentNumbers(std::function<std::int32_t()> next) {
  std::lock_guard lock(mutex_);
  contragentNumbers_ = std::move(next);
}

void TProviderService::SetContragentNumberBlocks(std::function<std::int32_t(std::int32_t)> block) {
  std::lock_guard lock(mutex_);
  contragentBlocks_ = std::move(block);
}

void TProviderService::SetErrorText(std::function<std::string(const std::string&, const std::string&)> text) {
  std::lock_guard lock(mutex_);
  errorText_ = std::move(text);
}

// The lock covers only the lookup. The caller uses the reference after it is released, so a
// provider must outlive the calls running on it.
TProvider& TProviderService::Find(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = providers_.find(Upper(name));
  if (it == providers_.end()) throw EProviderError("Провайдер не найден на сервере: "_cp + name);
  return *it->second;
}

// The target must match exactly; an unknown one gives nullopt, while failures within a known
// method leave as exceptions.
std::optional<std::string> TProviderService::Handle(const std::string& target, const std::string& body) {
  if (target == std::string("/") + kGetRecordsMethod) {
    const TGetRecordsRequest r = DecodeGetRecords(body);
    return EncodePacketAnswer(Find(r.Provider).GetRecords(r.HasCommandText, r.CommandText));
  }
  if (target == std::string("/") + kApplyUpdatesMethod) {
    const TApplyUpdatesRequest r = DecodeApplyUpdates(body);
    TApplyResult result = Find(r.Provider).ApplyUpdates(r.Delta);
    // The function is copied under the lock and called outside it, so a slow one does not hold up
    // registration or other calls.
    std::function<std::string(const std::string&, const std::string&)> text;
    {
      std::lock_guard lock(mutex_);
      text = errorText_;
    }
    if (text)
      for (TRecordError& e : result.Errors) e.Message = text(r.Provider, e.Message);
    return EncodeApplyResult(result);
  }
  if (target == std::string("/") + kNewContragentMethod) {
    std::function<std::int32_t()> next;
    std::function<std::int32_t(std::int32_t)> block;
    {
      std::lock_guard lock(mutex_);
      next = contragentNumbers_;
      block = contragentBlocks_;
    }
    if (!next) throw EProviderError("Сервер не выдает номера контрагентов"_cp);
    // The argument 0 (or 1) asks for one number, answered as it; a larger
    // one asks for that many, answered as an array of them.
    const std::int32_t count = ContragentNumberCount(VariantFromStream(body));
    if (count <= 1) return VariantToStream(Variant(next()));
    std::vector<Variant> numbers;
    numbers.reserve(static_cast<std::size_t>(count));
    if (block) {
      const std::int32_t first = block(count);
      // The block function returns the first of count consecutive numbers: for count 3 and first
      // 101 the answer is 101, 102, 103.
      for (std::int32_t i = 0; i < count; ++i) numbers.emplace_back(first + i);
    } else {
      // Numbers drawn one at a time may have gaps when another call draws in between.
      for (std::int32_t i = 0; i < count; ++i) numbers.emplace_back(next());
    }
    return VariantToStream(VarArrayOf(numbers));
  }
  return std::nullopt;
}

}  // namespace koru
