// The engine time of statements, for benchmarks: while a clock runs on a
// thread, every prepare, open, execute, fetch and cursor close of a dataset
// on that thread adds its time to the entry of the statement's text. With
// no clock running the datasets only test one thread-local pointer.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace koru {

struct TStatementTime {
  std::string Sql;      // the text as sent to the engine
  double Seconds = 0;   // inside the engine's calls
  long Rows = 0;        // rows fetched
  int Runs = 0;         // opens and executes
};

class TStatementClock {
 public:
  // Starts timing this thread's statements (a clock already running on the
  // thread is set aside until this one ends).
  TStatementClock();
  ~TStatementClock();
  TStatementClock(const TStatementClock&) = delete;
  TStatementClock& operator=(const TStatementClock&) = delete;

  // The statements so far, in the order first seen.
  const std::vector<TStatementTime>& Statements() const { return statements_; }
  double TotalSeconds() const;

  // Used by the datasets: the running clock of this thread, or nullptr.
  static TStatementClock* Running();
  void Add(const std::string& sql, double seconds, long rows, int runs);

 private:
  std::vector<TStatementTime> statements_;
  TStatementClock* outer_ = nullptr;
};

// The time of one engine call, from its making to its end, added to the
// thread's running clock under the text given (a statement's, or a name in
// parentheses for a connection's attach and detach and its transactions).
class TStatementSpan {
 public:
  explicit TStatementSpan(const std::string& sql, int runs = 0) : clock_(TStatementClock::Running()), sql_(sql), runs_(runs) {
    if (clock_) begin_ = std::chrono::steady_clock::now();
  }
  ~TStatementSpan() {
    if (clock_)
      clock_->Add(sql_, std::chrono::duration<double>(std::chrono::steady_clock::now() - begin_).count(), Rows, runs_);
  }
  TStatementSpan(const TStatementSpan&) = delete;
  TStatementSpan& operator=(const TStatementSpan&) = delete;
  long Rows = 0;

 private:
  TStatementClock* clock_;
  const std::string& sql_;
  int runs_;
  std::chrono::steady_clock::time_point begin_;
};

}  // namespace koru
