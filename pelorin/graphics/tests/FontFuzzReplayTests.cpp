#include "pelorin/graphics/tests/FontFixture.h"
#include "testsupport/ThreadCpuClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

using namespace pelorin::fixture;

namespace {

Bytes readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Crafted inputs that once cost unbounded time or memory, and the installed faces the fuzzer starts from.
std::vector<Bytes> seeds()
{
    std::vector<Bytes> out;
    for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                             "/usr/share/fonts/opentype/freefont/FreeSerif.otf", "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf",
                             "/usr/share/fonts/truetype/noto/NotoSansEthiopic-Regular.ttf"})
        if (auto b = readFile(path); !b.empty())
            out.push_back(std::move(b));
    Writer manyTables;
    manyTables.u32(0x00010000).u16(0xFFFF).zeros(6).zeros(64);
    out.push_back(manyTables.b);
    auto groups = minimalTables();
    Writer cmap;
    cmap.u16(0).u16(1).u16(3).u16(10).u32(12).u16(12).u16(0).u32(28).u32(0).u32(0xFFFFFFFFu).u32(0).u32(0x10FFFF).u32(1);
    groups["cmap"] = cmap.b;
    out.push_back(sfnt(groups));
    // A composite that includes itself 250 times.
    Writer self;
    self.s16(-1).zeros(8);
    for (int i = 0; i < 250; ++i)
        self.u16(i + 1 < 250 ? 0x23 : 0x03).u16(0).u16(0).u16(0);
    auto composite = minimalTables(2);
    auto [glyf, loca] = glyfAndLoca({squareGlyph(), self.b});
    composite["glyf"] = glyf;
    composite["loca"] = loca;
    out.push_back(sfnt(composite));
    return out;
}

} // namespace

// What the fuzzer does for an hour by hand, in a few seconds: seeds and byte-level mutations of them, each
// input bounded in time. The sanitizers do the judging.
TEST(FontFuzzReplay, MutatedFacesCostBoundedWork)
{
    const auto inputs = seeds();
    ASSERT_GE(inputs.size(), 8u);
    std::mt19937_64 random(55);
    auto slowest = lirvo::testing::ThreadCpuClock::duration::zero();
    for (const auto& seed : inputs) {
        for (int round = 0; round < 100; ++round) {
            Bytes input = seed;
            if (round > 0 && !input.empty()) {
                const int edits = 1 + int(random() % 16);
                for (int e = 0; e < edits; ++e) {
                    const std::size_t at = random() % input.size();
                    switch (random() % 4) {
                    case 0: input[at] = std::uint8_t(random()); break;
                    case 1: input[at] = 0xFF; break;
                    case 2: input[at] = 0; break;
                    default: input.resize(std::max<std::size_t>(at, 12)); break;
                    }
                }
            }
            const auto t0 = lirvo::testing::ThreadCpuClock::now();
            LLVMFuzzerTestOneInput(input.data(), input.size());
            slowest = std::max(slowest, lirvo::testing::ThreadCpuClock::now() - t0);
        }
    }
    EXPECT_LT(slowest, std::chrono::seconds(2)); // processor time: a hang shows, a loaded machine does not
}
