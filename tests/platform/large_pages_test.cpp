// Large zero-filled blocks for the transposition table.

#include "platform/large_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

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

TEST(LargePages, ImpossibleSizesGiveNull) {
    EXPECT_EQ(platform::AllocateLargePages(SIZE_MAX), nullptr);
    EXPECT_EQ(platform::AllocateLargePages(SIZE_MAX / 2), nullptr); // more than the address space
    platform::ReleaseLargePages(nullptr, 4096);                     // ignored
}

} // namespace
