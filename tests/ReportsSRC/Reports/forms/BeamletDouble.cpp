// A card scanner library for the tests: keeps the event procedure it is
// given and, through BeamletTestScan, calls it from a thread of its own with
// a buffer as the real scanner does.
#include <cstddef>
#include <thread>

#include "ReportsSRC/Reports/forms/CardScanner.h"

namespace {
koru::TBeamletEventProc g_proc = nullptr;
}

extern "C" {

koru::TBeamletEventProc SetEventProc(koru::TBeamletEventProc proc) {
  koru::TBeamletEventProc previous = g_proc;
  g_proc = proc;
  return previous;
}

// Scans the buffer on another thread and waits for the procedure to return.
void BeamletTestScan(const unsigned char* data, std::size_t size) {
  std::thread([data, size] {
    if (g_proc) g_proc(data, size);
  }).join();
}

bool BeamletTestHasProc() { return g_proc != nullptr; }

}  // extern "C"
