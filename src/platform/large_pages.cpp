#include "platform/large_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace platform {

namespace {

constexpr size_t HUGE_PAGE = size_t(2) << 20;

// bytes rounded up to whole huge pages; 0 when that overflows.
size_t MappedSize(size_t bytes) {
    const size_t size = (bytes + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    return size < bytes ? 0 : size;
}

} // namespace

void* AllocateLargePages(size_t bytes) {
    const size_t size = MappedSize(bytes);
    if (size == 0 || size + HUGE_PAGE < size) return nullptr;
    // One huge page more than needed, so that an aligned block lies inside; the rest is unmapped.
    const size_t mapped = size + HUGE_PAGE;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t begin = uintptr_t(raw), start = (begin + HUGE_PAGE - 1) & ~uintptr_t(HUGE_PAGE - 1);
    if (start > begin) munmap(raw, start - begin);
    if (begin + mapped > start + size)
        munmap(reinterpret_cast<void*>(start + size), begin + mapped - start - size);
    void* block = reinterpret_cast<void*>(start);
    // Only a hint: without huge pages the block works on small ones.
    madvise(block, size, MADV_HUGEPAGE);
    return block;
}

void ReleaseLargePages(void* block, size_t bytes) {
    if (block != nullptr) munmap(block, MappedSize(bytes));
}

void ZeroLargePages(void* start, size_t bytes) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = uintptr_t(start), end = begin + bytes;
    const uintptr_t first = (begin + page - 1) & ~(page - 1), last = end & ~(page - 1);
    if (first >= last) {
        std::memset(start, 0, bytes);
        return;
    }
    std::memset(start, 0, first - begin);
    std::memset(reinterpret_cast<void*>(last), 0, end - last);
    // A private anonymous mapping reads as zeros after this.
    if (madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0)
        std::memset(reinterpret_cast<void*>(first), 0, last - first);
}

} // namespace platform
