// The thread's system error code.
#include "platform/win/LastError.h"

namespace koru {
namespace {
thread_local std::uint32_t t_lastError = 0;
}

void SetLastError(std::uint32_t code) { t_lastError = code; }
std::uint32_t GetLastError() { return t_lastError; }

}  // namespace koru
