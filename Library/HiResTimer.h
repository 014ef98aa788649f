// A stopwatch on the high-resolution counter that measures durations for log
// lines and writes them as text ("12 s 346 ms", "250 ms", "12 µs"). The
// counter can be replaced for tests.
#pragma once

#include <cstdint>
#include <string>

namespace koru {

struct THiResTimer {
  std::int64_t StartCount = 0;  // counter reading at the last start
  bool Running = false;
  std::int64_t Elapsed = 0;     // reported while not running; cleared by every start
};

// Counts per second (never 0) and the cost of one counter reading.
std::int64_t CounterFrequency();
std::int64_t CounterOverhead();

void HiResTimerStart(THiResTimer& timer);
// Counts since the start less one reading's cost (never negative); Restart
// starts a new interval afterwards.
std::int64_t HiResTimerElapsedTicks(THiResTimer& timer, bool restart);
double HiResTimerElapsedSeconds(THiResTimer& timer, bool restart);
// Below 1 ms the microseconds ("12 µs"), above 9 s the seconds and
// milliseconds ("12 s 346 ms"), otherwise the milliseconds ("9 000 ms"),
// with digit groups in the locale's thousands separator.
std::string HiResTimerElapsedText(THiResTimer& timer, bool restart);

// Replaces the counter (nullptr restores the system's monotonic clock); the
// overhead is measured again.
using HiResCounterFunction = std::int64_t (*)();
void SetHiResCounter(HiResCounterFunction counter, std::int64_t frequency);

}  // namespace koru
