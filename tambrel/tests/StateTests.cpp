/*
 * Saves device state as bytes, checks them with independent tools, and loads envelopes made
 * outside the devices. An envelope is a binary header round one XML element whose attributes hold
 * the parameter values. Python and xmllint read what a device wrote; Python or a small lambda
 * builds what a device must load. The last test covers the base class instead, and swaps a shared
 * editor factory that it must clear again.
 */
#include "DeviceFixtures.h"

#include "testsupport/PythonJudge.h"
#include "testsupport/Process.h"
#include "testsupport/RealTimeWatch.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace tambrel;
using tambrel::testing::allDevices;
using tambrel::testing::plainValue;

namespace {

// Python reads the envelope byte by byte and the XML with its own parser, and prints what it found.
const char* kEnvelopeReader =
    "import sys, struct, xml.etree.ElementTree as ET\n"
    "data = sys.stdin.buffer.read()\n"
    "magic, length = struct.unpack('<4sL', data[:8])\n"
    "assert magic == b'VC2!', magic\n"
    "assert len(data) == length + 9, (len(data), length)\n"
    "assert data[-1] == 0\n"
    "text = data[8:8 + length].decode('utf-8')\n"
    "assert text.startswith('<?xml version=\"1.0\" encoding=\"UTF-8\"?>\\n') and text.endswith('\\n'), text\n"
    "root = ET.fromstring(text)\n"
    "assert len(root) == 0 and not (root.text or '').strip()\n"
    "print(root.tag)\n"
    "for name, value in root.attrib.items():\n"
    "    print(name, value if name in ('type', 'learnedNoise') else repr(float(value)))\n";

// Draws one value from 0 to 1 per parameter, in getParameters() order, so one seed gives two
// devices of a kind the same settings. Adding or reordering parameters changes what a seed
// produces.
void randomise(EffectBase& device, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (auto* p : device.getParameters())
        p->setValue(unit(random));
}

// Compares Python's printout line by line with the parameters, which must therefore be saved in
// registration order. An ASSERT here leaves only this helper, so the calling test carries on.
void checkEnvelope(EffectBase& device)
{
    std::vector<std::uint8_t> state;
    device.getStateInformation(state);
    const std::string bytes(state.begin(), state.end());
    const auto result = lirvo::testing::runPython(kEnvelopeReader, bytes);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto lines = lirvo::testing::splitLines(result.out);
    const auto& parameters = device.getParameters();
    // The saturator's `type` parameter takes the place of the name attribute, which it overwrites.
    const bool typeParameter = device.getParameter("type") != nullptr;
    // One line for the tag, one for `type`, then one per parameter: 3 parameters make 5 lines, but
    // 4 when one of them is `type`. It is a minimum because a device may save further attributes.
    ASSERT_GE(lines.size(), parameters.size() + (typeParameter ? 1 : 2));
    EXPECT_EQ(lines[0], "TambrelDevice");
    if (typeParameter)
        EXPECT_EQ(lines[1], "type " + std::to_string(static_cast<int>(plainValue(*device.getParameter("type")))));
    else
        EXPECT_EQ(lines[1], "type " + device.getName());
    std::size_t lineAt = 2;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const std::string& id = parameters[i]->getId();
        if (id == "type")
            continue;
        const std::string& line = lines[lineAt++];
        // The trailing space makes the whole name match: `timeMs ` does not accept a line that
        // starts with `timeMsR `.
        ASSERT_EQ(line.substr(0, id.size() + 1), id + " ");
        const auto number = lirvo::testing::numbersIn(line.substr(id.size() + 1));
        ASSERT_EQ(number.size(), 1u) << line;
        // The comparison is exact, so the text must carry enough digits to give back the float's
        // value as a double. A float of 0.1 has to be saved as about 0.10000000149; the short text
        // 0.1 parses to another double and fails.
        EXPECT_EQ(number[0], static_cast<double>(plainValue(*parameters[i]))) << line;
    }
    const auto lint = lirvo::testing::runProcess({"xmllint", "--noout", "-"}, bytes.substr(8, bytes.size() - 9));
    EXPECT_EQ(lint.exitCode, 0) << lint.err;
}

std::vector<float> plainValues(const EffectBase& device)
{
    std::vector<float> values;
    for (const auto* p : device.getParameters())
        values.push_back(plainValue(*p));
    return values;
}

void restore(EffectBase& device, const std::string& bytes)
{
    device.setStateInformation(bytes.data(), bytes.size());
}

} // namespace

