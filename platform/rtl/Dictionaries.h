// String-keyed dictionaries of objects, 32-bit integers and doubles, as the
// system keeps its working maps. Keys are compared exactly (case-sensitive).
// An object dictionary that owns its items frees them when they are replaced,
// deleted or the dictionary goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/rtl/Classes.h"

namespace koru {

KORU_EXCEPTION(EDictionaryError, Exception);

template <class V>
class TStringDictionaryOf : public TObject {
 public:
  // Adds a new key; raises EDictionaryError "Duplicate key: <key>" when it is there.
  void Add(std::string_view key, V value) {
    auto [it, added] = map_.try_emplace(std::string(key), value);
    if (!added) throw EDictionaryError("Duplicate key: " + std::string(key));
    keys_.push_back(it->first);
  }
  // Sets the value of a key, adding the key when it is new.
  void SetItem(std::string_view key, V value) {
    auto it = map_.find(std::string(key));
    if (it == map_.end()) {
      Add(key, value);
      return;
    }
    Replaced(it->second, value);
    it->second = value;
  }
  // Raises EDictionaryError "Key not found: <key>" for a missing key.
  V GetItem(std::string_view key) const {
    auto it = map_.find(std::string(key));
    if (it == map_.end()) throw EDictionaryError("Key not found: " + std::string(key));
    return it->second;
  }
  bool LocateItem(std::string_view key, V& value) const {
    auto it = map_.find(std::string(key));
    if (it == map_.end()) return false;
    value = it->second;
    return true;
  }
  bool HasKey(std::string_view key) const { return map_.count(std::string(key)) != 0; }
  // Removes a key (nothing when absent).
  void Delete(std::string_view key) {
    auto it = map_.find(std::string(key));
    if (it == map_.end()) return;
    V old = it->second;
    map_.erase(it);
    for (auto k = keys_.begin(); k != keys_.end(); ++k)
      if (*k == key) {
        keys_.erase(k);
        break;
      }
    Dropped(old);
  }
  void Clear() {
    auto old = std::move(map_);
    map_.clear();
    keys_.clear();
    for (auto& kv : old) Dropped(kv.second);
  }
  int Count() const { return static_cast<int>(map_.size()); }
  // Keys in the order they were added.
  const std::vector<std::string>& Keys() const { return keys_; }

 protected:
  virtual void Replaced(V /*old*/, V /*value*/) {}
  virtual void Dropped(V /*old*/) {}

 private:
  std::unordered_map<std::string, V> map_;
  std::vector<std::string> keys_;
};

class TObjectDictionary : public TStringDictionaryOf<TObject*> {
 public:
  explicit TObjectDictionary(bool isItemOwner = false) : IsItemOwner(isItemOwner) {}
  ~TObjectDictionary() override { Clear(); }
  bool IsItemOwner;

 protected:
  void Replaced(TObject* old, TObject* value) override {
    if (IsItemOwner && old != value) delete old;
  }
  void Dropped(TObject* old) override {
    if (IsItemOwner) delete old;
  }
};

class TLongIntDictionary : public TStringDictionaryOf<std::int32_t> {};
class TDoubleDictionary : public TStringDictionaryOf<double> {};

}  // namespace koru
