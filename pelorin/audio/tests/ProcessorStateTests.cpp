/*
 * Checks how a processor's parameters are saved and restored as bytes, with Python's struct as an
 * independent second party. ThreeKnobs supplies three parameters, pythonBlock packs a block from a
 * short Python expression, and the tests hand such blocks to readState and compare the values
 * afterwards. A block counts as a whole: an accepted one sets the parameters it names and puts the
 * others back to their defaults, while a rejected one leaves the values and the caller's extra
 * bytes alone. Truncated and randomly altered blocks go through the same path at the end.
 */
#include "pelorin/audio/AudioProcessor.h"
#include "pelorin/audio/ParameterFloat.h"
#include "pelorin/audio/ProcessorState.h"
#include "pelorin/core/Random.h"

#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace pelorin;
using Bytes = std::vector<std::uint8_t>;

namespace {

// gain (default 0.5), mix (default 0.5) and drive (default 0.2), all over [0, 1].
class ThreeKnobs : public AudioProcessor {
public:
    ThreeKnobs() : AudioProcessor({{{"Input", {2, 2}, true}}, {{"Output", {2, 2}, true}}})
    {
        // Only the first pair spells out its type; the list type deduced from it also applies to
        // the braces after it. The order matters, because the expected vectors in the tests list
        // gain, mix, drive.
        for (const auto& [id, value] : {std::pair{"gain", 0.5f}, {"mix", 0.5f}, {"drive", 0.2f}})
            addParameter(std::make_unique<ParameterFloat>(id, id, NormalisableRange(0, 1), value));
    }
    using AudioProcessor::processBlock;
    std::string getName() const override { return "ThreeKnobs"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(AudioBuffer&, AudioEvents&) override {}

    std::vector<float> values() const
    {
        std::vector<float> all;
        for (const auto* p : getParameters())
            all.push_back(p->getValue());
        return all;
    }
    // The result of getParameter is dereferenced at once, so id has to be one of the three ids
    // added in the constructor.
    void set(const char* id, float v) { getParameter(id)->setValue(v); }
};

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes pythonBlock(const std::string& expression)
{
    // The raw string ends right after the opening bracket of the last write call; the expression
    // and the closing bracket are joined on behind it. The count, magic and version arguments of
    // block() let a case state something other than what the entries really hold.
    const auto made = lirvo::testing::runPython(R"(
import sys, struct, math
def entry(i, v, raw=None):
    b = i.encode()
    return struct.pack('<I', len(b)) + b + (raw if raw is not None else struct.pack('<f', v))
def block(entries, extra=b'', count=None, magic=b'PLMS', version=1):
    return magic + struct.pack('<II', version, len(entries) if count is None else count) + b''.join(entries) + struct.pack('<I', len(extra)) + extra
sys.stdout.buffer.write()" + expression + ")\n");
    // This has to be an EXPECT, since ASSERT returns without a value and does not compile in a
    // function returning Bytes. After a Python error the caller still gets whatever was printed.
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return bytesOf(made.out);
}

} // namespace

TEST(ProcessorState, WritesTheDocumentedBytes)
{
    // The ids differ from the display names in case, so the expected bytes show that ids are
    // stored. With ids of four and three letters the second value starts at offset 31, so a reader
    // cannot count on aligned floats.
    class Two : public AudioProcessor {
    public:
        Two() : AudioProcessor({})
        {
            addParameter(std::make_unique<ParameterFloat>("gain", "Gain", NormalisableRange(0, 1), 0.25f));
            addParameter(std::make_unique<ParameterFloat>("mix", "Mix", NormalisableRange(0, 1), 1.0f));
        }
        using AudioProcessor::processBlock;
        std::string getName() const override { return "Two"; }
        void prepareToPlay(double, int) override {}
        void releaseResources() override {}
        void processBlock(AudioBuffer&, AudioEvents&) override {}
    } two;
    // The old bytes must be gone afterwards: the state replaces the vector's content and is not
    // appended to it.
    Bytes state{9, 9, 9};
    two.getStateInformation(state);
    // 12 bytes of header, 12 for gain, 11 for mix and 4 for the extra length make 39. Numbers are
    // little-endian: 0.25f is 0x3E800000 and is stored as 00 00 80 3E.
    const Bytes expected = {'P', 'L', 'M', 'S', 1, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 'g', 'a', 'i', 'n',
                            0, 0, 0x80, 0x3E, 3, 0, 0, 0, 'm', 'i', 'x', 0, 0, 0x80, 0x3F, 0, 0, 0, 0};
    EXPECT_EQ(state, expected);
    EXPECT_EQ(state.size(), 39u);

    // Python's struct reads the same fields back.
    const auto read = lirvo::testing::runPython(R"(
import sys, struct
d = sys.stdin.buffer.read()
magic, version, count = d[:4], *struct.unpack('<II', d[4:12])
q, out = 12, [magic.decode(), str(version)]
for _ in range(count):
    (n,) = struct.unpack('<I', d[q:q + 4]); q += 4
    i = d[q:q + n].decode(); q += n
    (v,) = struct.unpack('<f', d[q:q + 4]); q += 4
    out.append('%s=%g' % (i, v))
(m,) = struct.unpack('<I', d[q:q + 4])
out.append('extra %d, end %d of %d' % (m, q + 4 + m, len(d)))
print(' '.join(out))
)",
                                                std::string(state.begin(), state.end()));
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.out, "PLMS 1 gain=0.25 mix=1 extra 0, end 39 of 39\n");

    const Bytes extra = {1, 2, 3};
    const Bytes withExtra = writeState(two, extra);
    EXPECT_EQ(withExtra.size(), 42u);
    Bytes received;
    ASSERT_TRUE(readState(two, withExtra.data(), withExtra.size(), &received));
    EXPECT_EQ(received, extra);
}

