// The stop signals (SIGTERM, SIGINT, SIGQUIT) of a program that stops itself on them,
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

// Every signal that ends a process by default and that another process can
// send (HUP, INT, QUIT, TERM, USR1, USR2, PIPE, ALRM, VTALRM, PROF, IO, PWR,
// STKFLT, XCPU, XFSZ, the real-time signals, and ABRT, SEGV, BUS, FPE, ILL,
// TRAP and SYS sent with kill), for a program that writes outputs which
// belong together. A real fault of a thread's own instruction (or abort)
// cannot be held: the kernel delivers it whatever the mask and the process
// ends at once, as it would have. Made first in main, before any other
// thread: the signals are blocked in every thread and taken by a thread of
// its own, which ends the process by the signal as it would have ended,
// only never while an output pair is being placed (PlaceOutputFiles holds
// OutputPlacementMutex): a run stopped by any signal leaves the old pair
// or the new one, and still ends by the signal. A signal the process
// ignores stays ignored.
class TEndSignals {
 public:
  TEndSignals();
  // A signal taken or waiting when main ends ends the process by it.
  ~TEndSignals();
  TEndSignals(const TEndSignals&) = delete;
  TEndSignals& operator=(const TEndSignals&) = delete;
};

}  // namespace koru
