// What the report benchmarks measure with: seconds since a moment, the
// median of a few runs, the peak resident memory of the process, and a
// fixture database opened embedded with a default transaction.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/IBDatabase.h"

namespace koru::bench {

inline double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// VmHWM of /proc/self/status in KB; -1 when it cannot be read.
inline long PeakKb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

inline std::unique_ptr<TIBDatabase> OpenEmbedded(const std::string& path) {
  auto db = std::make_unique<TIBDatabase>();
  db->DatabaseName = path;
  db->Params.SetValue("user_name", "SYSDBA");
  db->Params.SetValue("lc_ctype", "WIN1251");
  db->Open();
  auto* tr = new TIBTransaction(db.get());
  tr->SetDefaultDatabase(db.get());
  db->SetDefaultTransaction(tr);
  return db;
}

}  // namespace koru::bench
