/*
 * Checks that gradient stops stay sorted as they are added and that lookup tables hold the right
 * premultiplied colours. Random stop lists and the tables built from them are packed into one byte
 * stream, which a numpy script unpacks and recomputes entry by entry. The other tests use small
 * hand-worked gradients for insertion order, jumps, invisibility and very short tables.
 */
#include "pelorin/graphics/ColourGradient.h"

#include "Judge.h"

#include <gtest/gtest.h>

#include <random>

namespace pelorin {
namespace {

TEST(ColourGradient, LookupTablesOfRandomStopListsMatchNumpy)
{
    // Each list: stop count, then (position, colour) per stop in sorted order, then the 256 words.
    // Positions come from a coarse grid so that equal positions (jumps) are common.
    std::mt19937 engine(1611);
    judge::Packer out;
    int lists = 0;
    for (int round = 0; round < 400; ++round) {
        ColourGradient g;
        // Cycles through 0 to 6 stops, so empty and single-stop gradients are covered too.
        const int count = round % 7;
        for (int i = 0; i < count; ++i) {
            // Yields eighths from 0 to 1. One round in three uses this grid; the others draw from
            // 1000 steps, where ties are rare.
            const float position = float(engine() % 9) / 8.0f;
            g.addColour(round % 3 == 0 ? position : float(engine() % 1000) / 999.0f, Colour(std::uint32_t(engine())));
        }
        std::uint32_t table[256];
        g.createLookupTable(table, 256);
        // The stops are read back from the gradient, so the script sees them in the order the
        // table was built from. The layout must match its unpacking: a count, a float and a word
        // per stop, then 1024 bytes of table. The table goes in as raw memory and is read as
        // little-endian words.
        out.put(std::uint32_t(g.stops.size()));
        for (const auto& s : g.stops)
            out.put(s.position).put(s.colour.getARGB());
        out.putBytes(reinterpret_cast<const std::uint8_t*>(table), sizeof table);
        ++lists;
    }
    // Work is done in float32 to follow single-precision rounding. premul divides by 255 with
    // rounding: channel 255 at alpha 128 is 32640, and (32640 + 128 + 128) >> 8 = 128. The first
    // mismatch prints the stops, the entry, the wanted and the found word, and ends the script, so
    // only a full match yields "ok".
    const std::string script = R"(
import sys, struct
import numpy as np
f32 = np.float32
data = sys.stdin.buffer.read(); i = 0
def nearest(x): return int(np.floor(np.float64(x) + 0.5))
def interp(a, b, p):
    p = min(max(p, f32(0)), f32(1)); out = 0
    for sh in (0, 8, 16, 24):
        c = (a >> sh) & 255; o = (b >> sh) & 255
        out |= max(0, min(255, nearest(f32(c) + f32(o - c) * p))) << sh
    return out
def premul(c):
    a = c >> 24; out = a << 24
    for sh in (0, 8, 16):
        x = ((c >> sh) & 255) * a; out |= ((x + ((x + 128) >> 8) + 128) >> 8) << sh
    return out
while i < len(data):
    n, = struct.unpack_from('<I', data, i); i += 4
    stops = [struct.unpack_from('<fI', data, i + 8 * k) for k in range(n)]; i += 8 * n
    table = struct.unpack_from('<256I', data, i); i += 1024
    stops = [(f32(p), c) for p, c in stops]
    for e in range(256):
        t = f32(e) / f32(255)
        if not stops: col = 0
        elif stops[0][0] >= t: col = stops[0][1]
        else:
            col = stops[-1][1]
            for j in range(1, n):
                if stops[j][0] >= t:
                    d = stops[j][0] - stops[j - 1][0]
                    p = (t - stops[j - 1][0]) / d if d > 0 else f32(1)
                    col = interp(stops[j - 1][1], stops[j][1], p); break
        if premul(col) != table[e]: print(stops, e, hex(premul(col)), hex(table[e])); sys.exit()
print('ok')
)";
    EXPECT_EQ(judge::run(script, out.bytes()), "ok") << lists;
}

TEST(ColourGradient, AddColourInsertsAfterEqualPositions)
{
    ColourGradient g(Colour(0xFF000000), {0, 0}, Colour(0xFFFFFFFF), {10, 0}, false);
    struct Step {
        float position;
        std::uint32_t colour;
        int index;
    };
    // Each index depends on the steps before it. After the first three the positions are 0, 0,
    // 0.5, 0.5, 1, so another 1.0 goes to index 5. -3 is treated as 0 and lands behind both stops
    // there, at 2; 7 goes to the very end.
    const Step steps[] = {
        {0.5f, 0xFF0000FF, 1}, {0.5f, 0xFF00FF00, 2}, {0.0f, 0xFF111111, 1},
        {1.0f, 0xFF222222, 5}, {-3.0f, 0xFF333333, 2}, {7.0f, 0xFF444444, 7},
    };
    for (const Step& s : steps)
        EXPECT_EQ(g.addColour(s.position, Colour(s.colour)), s.index) << s.position;
    const std::uint32_t order[] = {0xFF000000, 0xFF111111, 0xFF333333, 0xFF0000FF,
                                   0xFF00FF00, 0xFFFFFFFF, 0xFF222222, 0xFF444444};
    ASSERT_EQ(g.stops.size(), std::size(order));
    for (std::size_t i = 0; i < g.stops.size(); ++i)
        EXPECT_EQ(g.stops[i].colour.getARGB(), order[i]) << i;

    // The two stops at 0.5 make a jump: the first half of the table runs to blue, the second from green.
    ColourGradient jump(Colour(0xFF000000), {0, 0}, Colour(0xFF000000), {1, 0}, false);
    jump.addColour(0.5f, Colour(0xFF0000FF));
    jump.addColour(0.5f, Colour(0xFF00FF00));
    std::uint32_t table[5];
    jump.createLookupTable(table, 5);
    // The five entries sit at 0, 0.25, 0.5, 0.75 and 1. At 0.25 blue is half of 255, 127.5, which
    // rounds up to 0x80. The entry exactly at 0.5 takes the first of the two stops there, blue.
    const std::uint32_t want[5] = {0xFF000000, 0xFF000080, 0xFF0000FF, 0xFF008000, 0xFF000000};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(table[i], want[i]) << i;
}

TEST(ColourGradient, InvisibilityAndSmallTables)
{
    ColourGradient none;
    EXPECT_TRUE(none.isInvisible());
    // Alpha alone decides: both stops carry colour but have alpha 0. A single stop of alpha 1 is
    // enough to make the gradient visible.
    ColourGradient clear(Colour(0x00FF0000), {0, 0}, Colour(0x0000FF00), {1, 1}, true);
    EXPECT_TRUE(clear.isInvisible());
    clear.addColour(0.3f, Colour(0x01000000));
    EXPECT_FALSE(clear.isInvisible());

    // A filler pattern, so that an entry left untouched can be told from one written as 0.
    std::uint32_t table[2] = {0xDEADBEEF, 0xDEADBEEF};
    none.createLookupTable(table, 0);
    EXPECT_EQ(table[0], 0xDEADBEEFu); // nothing written for a count of 0
    none.createLookupTable(table, 2);
    EXPECT_EQ(table[0], 0u);
    ColourGradient g(Colour(0xFF102030), {0, 0}, Colour(0xFFFFFFFF), {1, 0}, false);
    // Entry i of n normally stands at i / (n - 1), which has no value for n = 1.
    g.createLookupTable(table, 1);
    EXPECT_EQ(table[0], 0xFF102030u); // a one-entry table holds the start colour
}

} // namespace
} // namespace pelorin
