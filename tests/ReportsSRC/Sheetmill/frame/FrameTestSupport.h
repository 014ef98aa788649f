// Shared helpers of the frame tests: a host value getter over a map, and
// recording builders for every builder name of the dispatch table.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Library/HostCallbacks.h"
#include "ReportsSRC/Sheetmill/frame/Dispatcher.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "platform/db/IBDatabase.h"

namespace frametest {

// Keyed by host value id and sub id. The map is a function-local static, so it lives as long as
// the process, and what one test puts in stays for the next unless a fixture clears it.
inline std::map<std::pair<int, int>, koru::Variant>& HostMap() {
  static std::map<std::pair<int, int>, koru::Variant> m;
  return m;
}
inline std::vector<int>& Asked() {
  static std::vector<int> a;
  return a;
}
// Looks for the exact (id, sub) pair first, then falls back to sub 0: with only {46, 0} set, a
// request for (46, 7) gets that value. The id goes into Asked() before the lookup, so a request
// that ends in the exception is recorded too.
inline void Getter(koru::Variant& r, std::int32_t id, std::int32_t sub) {
  Asked().push_back(id);
  auto it = HostMap().find({id, sub});
  if (it == HostMap().end()) it = HostMap().find({id, 0});
  if (it == HostMap().end()) throw koru::Exception("no host value " + std::to_string(id));
  r = it->second;
}

struct TCall {
  std::string Builder;
  std::vector<koru::Variant> Args;
};
inline std::vector<TCall>& Calls() {
  static std::vector<TCall> c;
  return c;
}
inline std::vector<std::pair<int, std::string>>& LogLines() {
  static std::vector<std::pair<int, std::string>> l;
  return l;
}

// Every builder the table names records its call and returns "R:<name>".
inline void RegisterRecorders() {
  for (const koru::TDispatchRow& r : koru::DispatchTable())
    for (const koru::TDispatchVariant& v : r.Variants)
      if (!v.Builder.empty()) {
        // The lambda captures this copy by value, because the registered builder runs long after
        // the loop variable is gone.
        std::string name = v.Builder;
        koru::RegisterReportBuilder(name, koru::BindUntyped([name](koru::TReportCreator&,
                                                                  const std::vector<koru::Variant>& a) {
          Calls().push_back({name, a});
          return "R:" + name;
        }));
      }
}
inline void UnregisterAll() {
  for (const koru::TDispatchRow& r : koru::DispatchTable())
    for (const koru::TDispatchVariant& v : r.Variants)
      if (!v.Builder.empty()) koru::UnregisterReportBuilder(v.Builder);
}

// Starts from fresh hooks, so nothing an earlier test installed survives. Without a database the
// opener returns a null pointer; otherwise the default opener stays.
inline void InstallHooks(bool withDatabase) {
  koru::TFrameHooks& h = koru::FrameHooks();
  h = koru::TFrameHooks();
  h.GetValue = &Getter;
  h.Log = [](int level, const std::string& t) { LogLines().push_back({level, t}); };
  if (!withDatabase) h.OpenDatabase = [](const std::string&) { return std::unique_ptr<koru::TIBDatabase>(); };
}

}  // namespace frametest
