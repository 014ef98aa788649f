// Provider registry and call routing of the station-server stand-in.
#include "standins/stationserver/ProviderService.h"

#include <algorithm>

#include "Library/RemoteProviders.h"
#include "Library/VariantStream.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

namespace {
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}
}  // namespace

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
  if (it == providers_.end() || it->second != &provider) return;
  providers_.erase(it);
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

void TProviderService::SetContragentNumbers(std::function<std::int32_t()> next) {
  std::lock_guard lock(mutex_);
  contragentNumbers_ = std::move(next);
}

TProvider& TProviderService::Find(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = providers_.find(Upper(name));
  if (it == providers_.end()) throw EProviderError("Провайдер не найден на сервере: "_cp + name);
  return *it->second;
}

std::optional<std::string> TProviderService::Handle(const std::string& target, const std::string& body) {
  if (target == std::string("/") + kGetRecordsMethod) {
    const TGetRecordsRequest r = DecodeGetRecords(body);
    return EncodePacketAnswer(Find(r.Provider).GetRecords(r.HasCommandText, r.CommandText));
  }
  if (target == std::string("/") + kApplyUpdatesMethod) {
    const TApplyUpdatesRequest r = DecodeApplyUpdates(body);
    return EncodeApplyResult(Find(r.Provider).ApplyUpdates(r.Delta));
  }
  if (target == std::string("/") + kNewContragentMethod) {
    std::function<std::int32_t()> next;
    {
      std::lock_guard lock(mutex_);
      next = contragentNumbers_;
    }
    if (!next) throw EProviderError("Сервер не выдает номера контрагентов"_cp);
    return VariantToStream(Variant(next()));
  }
  return std::nullopt;
}

}  // namespace koru
