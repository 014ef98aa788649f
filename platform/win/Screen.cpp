// The process-wide screen density.
#include "platform/win/Screen.h"

#include <atomic>

namespace koru {
namespace {
std::atomic<int> gPixelsPerInch{96};
}  // namespace

int ScreenPixelsPerInch() { return gPixelsPerInch.load(); }
void SetScreenPixelsPerInch(int ppi) { gPixelsPerInch.store(ppi); }

}  // namespace koru
