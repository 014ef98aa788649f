// The thread's system error code, in place of SetLastError/GetLastError:
// routines that report failure by result set it so that callers can fetch
// the Windows code (2 file not found, 183 already exists, ...).
#pragma once

#include <cstdint>

namespace koru {

void SetLastError(std::uint32_t code);
std::uint32_t GetLastError();

}  // namespace koru