TEST(ProcessorState, PythonBlocksApplyAsDocumented)
{
    struct Case {
        const char* what;
        std::string block;
        bool ok;
        std::vector<float> gainMixDrive; // afterwards, starting from 0.9 each
        Bytes extra;
    };
    const std::vector<float> unchanged = {0.9f, 0.9f, 0.9f};
    // No default is 0.9, so a parameter missing from the block shows whether it was reset: after
    // the first case drive is 0.2. In "count above entries" the place of the second entry holds
    // only the 4 zero bytes of the extra length, an empty id without a value. The cut at 18 bytes
    // leaves "ga" of a four-letter id.
    const Case cases[] = {
        {"two of three", "block([entry('gain', 0.25), entry('mix', 1.0)])", true, {0.25f, 1.0f, 0.2f}, {}},
        {"duplicate id: the later wins", "block([entry('gain', 0.1), entry('gain', 0.7)])", true,
         {0.7f, 0.5f, 0.2f}, {}},
        {"unknown id skipped", "block([entry('width', 0.3), entry('mix', 0.0)])", true, {0.5f, 0.0f, 0.2f}, {}},
        {"bytes after the extra block ignored", "block([entry('drive', 0.6)], extra=b'xy') + b'trailing'", true,
         {0.5f, 0.5f, 0.6f}, {'x', 'y'}},
        {"NaN leaves the default", "block([entry('gain', math.nan), entry('mix', 0.3)])", true,
         {0.5f, 0.3f, 0.2f}, {}},
        {"out of range clamped", "block([entry('gain', 7.5), entry('mix', -2.0)])", true, {1.0f, 0.0f, 0.2f}, {}},
        {"empty id", "block([entry('', 0.4)])", true, {0.5f, 0.5f, 0.2f}, {}},
        {"version 2", "block([entry('gain', 0.1)], version=2)", false, unchanged, {}},
        {"wrong magic", "block([entry('gain', 0.1)], magic=b'PLMX')", false, unchanged, {}},
        {"count beyond size", "block([entry('gain', 0.1)], count=1000)", false, unchanged, {}},
        {"count above entries", "block([entry('gain', 0.1)], count=2)", false, unchanged, {}},
        {"11 bytes", "block([])[:11]", false, unchanged, {}},
        {"cut inside an id", "block([entry('gain', 0.1)])[:18]", false, unchanged, {}},
        {"extra length too long", "block([])[:12] + struct.pack('<I', 5) + b'abc'", false, unchanged, {}},
        {"huge id length", "block([entry('gain', 0.1)])[:12] + struct.pack('<I', 0xFFFFFFFF) + b'gain'", false,
         unchanged, {}},
    };
    for (const Case& c : cases) {
        ThreeKnobs p;
        for (const char* id : {"gain", "mix", "drive"})
            p.set(id, 0.9f);
        const Bytes block = pythonBlock(c.block);
        // A marker value: success has to replace it, even with nothing, and failure has to leave
        // it.
        Bytes extra = {42};
        EXPECT_EQ(readState(p, block.data(), block.size(), &extra), c.ok) << c.what;
        EXPECT_EQ(p.values(), c.gainMixDrive) << c.what;
        if (c.ok) {
            EXPECT_EQ(extra, c.extra) << c.what;
        } else {
            EXPECT_EQ(extra, Bytes{42}) << c.what;
        }
    }
}

