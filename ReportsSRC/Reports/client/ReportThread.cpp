// The report thread and the plain (windowless) wait.
#include "ReportsSRC/Reports/client/ReportThread.h"

#include <cstdio>
#include <future>
#include <thread>

#include "Library/DCOMUtils.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

class TPlainWait : public TWaitPresenter {
 public:
  // Blocks the calling thread until the job's callback fires on the report thread.
  void Wait(TReportJob& job) override {
    std::promise<void> done;
    std::future<void> f = done.get_future();
    job.Start([&done] { done.set_value(); });
    f.wait();
  }
};

TPlainWait g_plainWait;
// Null selects the plain wait.
std::atomic<TWaitPresenter*> g_presenter{nullptr};

class TThreadJob : public TReportJob {
 public:
  TThreadJob(std::uint8_t funcNo, Variant request, const TReportWorkerProc& worker, std::atomic<bool>* cancel)
      : funcNo_(funcNo), request_(std::move(request)), worker_(worker), cancel_(cancel) {}
  // Covers a presenter that throws: destroying a thread that is still joinable would end the
  // program.
  ~TThreadJob() {
    if (thread_.joinable()) thread_.join();
  }

  void Start(std::function<void()> finished) override {
    // A repeated Start is ignored, and its callback is not called.
    if (thread_.joinable()) return;
    thread_ = std::thread([this, finished = std::move(finished)] {
      Run();
      finished_.store(true);
      finished();
    });
  }
  bool IsFinished() const override { return finished_.load(); }
  std::atomic<bool>* CancelFlag() const override { return cancel_; }

  // Joins the thread and gives the answer (call after the presenter returned).
  std::string TakeAnswer() {
    if (thread_.joinable()) thread_.join();
    return std::move(answer_);
  }

 private:
  void Run() {
    std::string local;
    try {
      // The call with false follows on the same thread whether the worker returns or throws.
      DoCoInit3(true);
      try {
        worker_(funcNo_, request_, local);
      } catch (...) {
        DoCoInit3(false);
        throw;
      }
      DoCoInit3(false);
      // Reached only on success, so a partly built answer is dropped on failure.
      answer_ = std::move(local);
    } catch (const std::exception& e) {
      // Failures become the answer text, as an exception leaving a thread function would end the
      // program.
      answer_ = "Ошибка в потоке подготовки отчета: "_cp + e.what();
    } catch (...) {
      answer_ = "Ошибка в потоке подготовки отчета: "_cp + "Unknown exception";
    }
  }

  std::uint8_t funcNo_;
  Variant request_;
  // Held by reference; RunReportInThread joins before the caller's worker can go away.
  const TReportWorkerProc& worker_;
  std::atomic<bool>* cancel_;
  std::atomic<bool> finished_{false};
  std::string answer_;  // written by the report thread before finished_
  std::thread thread_;
};

}  // namespace

// Returns the previous presenter so the caller can restore it.
TWaitPresenter* SetWaitPresenter(TWaitPresenter* presenter) { return g_presenter.exchange(presenter); }

void RunReportInThread(std::uint8_t funcNo, const Variant& request, const TReportWorkerProc& worker,
                       std::atomic<bool>* cancel, std::string& answer) {
  // Clears a cancel left over from an earlier request.
  if (cancel) cancel->store(false);
  TThreadJob job(funcNo, request, worker, cancel);
  TWaitPresenter* presenter = g_presenter.load();
  (presenter ? *presenter : static_cast<TWaitPresenter&>(g_plainWait)).Wait(job);
  // The answer is complete only once the report thread has ended.
  job.Start([] {});  // no-op when the presenter started it
  answer = job.TakeAnswer();
}

std::string FormatElapsed(long long milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  // Hours are dropped: 3725000 ms is 3725 s, leaving 125, shown as "02:05".
  const long long seconds = (milliseconds / 1000) % 3600;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld", seconds / 60, seconds % 60);
  return buf;
}

}  // namespace koru
