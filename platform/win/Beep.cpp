// The speaker beep stand-in.
#include "platform/win/Beep.h"

#include <atomic>

namespace koru {
namespace {
std::atomic<TBeepHandler> g_handler{nullptr};
std::atomic<long> g_count{0};
}  // namespace

void Beep(std::uint32_t frequency, std::uint32_t duration) {
  ++g_count;
  // The handler is loaded once into a local, so a concurrent SetBeepHandler(nullptr) cannot make
  // the pointer null between the test and the call.
  if (TBeepHandler h = g_handler.load()) h(frequency, duration);
}

TBeepHandler SetBeepHandler(TBeepHandler handler) { return g_handler.exchange(handler); }
long BeepCount() { return g_count.load(); }

}  // namespace koru
