// Rows of a query read on a thread of their own while the request's thread
// turns the rows read before into answer text, so that the database's work
// and the writer's overlap. The rows pass in batches through a bounded
// queue: however large the answer, only a few batches are held at a time.
// The reader thread owns the query's cursor while the pipe runs; the
// connection is the caller's again once the pipe is finished or destroyed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace koru {

template <class TRow>
class TRowPipe {
 public:
  using TBatch = std::vector<TRow>;
  // Read appends the next rows to an empty batch (up to BatchRows; its rows
  // keep the storage of a batch used before) and returns false once the
  // query has no more rows. A failure of Read reaches the caller from Next,
  // after the batches read before it.
  using TReader = std::function<bool(TBatch& batch, std::size_t batchRows)>;

  explicit TRowPipe(TReader read, std::size_t batchRows = 256, std::size_t maxBatches = 4)
      : read_(std::move(read)), batchRows_(batchRows == 0 ? 1 : batchRows), maxBatches_(maxBatches == 0 ? 1 : maxBatches) {
    thread_ = std::thread([this] { Run(); });
  }
  // Stops the reader after the batch it is reading and waits for it.
  ~TRowPipe() { Stop(); }
  TRowPipe(const TRowPipe&) = delete;
  TRowPipe& operator=(const TRowPipe&) = delete;

  // Replaces Batch by the next batch read, in order; false when every row
  // has been handed over. Rethrows the reader's failure. The batch given
  // back lends its storage to a later batch.
  bool Next(TBatch& batch) {
    std::unique_lock<std::mutex> lock(m_);
    if (batch.capacity() > 0) {
      spare_.push_back(std::move(batch));
      batch = TBatch();
    }
    changed_.wait(lock, [&] { return !full_.empty() || done_; });
    if (full_.empty()) {
      if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
      return false;
    }
    batch = std::move(full_.front());
    full_.pop_front();
    changed_.notify_all();
    return true;
  }

  // Waits for the reader to end (early, when the caller stops before the
  // last batch).
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    try {
      for (;;) {
        TBatch batch;
        {
          std::unique_lock<std::mutex> lock(m_);
          changed_.wait(lock, [&] { return stop_ || full_.size() < maxBatches_; });
          if (stop_) break;
          if (!spare_.empty()) {
            batch = std::move(spare_.back());
            spare_.pop_back();
          }
        }
        batch.clear();
        const bool more = read_(batch, batchRows_);
        std::lock_guard<std::mutex> lock(m_);
        if (!batch.empty()) full_.push_back(std::move(batch));
        changed_.notify_all();
        if (!more) break;
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(m_);
      failure_ = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    changed_.notify_all();
  }

  TReader read_;
  const std::size_t batchRows_, maxBatches_;
  std::mutex m_;
  std::condition_variable changed_;
  std::deque<TBatch> full_;  // read, not yet handed over
  std::vector<TBatch> spare_;  // storage of batches already written
  std::exception_ptr failure_;
  bool done_ = false, stop_ = false;
  std::thread thread_;
};

}  // namespace koru
