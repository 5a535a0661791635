#pragma once
// Large zero-filled blocks of memory (the transposition table), on huge pages where the system
// allows: a table probed at random costs a translation-cache miss per probe on small pages.

#include <cstddef>

namespace platform {

// A zero-filled block of at least bytes, aligned to 2 MB, its pages given to the system's
// transparent huge pages where it has them; null when the memory cannot be had. Pages are taken
// from the system as they are first touched.
void* AllocateLargePages(size_t bytes);
// Releases a block from AllocateLargePages with the same byte count; null is ignored.
void ReleaseLargePages(void* block, size_t bytes);
// Zeroes bytes from start, a range inside a block from AllocateLargePages: its whole pages go back
// to the system, read as zeros and are taken again only when written, so that zeroing a large
// table costs neither the time to write it nor the memory of pages it never used.
void ZeroLargePages(void* start, size_t bytes);

} // namespace platform
