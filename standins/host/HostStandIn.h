// The host workplace program's stand-in: the value getter, the report
// callback and the save-current-data callback that the report libraries are
// handed, answering from a settings file of host values (HostValues.h).
// One stand-in is the installed host of the process at a time; its callbacks
// are plain functions, as the libraries expect.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Library/HostCallbacks.h"
#include "standins/host/HostValues.h"

namespace koru {

class TClientDataSet;

KORU_EXCEPTION(EHostStandInError, Exception);

// The variant the host answers for a value from the file.
Variant HostValueToVariant(const THostValue& v);

class THostStandIn {
 public:
  explicit THostStandIn(THostValues values);
  // Reads the file; raises EHostValuesError naming it.
  static THostStandIn* LoadAndInstall(const std::string& nativePath);
  ~THostStandIn();
  THostStandIn(const THostStandIn&) = delete;
  THostStandIn& operator=(const THostStandIn&) = delete;

  // Makes this the host the callbacks answer for (until destroyed or another
  // one is installed).
  void Install();

  static TGetValueProc GetValueProc();
  static TGetReportProc GetReportProc();
  static TSaveCurrentDataProc SaveCurrentDataProc();

  // Changes one answer (id, sub; sub -1: for every sub-id).
  void SetValue(std::int32_t id, std::int32_t sub, THostValue v);
  // Whether the host answers id (sub 0) with a value of its own.
  bool Gives(std::int32_t id) const;
  // The value ids asked so far, in order.
  std::vector<std::pair<std::int32_t, std::int32_t>> Asked() const;
  std::vector<std::pair<std::intptr_t, std::intptr_t>> SaveCalls() const;
  std::vector<std::int32_t> ReportCalls() const;

  // What fills the datasets of the save-current-data callback (kind, the
  // dataset); without it the callback only records the call. It runs
  // outside the stand-in's lock, so it may ask host values.
  using TCurrentDataFiller = std::function<void(std::int32_t kind, TClientDataSet& target)>;
  void SetCurrentDataFiller(TCurrentDataFiller filler);

 private:
  static void GetValue(Variant& result, std::int32_t id, std::int32_t sub);
  static void GetReport(std::string& answer, std::int32_t funcNo, Variant request);
  static void SaveCurrentData(std::intptr_t a, std::intptr_t b);

  mutable std::mutex mutex_;
  THostValues values_;
  std::vector<std::pair<std::int32_t, std::int32_t>> asked_;
  std::vector<std::pair<std::intptr_t, std::intptr_t>> saves_;
  std::vector<std::int32_t> reports_;
  TCurrentDataFiller filler_;
};

}  // namespace koru
