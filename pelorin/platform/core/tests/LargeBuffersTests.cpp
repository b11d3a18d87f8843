#include "pelorin/platform/core/LargeBuffers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace pelorin::platform {
namespace {

// Sizes at and just past the threshold, and an odd 4K frame size: each buffer is zeroed, writable to its
// last byte, aligned for huge pages (outside the address sanitizer) and given back without disturbing a
// neighbour.
TEST(LargeBuffers, ZeroedWritableAlignedAndIndependent)
{
    for (const std::size_t bytes : {kLargeBufferBytes, kLargeBufferBytes + 1, std::size_t(3840) * 2160 * 4 + 12}) {
        SCOPED_TRACE(bytes);
        auto* a = static_cast<std::uint8_t*>(allocateZeroedBuffer(bytes));
        auto* b = static_cast<std::uint8_t*>(allocateZeroedBuffer(bytes));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % (std::size_t(2) << 20), 0u);
#endif
        for (std::size_t i = 0; i < bytes; i += 4093)
            ASSERT_EQ(a[i], 0) << i;
        EXPECT_EQ(a[bytes - 1], 0);
        std::memset(a, 0xAB, bytes);
        std::memset(b, 0x5C, bytes);
        EXPECT_EQ(a[bytes - 1], 0xAB);
        releaseZeroedBuffer(a, bytes);
        EXPECT_EQ(b[0], 0x5C);
        EXPECT_EQ(b[bytes - 1], 0x5C);
        releaseZeroedBuffer(b, bytes);
    }
}

TEST(LargeBuffers, ImpossibleSizesGiveNothing)
{
    EXPECT_EQ(allocateZeroedBuffer(0), nullptr);
    EXPECT_EQ(allocateZeroedBuffer(SIZE_MAX), nullptr);
    EXPECT_EQ(allocateZeroedBuffer(SIZE_MAX / 2 + 1), nullptr);
    releaseZeroedBuffer(nullptr, kLargeBufferBytes);
}

} // namespace
} // namespace pelorin::platform
