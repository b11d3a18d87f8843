#include "pelorin/core/Random.h"

#include "pelorin/platform/core/SystemClock.h"
#include "pelorin/platform/core/SystemRandom.h"

#include <cstring>
#include <exception>
#include <random>

namespace pelorin {

namespace {

// The published SplitMix64 constants: the golden-ratio increment and the two mixing multipliers.
constexpr std::uint64_t kSplitMixIncrement = 0x9e3779b97f4a7c15ULL;
constexpr std::uint64_t kSplitMixMultiplier1 = 0xbf58476d1ce4e5b9ULL;
constexpr std::uint64_t kSplitMixMultiplier2 = 0x94d049bb133111ebULL;

constexpr std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

std::uint64_t splitMix64(std::uint64_t& state)
{
    std::uint64_t z = (state += kSplitMixIncrement);
    z = (z ^ (z >> 30)) * kSplitMixMultiplier1;
    z = (z ^ (z >> 27)) * kSplitMixMultiplier2;
    return z ^ (z >> 31);
}

// Eight bytes of the kernel's random source, or two words of the runtime's random device if it fails.
std::uint64_t systemEntropy()
{
    std::uint8_t bytes[8] = {};
    if (platform::fillSystemRandom(bytes, sizeof bytes)) {
        std::uint64_t value = 0;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    try {
        std::random_device device;
        const std::uint64_t high = static_cast<std::uint32_t>(device());
        const std::uint64_t low = static_cast<std::uint32_t>(device());
        return (high << 32) | low;
    } catch (const std::exception&) {
        return 0; // no source at all: the clock alone still separates the threads' seeds
    }
}

} // namespace

Random Random::fromSeed(std::uint64_t seed)
{
    Random random;
    for (std::uint64_t& word : random.s_)
        word = splitMix64(seed);
    return random;
}

Random& Random::forThisThread()
{
    thread_local Random random =
        fromSeed(systemEntropy() ^ static_cast<std::uint64_t>(platform::monotonicNanoseconds()));
    return random;
}

std::uint64_t Random::next()
{
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

} // namespace pelorin
