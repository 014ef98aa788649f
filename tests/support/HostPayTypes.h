// The host's pay-type list as tests give it: a list of names and codes that
// a test sets, answered as host value 23 (the names) and 57 (one
// [code, attribute, flag] array a pay type), everything else unassigned.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/Variant.h"

namespace koru::test {

// Name (Windows-1251) and code of each pay type, in the host's order.
inline std::vector<std::pair<std::string, int>>& HostPayTypes() {
  static std::vector<std::pair<std::string, int>> list;
  return list;
}

// A host value getter over HostPayTypes().
inline void PayTypeHost(Variant& result, std::int32_t id, std::int32_t) {
  std::vector<Variant> names, objects;
  for (const auto& [name, code] : HostPayTypes()) {
    names.push_back(Variant(name));
    objects.push_back(VarArrayOf({Variant(code), Variant(0), Variant(true)}));
  }
  if (id == 23) result = VarArrayOf(names);
  else if (id == 57) result = VarArrayOf(objects);
  else result = Variant();
}

}  // namespace koru::test
