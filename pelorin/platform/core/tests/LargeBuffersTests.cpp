#include "pelorin/platform/core/LargeBuffers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace pelorin::platform {
namespace {

// A small size, sizes at and just past the threshold (and just below it, where the padding crosses it), and
// an odd 4K frame size: each buffer is zeroed, writable to its last byte and through its padding (which the
// address sanitizer checks), large ones aligned for huge pages (outside the address sanitizer), and given
// back without disturbing a neighbour.
TEST(LargeBuffers, ZeroedWritableAlignedAndIndependent)
{
    for (const std::size_t bytes : {std::size_t(100), kLargeBufferBytes - 1, kLargeBufferBytes, kLargeBufferBytes + 1,
                                    std::size_t(3840) * 2160 * 4 + 12}) {
        SCOPED_TRACE(bytes);
        auto* a = static_cast<std::uint8_t*>(allocateZeroedBuffer(bytes));
        auto* b = static_cast<std::uint8_t*>(allocateZeroedBuffer(bytes));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
#if !defined(__SANITIZE_ADDRESS__)
        if (bytes >= kLargeBufferBytes) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % (std::size_t(2) << 20), 0u);
        }
#endif
        for (std::size_t i = 0; i < bytes; i += 4093)
            ASSERT_EQ(a[i], 0) << i;
        EXPECT_EQ(a[bytes - 1], 0);
        std::memset(a, 0xAB, bytes + kBufferPadding);
        std::memset(b, 0x5C, bytes + kBufferPadding);
        EXPECT_EQ(a[bytes + kBufferPadding - 1], 0xAB);
        releaseZeroedBuffer(a, bytes);
        EXPECT_EQ(b[0], 0x5C);
        EXPECT_EQ(b[bytes - 1], 0x5C);
        releaseZeroedBuffer(b, bytes);
    }
}

TEST(LargeBuffers, ABufferGivenBackComesBackZeroed)
{
    // A frame made and dropped again and again; sizes that round to the same huge pages share buffers.
    const std::size_t bytes = std::size_t(1920) * 1080 * 4;
    for (const std::size_t next : {bytes, bytes - 100, bytes + 100}) {
        SCOPED_TRACE(next);
        auto* a = static_cast<std::uint8_t*>(allocateZeroedBuffer(bytes));
        ASSERT_NE(a, nullptr);
        std::memset(a, 0xC3, bytes);
        releaseZeroedBuffer(a, bytes);
        auto* b = static_cast<std::uint8_t*>(allocateZeroedBuffer(next));
        ASSERT_NE(b, nullptr);
        for (std::size_t i = 0; i < next; ++i)
            ASSERT_EQ(b[i], 0) << i;
        std::memset(b, 0x5A, next);
        releaseZeroedBuffer(b, next);
    }
    // Many at once: each its own, all given back.
    std::uint8_t* held[8];
    for (auto*& h : held) {
        h = static_cast<std::uint8_t*>(allocateZeroedBuffer(bytes));
        ASSERT_NE(h, nullptr);
        h[0] = 1;
    }
    for (int i = 0; i < 8; ++i)
        for (int k = i + 1; k < 8; ++k)
            ASSERT_NE(held[i], held[k]);
    for (auto* h : held)
        releaseZeroedBuffer(h, bytes);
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
