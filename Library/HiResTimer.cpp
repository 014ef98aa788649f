// The high-resolution stopwatch over CLOCK_MONOTONIC (nanosecond counts).
#include "Library/HiResTimer.h"

#include <time.h>

#include <atomic>
#include <cmath>

#include "platform/rtl/Format.h"

namespace koru {
namespace {

// Measures elapsed time as differences between counter readings and turns them into seconds or
// short text. The default counter is the monotonic clock, which setting the wall clock does not
// shift; SetHiResCounter can swap in another with its own frequency. Counter, frequency and
// overhead are separate atomics shared by all timers, so a timer running across a swap would mix
// two counters.
std::int64_t MonotonicNanoseconds() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::atomic<HiResCounterFunction> gCounter{&MonotonicNanoseconds};
std::atomic<std::int64_t> gFrequency{1000000000};

std::int64_t ReadCounter() { return gCounter.load()(); }

// Two back-to-back readings give the cost of one; a counter that does not advance gives 0.
std::int64_t MeasureOverhead() {
  std::int64_t a = ReadCounter();
  std::int64_t b = ReadCounter();
  return b > a ? b - a : 0;
}

std::atomic<std::int64_t>& Overhead() {
  static std::atomic<std::int64_t> overhead{MeasureOverhead()};
  return overhead;
}

}  // namespace

std::int64_t CounterFrequency() { return gFrequency.load(); }
std::int64_t CounterOverhead() { return Overhead().load(); }

void SetHiResCounter(HiResCounterFunction counter, std::int64_t frequency) {
  gCounter.store(counter ? counter : &MonotonicNanoseconds);
  // A frequency of zero or less becomes 1, which keeps the division into seconds defined.
  gFrequency.store(counter ? (frequency > 0 ? frequency : 1) : 1000000000);
  // Must come last, as it measures the newly stored counter.
  Overhead().store(MeasureOverhead());
}

void HiResTimerStart(THiResTimer& timer) {
  timer.Running = true;
  timer.Elapsed = 0;
  // Read last, so the set-up above is not timed.
  timer.StartCount = ReadCounter();
}

// Reading does not stop a running timer; a stopped one returns its stored Elapsed.
std::int64_t HiResTimerElapsedTicks(THiResTimer& timer, bool restart) {
  std::int64_t d;
  if (timer.Running) {
    d = ReadCounter() - timer.StartCount - CounterOverhead();
    if (d < 0) d = 0;
  } else {
    d = timer.Elapsed;
  }
  if (restart) HiResTimerStart(timer);
  return d;
}

double HiResTimerElapsedSeconds(THiResTimer& timer, bool restart) {
  return static_cast<double>(HiResTimerElapsedTicks(timer, restart)) / static_cast<double>(CounterFrequency());
}

std::string HiResTimerElapsedText(THiResTimer& timer, bool restart) {
  // Read without restarting; the restart below follows the formatting, which therefore stays out
  // of the next interval.
  const double t = HiResTimerElapsedSeconds(timer, false);
  std::string text;
  if (t < 0.001) {
    text = FormatFloat("0,.#", std::nearbyint(t * 1000000.0)) + " \xB5s";
  } else if (t > 9) {
    const double seconds = std::trunc(t);
    // For 12.3456 s the parts are 12 and 12346 - 12000 = 346 ms.
    text = FormatFloat("0,.#", seconds) + " s " +
           FormatFloat("0,0#.#", std::nearbyint(t * 1000.0) - seconds * 1000.0) + " ms";
  } else {
    text = FormatFloat("0,.#", std::nearbyint(t * 1000.0)) + " ms";
  }
  if (restart) HiResTimerStart(timer);
  return text;
}

}  // namespace koru