TEST(DeviceStateTest, PythonReadsTheEnvelopeAtDefaultsAndRandomValues)
{
    for (const auto& kind : allDevices()) {
        SCOPED_TRACE(kind.name);
        auto device = kind.make();
        checkEnvelope(*device);
        randomise(*device, 5);
        checkEnvelope(*device);
    }
}

TEST(DeviceStateTest, RoundTripsKeepEveryValue)
{
    for (const auto& kind : allDevices()) {
        SCOPED_TRACE(kind.name);
        for (unsigned seed = 0; seed < 20; ++seed) {
            auto source = kind.make();
            randomise(*source, seed);
            std::vector<std::uint8_t> state;
            source->getStateInformation(state);
            auto copy = kind.make();
            copy->setStateInformation(state.data(), state.size());
            for (std::size_t i = 0; i < source->getParameters().size(); ++i) {
                const auto& p = *source->getParameters()[i];
                const float a = plainValue(p), b = plainValue(*copy->getParameters()[i]);
                // Discrete values must return exactly. Continuous ones may be off by a millionth
                // of their range: a span of 40 allows 0.00004.
                if (p.isDiscrete())
                    EXPECT_EQ(a, b) << p.getId();
                else
                    EXPECT_NEAR(a, b, 1e-6 * (p.getMaximum() - p.getMinimum())) << p.getId();
            }
        }
        // Defaults restore to themselves (a skewed range may move a plain value by a float step).
        auto fresh = kind.make();
        std::vector<std::uint8_t> state;
        fresh->getStateInformation(state);
        auto other = kind.make();
        const auto before = plainValues(*other);
        other->setStateInformation(state.data(), state.size());
        const auto after = plainValues(*other);
        // The tolerance scales with the value, so a default of 15 may move by 0.000015 while a
        // default of 0 must come back as exactly 0.
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_NEAR(after[i], before[i], 1e-6f * std::fabs(before[i])) << other->getParameters()[i]->getId();
    }
}

