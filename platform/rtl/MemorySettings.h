// The process's allocator for programs that make answers and reports of
// many megabytes: every freed block of 128 KB or more goes straight back to
// the system. Left to itself the allocator raises that bound after the first
// such block is freed and keeps the later ones in its heap, so a big
// answer's freed drafts stay resident while the next part of it is made.
// Process-wide; called once at start by the program (or library) host.
#pragma once

#include <malloc.h>

namespace koru {

inline void GiveBackLargeBlocks() { ::mallopt(M_MMAP_THRESHOLD, 128 * 1024); }

}  // namespace koru
