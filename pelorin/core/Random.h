#pragma once

#include <cstdint>

namespace pelorin {

// A fast pseudo-random generator (xoshiro256**), one per thread, seeded from the kernel's random
// source and the monotonic clock. Not for anything that needs cryptographic strength.
class Random {
public:
    // The calling thread's generator, seeded on first use.
    static Random& forThisThread();

    // A generator whose state is the first four SplitMix64 outputs from `seed`.
    static Random fromSeed(std::uint64_t seed);

    std::uint64_t next();

private:
    Random() = default;
    std::uint64_t s_[4] = {};
};

} // namespace pelorin
