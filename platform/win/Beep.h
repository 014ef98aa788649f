// The speaker beep (frequency in Hz, duration in ms). There is no speaker to
// drive here: a beep is counted and handed to a handler that a program or a
// test may install; without one nothing sounds.
#pragma once

#include <cstdint>

namespace koru {

using TBeepHandler = void (*)(std::uint32_t frequency, std::uint32_t duration);

void Beep(std::uint32_t frequency, std::uint32_t duration);
// Installs a handler (nullptr: none); returns the one before.
TBeepHandler SetBeepHandler(TBeepHandler handler);
// Beeps sounded in this process so far.
long BeepCount();

}  // namespace koru
