// The stop signals (SIGTERM, SIGINT) of a program that stops itself on them,
// as a service is stopped. They are blocked in every thread and taken by a
// thread of their own from the program's first moment, so that they work in
// every phase of its start: one that comes while the program still starts
// (reads its settings, opens its databases) lets the start finish within a
// grace time and is then the program's to handle; a start that has not
// finished by then ends the process by that signal.
#pragma once

#include <chrono>
#include <memory>

namespace koru {

class TStopSignals {
 public:
  // Blocks the stop signals in the calling thread (and so in every thread it
  // makes afterwards); made first in main, before any other thread.
  explicit TStopSignals(std::chrono::milliseconds startGrace = std::chrono::seconds(2));
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // The start has finished: a stop signal from now on ends Wait.
  void Serving();
  // Waits for a stop signal (marking the start finished); the signal.
  int Wait();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace koru
