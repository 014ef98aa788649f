// The failure path of KORU_ASSERT.
#include "platform/rtl/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace koru {

// Reports a failed KORU_ASSERT as "file:line: condition", printed before abort() in a debug build
// and thrown as EInternalError under NDEBUG; it never returns.
void AssertionFailed(const char* condition, const char* file, int line) {
  const std::string where = std::string(file) + ":" + std::to_string(line) + ": " + condition;
#ifndef NDEBUG
  std::fprintf(stderr, "assertion failed: %s\n", where.c_str());
  std::abort();
#else
  throw EInternalError("Internal error: " + where);
#endif
}

}  // namespace koru
