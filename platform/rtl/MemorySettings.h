// Settings of the process's allocator for programs that make answers and
// reports of many megabytes. Process-wide; set once at start by the program
// (or library) host.
#pragma once

#include <malloc.h>

namespace koru {

// Every freed block of 128 KB or more goes straight back to the system. Left
// to itself the allocator raises that bound after the first such block is
// freed and keeps the later ones in its heap, so a big report's freed drafts
// stay resident while the next part of it is made.
inline void GiveBackLargeBlocks() { ::mallopt(M_MMAP_THRESHOLD, 128 * 1024); }

// For a service whose threads come and go with its connections: left to
// itself the allocator gives threads arenas of their own, up to eight per
// processor, and each arena stays as large as the largest answer made in it,
// so the process grows by some megabytes with every large answer made on
// another thread. Two shared arenas keep it at about one large answer's size
// and cost the service's many small answers nothing measurable (small blocks
// come from each thread's own cache).
inline void ShareAllocatorArenas() { ::mallopt(M_ARENA_MAX, 2); }

}  // namespace koru
