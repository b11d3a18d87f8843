/*
 * Runs the mask cache from several threads at once and checks that the buffers it hands out stay
 * unchanged. Checksums taken on one thread beforehand serve as the reference, and each worker
 * compares against them on receipt and again after its last round.
 */
#include "render/MaskRaster.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace lirvo {
namespace {

// Hashes the bit patterns, so even a change from 0 to -0 would show.
std::uint64_t checksum(const std::vector<float>& values)
{
    std::uint64_t h = 1469598103934665603ull; // FNV-1a over the bytes
    for (const float v : values) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        for (int i = 0; i < 4; ++i)
            h = (h ^ ((bits >> (8 * i)) & 0xffu)) * 1099511628211ull;
    }
    return h;
}

MaskState keyed(int k)
{
    MaskState s;
    s.shape = MaskShape(k % 3);
    s.centreX = k * 3;
    s.feather = 5 + k;
    s.path.points = {{-20, -15, 0, 0, 0, 0}, {25, -10, 3, -4, 5, 5}, {0, 20, 0, 0, 0, 0}};
    return s;
}

// Eight threads rasterise twenty overlapping keys, so the cache is hit, missed, refilled and evicted under
// them; every buffer a thread received must still hold what it held when published.
TEST(MaskCacheThreads, OverlappingKeysPublishBuffersThatNeverChange)
{
    clearMaskCache();
    constexpr int kKeys = 20, kThreads = 8, kRounds = 60;
    std::vector<std::uint64_t> expected(kKeys);
    for (int k = 0; k < kKeys; ++k)
        expected[std::size_t(k)] = checksum(*rasteriseMask(keyed(k), 96, 64, 1.0));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::vector<MaskCoverage> held;
            for (int r = 0; r < kRounds; ++r) {
                // 3 and 20 share no factor, so a thread meets each key once in 20 rounds, and t *
                // 7 starts the threads at different keys.
                const int k = (t * 7 + r * 3) % kKeys;
                MaskCoverage c = rasteriseMask(keyed(k), 96, 64, 1.0);
                if (checksum(*c) != expected[std::size_t(k)])
                    ++wrong;
                // Keeps the buffer alive after its eviction, ready for the second check.
                held.push_back(std::move(c));
            }
            for (int r = 0; r < kRounds; ++r)
                if (checksum(*held[std::size_t(r)]) != expected[std::size_t((t * 7 + r * 3) % kKeys)])
                    ++wrong;
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(maskCacheUsage().entries, kMaskCacheEntries);
}

} // namespace
} // namespace lirvo