TEST(ProcessorState, RoundTripsThroughTheProcessorOperations)
{
    ThreeKnobs source;
    source.set("gain", 0.125f);
    source.set("drive", 1.0f);
    Bytes state;
    source.getStateInformation(state);
    ThreeKnobs target;
    target.setStateInformation(state.data(), state.size());
    EXPECT_EQ(target.values(), source.values());
}

// Every prefix and thousands of corrupted copies of a valid block: no crash, and a false answer changes no
// value.
TEST(ProcessorState, TruncatedAndMutatedBlocksAreSafe)
{
    ThreeKnobs source;
    source.set("gain", 0.3f);
    source.set("mix", 0.6f);
    // 56 bytes: 12 of header, 12, 11 and 13 for the three entries, 4 for the extra length and 4
    // extra bytes.
    const Bytes valid = writeState(source, {7, 7, 7, 7});

    ThreeKnobs target;
    target.set("gain", 0.9f);
    const std::vector<float> before = target.values();
    // The full length is left out because it is valid. From 24 bytes on, a prefix holds the
    // complete gain entry, so applying values while still parsing would turn 0.9 into 0.3 before
    // the missing end is noticed.
    for (std::size_t length = 0; length < valid.size(); ++length) {
        const Bytes cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(readState(target, cut.data(), cut.size(), nullptr)) << length;
        EXPECT_EQ(target.values(), before) << length;
    }
    EXPECT_FALSE(readState(target, nullptr, 0, nullptr));

    // The fixed seed repeats the same blocks on each run, so the i printed by a failure leads back
    // to its block.
    Random random = Random::fromSeed(1304);
    for (int i = 0; i < 10000; ++i) {
        Bytes mutated = valid;
        const int changes = 1 + static_cast<int>(random.next() % 4);
        for (int j = 0; j < changes; ++j)
            mutated[random.next() % mutated.size()] = static_cast<std::uint8_t>(random.next());
        // The remainder is at most size - 1, so this only ever shortens the copy.
        if (random.next() % 4 == 0)
            mutated.resize(random.next() % mutated.size());
        // An altered block may have been accepted in the round before and changed the values.
        target.set("gain", 0.9f);
        target.set("mix", 0.5f);
        target.set("drive", 0.2f);
        const std::vector<float> was = target.values();
        if (!readState(target, mutated.data(), mutated.size(), nullptr)) {
            ASSERT_EQ(target.values(), was) << i;
        }
        // Checked after acceptance too, since altered value bytes can encode a huge number or NaN.
        // NaN fails both comparisons and so would be caught.
        for (const float v : target.values())
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << i;
    }
}
