/*
 * Checks the processor base class through small subclasses: its defaults, parameter registration
 * and lookup, bus layouts, host notification and the double-precision path. That path converts a
 * double block to float in a scratch buffer, calls the subclass's float processBlock and converts
 * the result back. The scratch belongs to the thread, so a second block on the same thread can
 * find the first one's memory. Id hashes are judged by a separate Python implementation, not by
 * stored numbers.
 */
#include "pelorin/audio/AudioProcessor.h"
#include "pelorin/audio/ParameterFloat.h"
#include "pelorin/core/Random.h"
#include "pelorin/core/Utf8.h"
#include "pelorin/core/Hex.h"

#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace pelorin;

namespace {

BusesProperties stereoInOut(bool inputEnabled = true)
{
    return {{{"Input", {2, 2}, inputEnabled}}, {{"Output", {2, 2}, true}}};
}

// Doubles every sample and remembers what it was handed.
class Doubler : public AudioProcessor {
public:
    explicit Doubler(BusesProperties buses = stereoInOut()) : AudioProcessor(std::move(buses)) {}

    using AudioProcessor::processBlock;
    std::string getName() const override { return "Doubler"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    // Overriding the float version alone would hide the base's double overload by name. The
    // using-declaration above keeps both callable on the subclass.
    void processBlock(AudioBuffer& buffer, AudioEvents&) override
    {
        // Kept only to compare addresses between blocks. It may dangle once the call returns, so
        // it must not be read through.
        firstChannel = buffer.getReadPointer(0);
        channels = buffer.getNumChannels();
        samples = buffer.getNumSamples();
        for (std::size_t ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (std::size_t i = 0; i < buffer.getNumSamples(); ++i)
                buffer.getWritePointer(ch)[i] *= 2.0f;
    }

    const float* firstChannel = nullptr;
    std::size_t channels = 0;
    std::size_t samples = 0;
};

std::unique_ptr<ParameterFloat> floatParameter(const std::string& id)
{
    return std::make_unique<ParameterFloat>(id, id, NormalisableRange(0, 1), 0.5f);
}

// Writes down each call in order, so a test can check both what was reported and that nothing else
// was.
struct CountingHost : AudioProcessor::HostListener {
    std::vector<int> latencies;
    std::vector<std::pair<std::string, float>> changes;
    void parameterChanged(AudioProcessorParameter& p, float v) override { changes.emplace_back(p.getId(), v); }
    void latencyChanged(int samples) override { latencies.push_back(samples); }
};

// Every parameter id of the effect devices.
const char* const kDeviceIds[] = {
    "gain", "ceiling", "release", "threshold", "return", "attack", "hold", "floor", "sidechain", "frequency",
    "range", "mode", "listen", "reduction", "smoothing", "hum", "humHarmonics", "output", "mix", "latency",
    "type", "drive", "tone", "rate", "depth", "delay", "feedback", "width", "stages", "preDelay", "size", "decay",
    "damping", "lowCut", "character", "diffusion", "modDepth", "modRate", "bassDecay", "early", "sync",
    "syncTime", "timeMs", "pingPong", "highCut", "link", "syncTimeR", "timeMsR", "pitch", "duck", "freeze"};

} // namespace

TEST(AudioProcessor, StartsWithTheDeclaredDefaults)
{
    const Doubler p({{{"Input", {2, 2}, true}, {"Side", {2, 2}, false}}, {{"Output", {2, 2}, true}}});
    EXPECT_EQ(p.sampleRate, 44100.0);
    EXPECT_EQ(p.blockSize, 512);
    EXPECT_EQ(p.getLatency(), 0);
    // A bus that is off by default still takes its place in the layout, as an empty set, so bus
    // indexes do not shift.
    EXPECT_EQ(p.getBusesLayout().inputs, (std::vector<ChannelSet>{{2, 2}, {}}));
    EXPECT_EQ(p.getBusesLayout().outputs, (std::vector<ChannelSet>{{2, 2}}));
    EXPECT_EQ(p.tailSeconds(), 0.0);
    EXPECT_FALSE(p.hasEditor());
    // The editor is created through a non-const method, and the processor here is const.
    EXPECT_EQ(const_cast<Doubler&>(p).createEditor(), nullptr);
    EXPECT_EQ(p.getParameter("gain"), nullptr);
    EXPECT_EQ(p.getPlayHead(), nullptr);
}

TEST(AudioProcessor, RegistrationReportsDuplicatesAndCollisions)
{
    struct Case {
        std::vector<std::string> ids;
        std::string stderrText;
    };
    // Equal ids also have equal hashes, so a duplicate prints both messages. Ids are
    // case-sensitive: gain and Gain pass without a word.
    const Case cases[] = {
        {{"gain", "gain"}, "pelorin: duplicate parameter id 'gain'\npelorin: parameter id hash collision for 'gain'\n"},
        // These two ids share a 31-bit hash.
        {{"p2308", "p571002"}, "pelorin: parameter id hash collision for 'p571002'\n"},
        {{"gain", "mix", "Gain"}, ""},
    };
    for (const Case& c : cases) {
        Doubler p;
        std::vector<AudioProcessorParameter*> added;
        testing::internal::CaptureStderr();
        for (const std::string& id : c.ids)
            added.push_back(&p.addParameter(floatParameter(id)));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText);
        // A duplicate or a collision is reported but not refused. All parameters are in the list,
        // in the order added, and their index is their place in it.
        ASSERT_EQ(p.getParameters(), added);
        for (std::size_t i = 0; i < added.size(); ++i) {
            EXPECT_EQ(added[i]->getIndex(), static_cast<int>(i));
            EXPECT_EQ(added[i]->getProcessor(), &p);
        }
        // A repeated id finds the one registered last; every other id its own.
        EXPECT_EQ(p.getParameter(c.ids.back()), added.back());
        // When the first id is repeated as the last one, the later parameter wins the lookup; in
        // the other cases the first id still finds its own.
        EXPECT_EQ(p.getParameter(c.ids.front()), c.ids.front() == c.ids.back() ? added.back() : added.front());
        EXPECT_EQ(p.getParameterTree().getChildren().size(), c.ids.size());
    }
}

TEST(AudioProcessor, IdHashMatchesPython)
{
    std::vector<std::string> ids(std::begin(kDeviceIds), std::end(kDeviceIds));
    // A fixed seed, so a failing id comes up again on the next run.
    Random random = Random::fromSeed(1303);
    for (int i = 0; i < 1000; ++i) {
        std::string id;
        const int length = static_cast<int>(random.next() % 12);
        for (int j = 0; j < length; ++j) {
            // Code points from ASCII up to the supplementary planes, as UTF-8.
            const std::uint32_t limits[] = {0x80, 0x800, 0x10000, 0x110000};
            std::uint32_t cp = static_cast<std::uint32_t>(random.next() % limits[random.next() % 4]);
            // Code point 0 and the surrogates, 0xD800 to 0xDFFF, are swapped for x. Surrogates
            // have no valid UTF-8 form.
            if (cp == 0 || (cp >= 0xD800 && cp < 0xE000))
                cp = 'x';
            appendCodePoint(id, cp);
        }
        ids.push_back(id);
    }
    std::string input;
    // Each id is sent as hex after one byte with its length. The byte keeps an empty id visible:
    // it goes out as 00, where a blank line would vanish in Python's split() and shift all later
    // results. The script drops the byte again. At most 11 code points of 4 bytes make 44, so the
    // length fits.
    for (const std::string& id : ids)
        input += toHex(static_cast<unsigned char>(id.size()), 2) + [&] {
            std::string hex;
            for (const char c : id)
                hex += toHex(static_cast<unsigned char>(c), 2);
            return hex;
        }() + "\n";
    // The script is 32-bit FNV-1a with the top bit masked off, so the result fits a non-negative
    // 31-bit integer. An empty id skips the loop and gives 0x811C9DC5 & 0x7FFFFFFF = 18652613.
    const auto judged = lirvo::testing::runPython(R"(
import sys
for line in sys.stdin.read().split():
    data = bytes.fromhex(line)[1:]
    h = 0x811C9DC5
    for c in data:
        h = ((h ^ c) * 16777619) & 0xFFFFFFFF
    print(h & 0x7FFFFFFF)
)",
                                                  input);
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    const auto lines = lirvo::testing::splitLines(judged.out);
    ASSERT_EQ(lines.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ(std::to_string(AudioProcessorParameter::hashId(ids[i])), lines[i]) << ids[i];
}

TEST(AudioProcessor, AcceptsOnlyTheDeclaredChannelCounts)
{
    const Doubler p({{{"Input", {2, 2}, true}, {"Side", {2, 2}, false}}, {{"Output", {2, 2}, true}}});
    struct Case {
        std::vector<ChannelSet> inputs, outputs;
        bool accepted;
    };
    // The second number of a set is what counts: {5, 2} passes for a declared {2, 2}, while {2, 1}
    // does not. An empty set passes for the side input but not for the main input or the output.
    // The number of buses has to match as well, so leaving one out is refused.
    const Case cases[] = {
        {{{2, 2}, {2, 2}}, {{2, 2}}, true},  {{{2, 2}, {}}, {{2, 2}}, true},     {{{5, 2}, {0, 2}}, {{1, 2}}, true},
        {{{}, {2, 2}}, {{2, 2}}, false},     {{{2, 1}, {2, 2}}, {{2, 2}}, false}, {{{2, 2}}, {{2, 2}}, false},
        {{{2, 2}, {2, 1}}, {{2, 2}}, false}, {{{2, 2}, {2, 2}}, {}, false},       {{{2, 2}, {2, 2}}, {{}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.acceptsBusLayout({c.inputs, c.outputs}), c.accepted)
            << c.inputs.size() << " in, first " << (c.inputs.empty() ? -1 : c.inputs[0].numChannels);
}

TEST(AudioProcessor, ClearUnusedChannelsZeroesThoseAboveTheInputs)
{
    // With the input on, channels 0 and 1 carry it and must survive, and 2 and 3 are cleared. With
    // the input off there is nothing to keep, so all four become zero.
    for (const bool inputEnabled : {true, false}) {
        Doubler p(stereoInOut(inputEnabled));
        AudioBuffer buffer;
        buffer.setSize(4, 16);
        for (std::size_t ch = 0; ch < 4; ++ch)
            std::fill_n(buffer.getWritePointer(ch), 16, 1.0f);
        p.clearUnusedChannels(buffer);
        for (std::size_t ch = 0; ch < 4; ++ch)
            EXPECT_EQ(buffer.getReadPointer(ch)[15], (inputEnabled && ch < 2) ? 1.0f : 0.0f) << ch;
    }
}

TEST(AudioProcessor, HostListenerHearsLatencyAndNotifyingChanges)
{
    Doubler p;
    p.setLatency(64);
    p.setLatency(64);
    EXPECT_EQ(p.getLatency(), 64);
    CountingHost host;
    p.setHostListener(&host);
    // The same value again is no change, so the host hears only the 32 that follows. The 64 set
    // before it was attached is not reported later.
    p.setLatency(64);
    p.setLatency(32);
    EXPECT_EQ(host.latencies, std::vector<int>{32});

    AudioProcessorParameter& gain = p.addParameter(floatParameter("gain"));
    gain.setValue(0.1f); // plain setValue never tells the host
    // NaN is ignored and 2.0 is clamped to 1.0 before the host is told. So exactly one change is
    // recorded, with the clamped value.
    gain.setValueNotifying(std::numeric_limits<float>::quiet_NaN());
    gain.setValueNotifying(2.0f);
    EXPECT_EQ(gain.getValue(), 1.0f);
    EXPECT_EQ(host.changes, (std::vector<std::pair<std::string, float>>{{"gain", 1.0f}}));
}

TEST(AudioProcessor, DoublePrecisionBlocksRunThroughAThreadScratch)
{
    Doubler p;
    AudioEvents events;
    struct Step {
        std::size_t channels, samples;
        bool reusesScratch; // the float block lies where the previous one did
    };
    // 2 x 256 fits where 2 x 512 was, so the address stays. 4 x 128 needs fewer floats than are
    // held but more channels than before, and the scratch moves. After that, the same size and a
    // smaller one both reuse it.
    const Step steps[] = {{2, 512, false}, {2, 256, true}, {4, 128, false}, {4, 128, true}, {1, 8, true}};
    const float* previous = nullptr;
    for (const Step& s : steps) {
        AudioBufferDouble buffer;
        buffer.setSize(s.channels, s.samples, false, true);
        buffer.getWritePointer(0)[s.samples - 1] = 0.1;
        p.processBlock(buffer, events);
        EXPECT_EQ(p.channels, s.channels);
        EXPECT_EQ(p.samples, s.samples);
        if (previous != nullptr) {
            EXPECT_EQ(p.firstChannel == previous, s.reusesScratch) << s.channels << " x " << s.samples;
        }
        previous = p.firstChannel;
        EXPECT_FALSE(buffer.hasBeenCleared());
        // Through float and back: 0.1 becomes the float nearest it, doubled.
        EXPECT_EQ(buffer.getReadPointer(0)[s.samples - 1], static_cast<double>(0.1f) * 2.0);
        EXPECT_EQ(buffer.getReadPointer(0)[0], 0.0);
    }
}

// Each thread has its own scratch, so blocks on two threads never see each other's samples (TSan).
TEST(AudioProcessor, DoublePrecisionPathOnTwoThreads)
{
    // Doubler stores what it was handed in members, which two threads would race on. This
    // processor has no members of its own, so what remains shared is the base class's doing.
    class Stateless : public AudioProcessor {
    public:
        Stateless() : AudioProcessor(stereoInOut()) {}
        using AudioProcessor::processBlock;
        std::string getName() const override { return "Stateless"; }
        void prepareToPlay(double, int) override {}
        void releaseResources() override {}
        void processBlock(AudioBuffer& buffer, AudioEvents&) override
        {
            for (std::size_t ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (std::size_t i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.getWritePointer(ch)[i] += 1.0f;
        }
    } p;
    // Lengths vary from block to block, 64 to 70 on one thread and 200 to 206 on the other. The
    // values are whole numbers of at most 1300 in size, which float holds exactly, so the check
    // can ask for equality.
    const auto run = [&p](double base, std::size_t samples, bool& ok) {
        AudioEvents events;
        for (int block = 0; block < 300; ++block) {
            AudioBufferDouble buffer;
            buffer.setSize(2, samples + static_cast<std::size_t>(block % 7));
            for (std::size_t ch = 0; ch < 2; ++ch)
                std::fill_n(buffer.getWritePointer(ch), buffer.getNumSamples(), base + block);
            p.processBlock(buffer, events);
            for (std::size_t ch = 0; ch < 2; ++ch)
                for (std::size_t i = 0; i < buffer.getNumSamples(); ++i)
                    ok = ok && buffer.getReadPointer(ch)[i] == base + block + 1.0;
        }
    };
    // One flag per thread, read only after both joins, so the test adds no race of its own.
    bool firstOk = true;
    bool secondOk = true;
    std::thread first(run, 1000.0, 64, std::ref(firstOk));
    std::thread second(run, -1000.0, 200, std::ref(secondOk));
    first.join();
    second.join();
    EXPECT_TRUE(firstOk);
    EXPECT_TRUE(secondOk);
}
