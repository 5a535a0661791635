// Large zero-filled blocks for the transposition table.

#include "platform/large_pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TEST(LargePages, BlockIsZeroFilledAlignedAndWritableToItsEnd) {
    for (const size_t bytes : {size_t(64) << 10, size_t(3) << 20, size_t(32) << 20}) {
        auto* block = static_cast<uint8_t*>(platform::AllocateLargePages(bytes));
        ASSERT_NE(block, nullptr) << bytes;
        EXPECT_EQ(uintptr_t(block) % (size_t(2) << 20), 0u) << bytes;
        size_t nonZero = 0;
        for (size_t i = 0; i < bytes; i += 4096) nonZero += block[i] != 0;
        nonZero += block[bytes - 1] != 0;
        EXPECT_EQ(nonZero, 0u) << bytes;
        std::memset(block, 0xA5, bytes);
        EXPECT_EQ(block[bytes - 1], 0xA5);
        platform::ReleaseLargePages(block, bytes);
    }
}

// Zeroing gives whole pages back to the system (they no longer count as resident) and writes over
// the parts of pages at the ends; nothing outside the range changes.
TEST(LargePages, ZeroingGivesWholePagesBackAndLeavesTheRestAlone) {
    const size_t bytes = size_t(8) << 20;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    auto* block = static_cast<uint8_t*>(platform::AllocateLargePages(bytes));
    ASSERT_NE(block, nullptr);
    struct Case {
        size_t begin, end;
    };
    const Case cases[] = {{0, bytes}, {100, bytes - 100}, {page + 1, 5 * page - 1}, {10, 20}, {page, page}};
    for (const Case& c : cases) {
        std::memset(block, 0xA5, bytes);
        platform::ZeroLargePages(block + c.begin, c.end - c.begin);
        size_t wrong = 0;
        for (size_t i = 0; i < bytes; ++i) wrong += block[i] != (i >= c.begin && i < c.end ? 0 : 0xA5);
        EXPECT_EQ(wrong, 0u) << c.begin << ".." << c.end;
    }
    // A whole zeroed range holds no memory until it is written again.
    std::memset(block, 0xA5, bytes);
    platform::ZeroLargePages(block, bytes);
    std::vector<unsigned char> resident(bytes / page);
    ASSERT_EQ(mincore(block, bytes, resident.data()), 0);
    EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }), 0);
    platform::ReleaseLargePages(block, bytes);
}

TEST(LargePages, ImpossibleSizesGiveNull) {
    EXPECT_EQ(platform::AllocateLargePages(SIZE_MAX), nullptr);
    EXPECT_EQ(platform::AllocateLargePages(SIZE_MAX / 2), nullptr); // more than the address space
    platform::ReleaseLargePages(nullptr, 4096);                     // ignored
}

} // namespace