// Envelopes made by python: each must restore exactly as the rules say.
TEST(DeviceStateTest, PythonMadeEnvelopesRestoreAsTheRulesSay)
{
    // env() writes the length of the XML unless a case overrides it, and adds the closing zero
    // outside that count. Each case goes out behind its own 4-byte length, as envelopes contain
    // zeros and newlines and could not be split on a separator.
    const auto result = lirvo::testing::runPython(
        "import sys, struct\n"
        "def env(xml, length=None, extra=b''):\n"
        "    body = xml.encode('utf-8')\n"
        "    return b'VC2!' + struct.pack('<L', len(body) if length is None else length) + body + extra + b'\\0'\n"
        "decl = '<?xml version=\"1.0\" encoding=\"UTF-8\"?>\\n'\n"
        "cases = [\n"
        "  env(decl + '<TambrelDevice type=\"Denoiser\" reduction=\"100\" threshold=\"-50\" mix=\"0.25\"/>\\n'),\n"
        "  env(decl + '<TambrelDevices type=\"Denoiser\" reduction=\"3\"/>\\n'),\n"
        "  env(decl + '<tambrelDevice type=\"Denoiser\" reduction=\"3\"/>\\n'),\n"
        "  env(decl + '<TambrelDevice reduction=\"7\"/>', length=100000),\n"
        "  env('<TambrelDevice reduction=\"8\"/>', extra=b'\\0<junk'),\n"
        "  b'VC2!\\x05\\0\\0',\n"
        "  env('<TambrelDevice reduction=\"9\" smoothing=\"abc\" output=\"-5x\"/>'),\n"
        "  env('<TambrelDevice reduction=\"9\"'),\n"
        "  b'VC2?' + env('<TambrelDevice reduction=\"9\"/>')[4:],\n"
        "]\n"
        "for c in cases:\n"
        "    sys.stdout.buffer.write(struct.pack('<L', len(c)) + c)\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> envelopes;
    // Walks the length-prefixed records: the 7-byte case takes 4 + 7 bytes, so the next starts 11
    // further on. memcpy reads the little-endian count in host order, which ties the test to
    // little-endian machines.
    for (std::size_t at = 0; at + 4 <= result.out.size();) {
        std::uint32_t length = 0;
        std::memcpy(&length, result.out.data() + at, 4);
        envelopes.push_back(result.out.substr(at + 4, length));
        at += 4 + length;
    }
    ASSERT_EQ(envelopes.size(), 9u);

    // Uses a new device per envelope, so no case inherits an earlier value. A result of 15 means
    // the load left the reduction alone, since no envelope asks for 15.
    auto reductionAfter = [](const std::string& envelope) {
        DenoiserDevice device;
        restore(device, envelope);
        return plainValue(*device.getParameter("reduction"));
    };
    {
        DenoiserDevice device;
        restore(device, envelopes[0]);
        EXPECT_EQ(plainValue(*device.getParameter("reduction")), 40.0f) << "above the range restores its end";
        EXPECT_EQ(plainValue(*device.getParameter("threshold")), -10.0f) << "below it, its start";
        EXPECT_FLOAT_EQ(plainValue(*device.getParameter("mix")), 0.25f);
        EXPECT_EQ(plainValue(*device.getParameter("smoothing")), 0.5f) << "absent attributes keep their value";
    }
    EXPECT_EQ(reductionAfter(envelopes[1]), 15.0f) << "a tag with a letter more";
    EXPECT_EQ(reductionAfter(envelopes[2]), 15.0f) << "a tag in another case";
    EXPECT_EQ(reductionAfter(envelopes[3]), 7.0f) << "a length past the data stops at its end";
    EXPECT_EQ(reductionAfter(envelopes[4]), 8.0f) << "the text stops at the first zero";
    EXPECT_EQ(reductionAfter(envelopes[5]), 15.0f) << "7 bytes";
    EXPECT_EQ(reductionAfter(envelopes[7]), 15.0f) << "malformed XML";
    EXPECT_EQ(reductionAfter(envelopes[8]), 15.0f) << "a wrong magic byte";
    {
        DenoiserDevice device;
        restore(device, envelopes[6]);
        // Unreadable text in one attribute does not reject the envelope: reduction still becomes
        // 9, `abc` gives 0 and `-5x` gives -5. Malformed XML, by contrast, leaves the reduction at
        // 15.
        EXPECT_EQ(plainValue(*device.getParameter("reduction")), 9.0f);
        EXPECT_EQ(plainValue(*device.getParameter("smoothing")), 0.0f) << "no number reads as 0";
        EXPECT_EQ(plainValue(*device.getParameter("output")), -5.0f) << "the leading number";
    }
}

TEST(DeviceStateTest, AnotherDevicesStateMatchesNoIdButStillLoadsExtraState)
{
    GateDevice gate;
    std::vector<std::uint8_t> state;
    gate.getStateInformation(state);
    DeEsserDevice deEsser; // shares `threshold` with the gate
    deEsser.setStateInformation(state.data(), state.size());
    EXPECT_EQ(plainValue(*deEsser.getParameter("threshold")), -40.0f);

    LimiterDevice limiter;
    limiter.getStateInformation(state);
    DenoiserDevice denoiser;
    const auto before = plainValues(denoiser);
    denoiser.setStateInformation(state.data(), state.size());
    EXPECT_EQ(plainValues(denoiser), before);
}

TEST(DeviceStateTest, LearnedNoiseAndSidechainTrackTravelAsPythonCodesThem)
{
    // Python encodes a profile as the text codec lays it out; we load it, save it, and python decodes ours.
    const char* codec =
        "import sys, struct, random\n"
        "T = '.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+'\n"
        "def enc(b):\n"
        "    bits = len(b) * 8\n"
        "    out = [str(len(b)), '.']\n"
        "    for j in range((bits + 5) // 6):\n"
        "        v = 0\n"
        "        for i in range(6):\n"
        "            k = 6 * j + i\n"
        "            if k < bits and (b[k // 8] >> (k % 8)) & 1: v |= 1 << i\n"
        "        out.append(T[v])\n"
        "    return ''.join(out)\n"
        "def dec(s):\n"
        "    s = s.strip()\n"
        "    size, body = s.split('.', 1)\n"
        "    out = bytearray(int(size)); bit = 0\n"
        "    for ch in body:\n"
        "        if ord(ch) <= 32: continue\n"
        "        v = T.index(ch)\n"
        "        for i in range(6):\n"
        "            if bit < len(out) * 8 and (v >> i) & 1: out[bit // 8] |= 1 << (bit % 8)\n"
        "            bit += 1\n"
        "    return bytes(out)\n";
    // The codec writes the byte count, a dot, then six bits per character with the lowest bit
    // first. The single byte 1 becomes `1.A.`: bit 0 gives A, and the two bits left over are zero
    // and give a dot. The fixed seed lets a later script rebuild the same profile.
    const auto made = lirvo::testing::runPython(std::string(codec) +
                                                "random.seed(4)\n"
                                                "p = [random.random() for _ in range(1025)]\n"
                                                "sys.stdout.write(enc(struct.pack('<1025f', *p)))\n");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string text = made.out;
    // 1025 floats take 4100 bytes or 32800 bits, which need 5467 characters of six bits, rounded
    // up. The other 5 are the prefix `4100.`.
    EXPECT_EQ(text.size(), 5u + 5467u);

    // Builds an envelope with no XML declaration, which the loader has to accept. The length
    // leaves out the closing zero, which is added as a one-character string because a plain "\0"
    // literal would append nothing.
    auto envelope = [](const std::string& attributes) {
        const std::string xml = "<TambrelDevice " + attributes + "/>";
        std::string bytes = "VC2!";
        const auto length = static_cast<std::uint32_t>(xml.size());
        bytes.append(reinterpret_cast<const char*>(&length), 4);
        return bytes + xml + std::string(1, '\0');
    };
    DenoiserDevice denoiser;
    restore(denoiser, envelope("learnedNoise=\" " + text + "\n\""));
    ASSERT_TRUE(denoiser.hasProfile());
    std::vector<std::uint8_t> state;
    denoiser.getStateInformation(state);
    // The reader runs before the last lines and leaves `root` behind for them. Reseeding with 4
    // repeats the same 1025 draws, and packed bytes are compared, so one changed bit fails.
    const auto read = lirvo::testing::runPython(
        std::string(codec) + kEnvelopeReader +
            "sys.stdout = sys.stderr\n"
            "random.seed(4)\n"
            "p = [random.random() for _ in range(1025)]\n"
            "assert dec(root.attrib['learnedNoise']) == struct.pack('<1025f', *p)\n",
        std::string(state.begin(), state.end()));
    EXPECT_EQ(read.exitCode, 0) << read.err;

    // Texts that do not decode, or decode to another size, leave the profile alone.
    DenoiserDevice other;
    // In turn: a huge size with no body, one with a short body, no dot, no size, a letter in the
    // size, a size one byte below a profile's, and a cut body ending in a character outside the
    // alphabet.
    for (const std::string& bad : std::vector<std::string>{"1073741824.", "1073741825.AAAA", "4100", ".AAAA", "41a0.AAA", "4099." + text.substr(5),
                                  "4100." + text.substr(5, 100) + "*"}) {
        restore(other, envelope("learnedNoise=\"" + bad + "\""));
        EXPECT_FALSE(other.hasProfile()) << bad.substr(0, 20);
    }
    // The size is refused before anything is allocated for it.
    std::array<std::uint8_t, DenoiserDevice::kProfileBytes> bytes{};
    {
        // The watch spans both calls: the refusal, and a full decode that writes into the array
        // declared outside it.
        lirvo::testing::RealTimeWatch watch;
        EXPECT_FALSE(decodeBinaryText("1073741824.", bytes));
        EXPECT_TRUE(decodeBinaryText(text, bytes));
        EXPECT_EQ(watch.allocations(), 0u);
    }

    GateDevice gate;
    restore(gate, envelope("sidechainTrack=\"3\""));
    // Reuses the vector that held the denoiser's state. The reader checks the total size against
    // the length field, so getStateInformation() must replace old contents rather than append.
    gate.getStateInformation(state);
    const auto gateRead = lirvo::testing::runPython(std::string(kEnvelopeReader) +
                                                        "sys.stdout = sys.stderr\n"
                                                        "assert root.attrib['sidechainTrack'] == '3'\n"
                                                        "assert list(root.attrib)[-1] == 'sidechainTrack'\n",
                                                    std::string(state.begin(), state.end()));
    EXPECT_EQ(gateRead.exitCode, 0) << gateRead.err;
    // Unlike a parameter, an absent track does not keep its value: 3 falls back to -1, and the
    // next save writes that -1 out.
    restore(gate, envelope("threshold=\"-30\""));
    EXPECT_EQ(gate.getSidechainTrack(), -1) << "the switch is off";
    gate.getStateInformation(state);
    EXPECT_NE(std::string(state.begin(), state.end()).find("sidechainTrack=\"-1\""), std::string::npos);
}

TEST(DeviceBaseTest, EditorTempoBusesAndTypeCodes)
{
    LimiterDevice limiter;
    EXPECT_FALSE(limiter.hasEditor());
    EXPECT_EQ(limiter.createEditor(), nullptr);
    EXPECT_EQ(limiter.getHostTempo(), 120.0);

    struct Head : pelorin::AudioProcessor::PlayHead {
        std::optional<double> bpm;
        std::optional<PositionInfo> getPosition() const override { return PositionInfo{bpm}; }
    } head;
    limiter.setPlayHead(&head);
    // 0.5 and 1.0 both fall back to 120, so 1 itself is not accepted. head.bpm changes after
    // setPlayHead(), so the device has to ask the play head again instead of keeping an earlier
    // answer.
    for (const auto& [bpm, expected] : {std::pair{0.5, 120.0}, std::pair{1.0, 120.0}, std::pair{96.0, 96.0}}) {
        head.bpm = bpm;
        EXPECT_EQ(limiter.getHostTempo(), expected) << bpm;
    }
    head.bpm.reset();
    EXPECT_EQ(limiter.getHostTempo(), 120.0);
    // head is declared after the limiter and so destroyed before it; detaching keeps the limiter
    // from holding a pointer to a dead object.
    limiter.setPlayHead(nullptr);

    ASSERT_EQ(limiter.getInputBuses().size(), 1u);
    EXPECT_EQ(limiter.getInputBuses()[0].name, "Input");
    EXPECT_EQ(limiter.getOutputBuses()[0].name, "Output");
    EXPECT_EQ(limiter.getOutputBuses()[0].defaultSet, (pelorin::ChannelSet{2, 2}));
    EXPECT_EQ(limiter.currentSampleRate, 44100.0);

    const std::vector<std::pair<std::string, std::int32_t>> codes = {{"Limiter", 3},   {"Gate", 4},   {"De-esser", 5}, {"Denoiser", 5}, {"Saturator", 3},
                                                          {"Chorus", 4},    {"Phaser", 4}, {"Reverb", 7},   {"Delay", 7}};
    const auto kinds = allDevices();
    // Rows pair with allDevices() by position, so a new device needs its row at the same place.
    // The count is asserted first because the loop indexes codes.
    ASSERT_EQ(kinds.size(), codes.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        auto device = kinds[i].make();
        EXPECT_EQ(device->getName(), codes[i].first);
        EXPECT_EQ(device->getTypeCode(), codes[i].second) << codes[i].first;
    }
    // Copies the ids into strings, so the result outlives the temporary devices passed in below.
    const auto editorOrder = [](const EffectBase& device) {
        std::vector<std::string> order;
        for (const auto* p : device.getEditorParameters())
            order.push_back(p->getId());
        return order;
    };
    EXPECT_EQ(editorOrder(DenoiserDevice()), (std::vector<std::string>{"reduction", "threshold", "smoothing", "mode", "listen",
                                                                       "hum", "humHarmonics", "latency", "output", "mix"}));
    EXPECT_EQ(editorOrder(ReverbDevice()),
              (std::vector<std::string>{"mode", "character", "preDelay", "size", "decay", "bassDecay", "mix", "diffusion",
                                        "early", "modDepth", "modRate", "lowCut", "damping", "width"}));
    EXPECT_EQ(editorOrder(DelayDevice()),
              (std::vector<std::string>{"character", "sync", "syncTime", "timeMs", "feedback", "pingPong", "mix",
                                        "link", "syncTimeR", "timeMsR", "drive", "pitch", "lowCut", "highCut", "duck",
                                        "freeze", "diffusion", "modDepth", "modRate", "width"}));
    // The other devices present their parameters in the order they register them.
    for (const auto& kind : kinds) {
        auto device = kind.make();
        if (kind.name == "Saturator" || kind.name == "Chorus" || kind.name == "Phaser") {
            std::vector<std::string> registered;
            for (const auto* p : device->getParameters())
                registered.push_back(p->getId());
            EXPECT_EQ(editorOrder(*device), registered) << kind.name;
        }
    }

    // The factory is shared: the limiter made at the top gains an editor without being told. It
    // has to be cleared afterwards, since this test itself starts by expecting none when it is
    // repeated.
    setEditorFactory([](EffectBase&) { return std::make_unique<pelorin::AudioProcessorEditor>(); });
    EXPECT_TRUE(limiter.hasEditor());
    EXPECT_NE(limiter.createEditor(), nullptr);
    setEditorFactory({});
    EXPECT_FALSE(limiter.hasEditor());
}
