// The report thread: runs one request's worker on a thread of its own while
// a wait presenter (the modal wait window in a GUI host, a plain wait
// without one) blocks the calling thread, then hands the answer back there.
// A failure of the worker never escapes: it becomes the answer text.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/com/Variant.h"

namespace koru {

using TReportWorkerProc = std::function<void(std::uint8_t funcNo, const Variant& request, std::string& answer)>;

// One running request as its presenter sees it.
class TReportJob {
 public:
  // Starts the worker; Finished is called on the report thread once the
  // answer is stored (at most once). The presenter calls it exactly once.
  virtual void Start(std::function<void()> finished) = 0;
  virtual bool IsFinished() const = 0;
  // The caller's cancel flag, or nullptr (then no stop button is offered).
  virtual std::atomic<bool>* CancelFlag() const = 0;

 protected:
  ~TReportJob() = default;
};

// Shows whatever the user sees while a request runs; returns once the job
// has finished, never earlier.
class TWaitPresenter {
 public:
  virtual ~TWaitPresenter() = default;
  virtual void Wait(TReportJob& job) = 0;
};

// The presenter of RunReportInThread (nullptr: the plain wait); returns the
// previous one.
TWaitPresenter* SetWaitPresenter(TWaitPresenter* presenter);

// Runs Worker(FuncNo, a copy of Request) on the report thread; Cancel, when
// given, is set False first and offered to the user as the stop button.
void RunReportInThread(std::uint8_t funcNo, const Variant& request, const TReportWorkerProc& worker,
                       std::atomic<bool>* cancel, std::string& answer);

// "nn:ss" of the time elapsed (minutes and seconds; wraps after an hour).
std::string FormatElapsed(long long milliseconds);

}  // namespace koru
