/*
 * Compares the seeded generator with a separate Python implementation and checks that each thread
 * has a generator of its own. The reference script gets the seeds on standard input and prints one
 * line of numbers for each, in the same order, which the test parses and compares with the first
 * outputs of Random::fromSeed. The thread tests compare both the addresses of the generators and
 * the values drawn from them.
 */
#include "pelorin/core/Random.h"

#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <filesystem>
#include <cstdint>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pelorin {
namespace {

using lirvo::testing::python3;
using lirvo::testing::runProcess;

// An independent reimplementation of both published generators. It first checks itself against the
// authors' published vectors, so that a wrong judge fails loudly instead of agreeing with wrong code;
// then, for each seed on standard input, it prints the first outputs of xoshiro256** seeded by SplitMix64.
constexpr const char* kReferenceScript = R"(
import sys
M = (1 << 64) - 1
def rotl(x, k): return ((x << k) | (x >> (64 - k))) & M
def splitmix(state):
    while True:
        state = (state + 0x9e3779b97f4a7c15) & M
        z = state
        z = ((z ^ (z >> 30)) * 0xbf58476d1ce4e5b9) & M
        z = ((z ^ (z >> 27)) * 0x94d049bb133111eb) & M
        yield z ^ (z >> 31)
def xoshiro(s):
    s = list(s)
    while True:
        r = (rotl((s[1] * 5) & M, 7) * 9) & M
        t = (s[1] << 17) & M
        s[2] ^= s[0]; s[3] ^= s[1]; s[1] ^= s[2]; s[0] ^= s[3]; s[2] ^= t; s[3] = rotl(s[3], 45)
        yield r
def take(g, n): return [next(g) for _ in range(n)]
assert take(splitmix(0), 4) == [0xe220a8397b1dcdaf, 0x6e789e6aa1b965f4, 0x06c45d188009454f, 0xf88bb8a8724c81ec]
assert take(splitmix(1234567), 3) == [6457827717110365317, 3203168211198807973, 9817491932198370423]
assert take(xoshiro([1, 2, 3, 4]), 6) == [11520, 0, 1509978240, 1215971899390074240,
                                          1216172134540287360, 607988272756665600]
count = int(sys.argv[1])
for line in sys.stdin.read().split():
    print(' '.join(str(v) for v in take(xoshiro(take(splitmix(int(line)), 4)), count)))
)";

// Handed to the script as its argument and used for our own draws, so both sides produce sequences
// of the same length.
constexpr int kOutputsPerSeed = 12;

// Takes the generator by value, so the draws advance a copy and the caller's generator stays where
// it was.
std::vector<std::uint64_t> firstOutputs(Random random, int count)
{
    std::vector<std::uint64_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(random.next());
    return values;
}

// Reads decimal numbers separated by spaces: "11520 0" gives 11520 and 0. It stops at the first
// text that is not a number or does not fit 64 bits; the result is then too short and the
// comparison with the 12 outputs fails.
std::vector<std::uint64_t> parseNumbers(const std::string& line)
{
    std::vector<std::uint64_t> values;
    const char* p = line.data();
    const char* end = p + line.size();
    while (p < end) {
        std::uint64_t value = 0;
        const auto [next, ec] = std::from_chars(p, end, value);
        if (ec != std::errc())
            break;
        values.push_back(value);
        // from_chars does not skip leading spaces, so they are passed over here before the next
        // number.
        p = next;
        while (p < end && *p == ' ')
            ++p;
    }
    return values;
}

TEST(Random, SeededSequencesMatchTheReferenceGenerators)
{
    if (!std::filesystem::exists(python3()))
        GTEST_SKIP() << "python3 is not available";
    // Zero, small, all-ones and the increment itself (whose first SplitMix64 state is twice it, wrapped).
    const std::vector<std::uint64_t> seeds = {0, 1, 1234567, 0x9e3779b97f4a7c15ULL, 0x8000000000000000ULL,
                                              0xffffffffffffffffULL};
    // One seed per line in decimal, the form in which the script reads them.
    std::string input;
    for (const std::uint64_t seed : seeds)
        input += std::to_string(seed) + "\n";
    const auto reference =
        runProcess({python3(), "-c", kReferenceScript, std::to_string(kOutputsPerSeed)}, input);
    // A failed self-check in the script ends Python with a non-zero code, and its message is shown
    // here before any numbers are compared.
    ASSERT_EQ(reference.exitCode, 0) << reference.err;

    std::size_t lineStart = 0;
    for (const std::uint64_t seed : seeds) {
        // Walks the output line by line in step with the seeds; a missing line stops the test
        // instead of comparing a seed with the wrong numbers.
        const std::size_t lineEnd = reference.out.find('\n', lineStart);
        ASSERT_NE(lineEnd, std::string::npos) << reference.out;
        const auto expected = parseNumbers(reference.out.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        EXPECT_EQ(firstOutputs(Random::fromSeed(seed), kOutputsPerSeed), expected) << "seed " << seed;
    }
}

// Each thread writes just its own slots of the two arrays, so no lock is needed, and the joins
// make the slots readable afterwards.
TEST(Random, ThreadsStartedTogetherGetDifferentSequences)
{
    constexpr int kThreads = 8;
    constexpr int kDraws = 4;
    std::array<std::vector<std::uint64_t>, kThreads> drawn;
    std::array<const Random*, kThreads> generators {};
    // The two latches have different tasks: the first lines up the first use, where seeding from a
    // shared source could collide, and the second holds the threads until all have drawn.
    std::latch start(kThreads);
    std::latch drawnAll(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait(); // first use on every thread at about the same moment
            Random& random = Random::forThisThread();
            generators[static_cast<std::size_t>(i)] = &random;
            for (int d = 0; d < kDraws; ++d)
                drawn[static_cast<std::size_t>(i)].push_back(random.next());
            // Stay alive until all have drawn, so no thread's storage is reused by another.
            drawnAll.arrive_and_wait();
        });
    }
    for (auto& thread : threads)
        thread.join();

    // A set drops duplicates, so two threads with the same four draws would leave 7 entries
    // instead of 8.
    const std::set<std::vector<std::uint64_t>> distinctSequences(drawn.begin(), drawn.end());
    EXPECT_EQ(distinctSequences.size(), static_cast<std::size_t>(kThreads));
    const std::set<const Random*> distinctGenerators(generators.begin(), generators.end());
    EXPECT_EQ(distinctGenerators.size(), static_cast<std::size_t>(kThreads));
}

// Guards against one generator shared behind the scenes: the address must stay the same within a
// thread and differ between threads.
TEST(Random, EachThreadKeepsItsOwnGenerator)
{
    Random& mine = Random::forThisThread();
    EXPECT_EQ(&Random::forThisThread(), &mine);
    // A copy of the state before the other thread draws. If the state were shared, this thread's
    // generator would be 1000 steps ahead of the copy at the end.
    const Random snapshot = mine;

    const Random* other = nullptr;
    std::thread([&] {
        other = &Random::forThisThread();
        for (int i = 0; i < 1000; ++i)
            Random::forThisThread().next();
    }).join();

    EXPECT_NE(other, &mine);
    // Draws on the other thread left this thread's state alone.
    EXPECT_EQ(firstOutputs(Random::forThisThread(), 8), firstOutputs(snapshot, 8));
}

} // namespace
} // namespace pelorin
