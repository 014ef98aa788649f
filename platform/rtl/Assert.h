// KORU_ASSERT: an invariant of our own code. A debug build stops at once
// (the fault is ours and wants its core file); a release build raises
// EInternalError, which the caller's error path answers like any failure.
// Bad outside input is never an assertion: raise the system's exception.
#pragma once

#include "platform/rtl/Exceptions.h"

namespace koru {

KORU_EXCEPTION(EInternalError, Exception);

[[noreturn]] void AssertionFailed(const char* condition, const char* file, int line);

}  // namespace koru

#define KORU_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::koru::AssertionFailed(#condition, __FILE__, __LINE__))
