// ALSA without a sound card: the configuration is the test's own (alsa.conf plus PCMs on the file and null
// plugins), read once per process, so each case runs in a process of its own.

#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include "pelorin/audio/AlsaDeviceType.h"
#include "pelorin/audio/AudioDeviceManager.h"
#include "pelorin/core/Logger.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/platform/audio/AlsaPcm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace pelorin {
namespace {

// Points ALSA at the stock configuration plus the PCMs a test defines. Build it before anything
// opens or lists a device, since the constructor sets the path and then reloads.
class AlsaConfig {
public:
    explicit AlsaConfig(const std::string& pcms)
    {
        const pelorin::File conf = folder.write("test.conf", pcms);
        // ALSA reads the files of this list from left to right, so the test's definitions come
        // after the stock ones and can replace them. The variable has to be set before the reload
        // below, which would otherwise read the old path.
        setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + conf.getPath()).c_str(), 1);
        platform::reloadAlsaConfiguration();
    }
    // A member and not a local of the constructor, so the folder lives as long as the
    // configuration that names a file in it.
    lirvo::testing::ScratchFolder folder;
};

// Collects log lines while it lives. The destructor sets the current logger to null and does not
// restore an earlier one, so two of these must not be nested. The mutex lets messages arrive from
// more than one thread.
class LineLogger final : public Logger {
public:
    LineLogger() { Logger::setCurrentLogger(this); }
    ~LineLogger() override { Logger::setCurrentLogger(nullptr); }
    void logMessage(std::string_view message) override
    {
        std::lock_guard lock(mutex);
        lines.emplace_back(message);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Makes the calling thread the message thread before the manager exists. Tests that use it must
// therefore drain the message loop themselves, on the same thread.
AudioDeviceManager systemManager()
{
    MessageLoop::instance().setMessageThread();
    return AudioDeviceManager(&AudioDeviceManager::systemDeviceTypes, MidiPortFactory {});
}

TEST(AlsaDeviceTest, WithoutACardTheNullDevicePlays)
{
    // The exclamation mark makes ALSA replace the stock default instead of merging into it. The
    // new default names a card that the test expects to be absent.
    AlsaConfig config("pcm.!default { type hw card 9 }\n");
    LineLogger logger;
    MessageLoop::instance().setMessageThread();
    AudioDeviceManager manager(&AudioDeviceManager::systemDeviceTypes, MidiPortFactory {});
    // An empty string means success. Here the open succeeds on the null device, while the chosen
    // type stays ALSA and the reason for the fallback remains readable in lastError.
    EXPECT_EQ(manager.openDevice(2, 2, nullptr, true, nullptr), "");
    ASSERT_TRUE(manager.currentStreamInfo().has_value());
    EXPECT_EQ(manager.currentStreamInfo()->typeName, "Null");
    EXPECT_EQ(manager.currentStreamInfo()->inputChannels, 2);
    EXPECT_EQ(manager.currentTypeName(), "ALSA");
    EXPECT_EQ(manager.lastError(), "no audio output device found");
    manager.closeDevice();
    EXPECT_EQ(manager.openDevice(0, 2, nullptr, true, nullptr), "");
    manager.closeDevice();
    // Two opens ran into the same missing card, yet only one line may be logged.
    EXPECT_EQ(logger.lines.size(), 1u);

    AudioDeviceSetup unknown;
    unknown.outputDevice = "nosuchpcm";
    EXPECT_EQ(manager.openDevice(0, 2, nullptr, false, &unknown), "audio output device not found");
    // Handling a message can post another one, so the loop goes on until a pass handles nothing.
    while (MessageLoop::instance().drain() != 0) {
    }
}

TEST(AlsaDeviceTest, AWorkingOutputKeepsTheFailureOfItsCapture)
{
    // The asym plugin splits the directions: playback goes to the null plugin and works, capture
    // goes to the absent card and fails.
    AlsaConfig config("pcm.!default { type asym playback.pcm \"null\" capture.pcm { type hw card 9 } }\n");
    LineLogger logger;
    AudioDeviceManager manager = systemManager();
    // Asking for both directions fails as a whole and leaves no device open, even though the
    // output alone would work. Asking for no inputs then opens the same PCM as a real ALSA device,
    // not as the null fallback.
    EXPECT_EQ(manager.openDevice(2, 2, nullptr, true, nullptr), "no audio input device found");
    EXPECT_EQ(manager.currentDevice(), nullptr);
    EXPECT_EQ(manager.openDevice(0, 2, nullptr, true, nullptr), "");
    EXPECT_EQ(manager.currentStreamInfo()->typeName, "ALSA");
    manager.closeDevice();
    while (MessageLoop::instance().drain() != 0) {
    }
}

// 997 Hz at -6 dBFS on both channels, counting the frames it made.
class Tone final : public AudioIODeviceCallback {
public:
    explicit Tone(std::int64_t frames) : total(frames) {}
    void audioBlock(const float* const*, int, float* const* outputs, int numOutputs, int numFrames) override
    {
        // The counter moves only after the whole block is written, so made + f is the frame's
        // place in the stream. A relaxed load is enough because the callback is the only writer.
        for (int f = 0; f < numFrames; ++f) {
            const std::int64_t n = made.load(std::memory_order_relaxed) + f;
            // Past the total it writes silence but keeps counting, which lets a test wait until
            // some frames after the tone have been asked for.
            const float x = n < total ? static_cast<float>(0.5 * std::sin(2.0 * M_PI * 997.0 * static_cast<double>(n) / 48000.0))
                                      : 0.0f;
            for (int c = 0; c < numOutputs; ++c)
                outputs[c][f] = x;
        }
        made.fetch_add(numFrames);
    }
    std::int64_t total;
    std::atomic<std::int64_t> made {0};
};

TEST(AlsaDeviceTest, AToneThroughTheFilePluginMeasuresAsSoxSeesIt)
{
    lirvo::testing::ScratchFolder out;
    const std::string raw = (out.path() / "out.raw").string();
    // The file plugin writes what is played to out.raw and hands it on to the null plugin, so the
    // output can be read back without a card.
    AlsaConfig config("pcm.tonefile { type file slave.pcm \"null\" file \"" + raw + "\" format \"raw\" }\n");
    AudioDeviceManager manager = systemManager();
    AudioDeviceSetup setup;
    setup.outputDevice = "tonefile";
    setup.sampleRate = 48000;
    ASSERT_EQ(manager.openDevice(0, 2, nullptr, false, &setup), "");
    Tone tone(2 * 48000);
    manager.addCallback(&tone);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits for 4800 frames, 0.1 s, beyond the tone so that its end has left the callback well
    // before the device closes. The deadline turns a stalled stream into a failed check instead of
    // a hang.
    while (tone.made.load() < 2 * 48000 + 4800 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The tone is declared after the manager and so is destroyed first. Removing it here keeps the
    // manager from holding a pointer to a dead callback.
    manager.removeCallback(&tone);
    manager.closeDevice();
    while (MessageLoop::instance().drain() != 0) {
    }
    const auto bytes = out.file("out.raw").readBytes();
    ASSERT_TRUE(bytes.has_value());
    std::vector<float> samples(bytes->size() / sizeof(float));
    std::memcpy(samples.data(), bytes->data(), samples.size() * sizeof(float));
    // Skip the silence queued before the stream started; then the callback's frames, bit for bit.
    std::size_t first = 0;
    // The tone's own first frame is sin 0 = 0, so the scan must stop on the last zero, not on the
    // first non-zero frame. With 3 silent frames queued, frames 0 to 3 are zero and frame 4 is
    // about 0.065: the scan stops at index 6, frame 3, where the tone starts.
    while (first < samples.size() && samples[first] == 0.0f && samples[first + 2] == 0.0f)
        first += 2;
    first -= first % 2;
    ASSERT_GE(samples.size() - first, 2u * 96000);
    bool equal = true;
    for (std::int64_t n = 0; n < 96000 && equal; ++n) {
        // Must stay the same expression, with the same types and order, as the one in Tone. The
        // comparison is exact, so a different rounding would already fail it.
        const float x = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 997.0 * static_cast<double>(n) / 48000.0));
        equal = samples[first + 2 * static_cast<std::size_t>(n)] == x && samples[first + 2 * static_cast<std::size_t>(n) + 1] == x;
    }
    EXPECT_TRUE(equal);
    const std::string tonePath = (out.path() / "tone.raw").string();
    out.write("tone.raw", std::string(reinterpret_cast<const char*>(samples.data() + first), 2 * 96000 * sizeof(float)));
    const lirvo::testing::ProcessResult stats = lirvo::testing::runProcess(
        {"sox", "-t", "raw", "-e", "floating-point", "-b", "32", "-r", "48000", "-c", "2", tonePath, "-n", "stats"});
    ASSERT_EQ(stats.exitCode, 0) << stats.err;
    // Reads the first number after the label in sox's report, which sox prints on stderr. A
    // missing label gives 0.0, far from both expected levels, so it fails the checks too.
    const auto figure = [&](const std::string& label) {
        const std::size_t at = stats.err.find(label);
        return at == std::string::npos ? 0.0 : std::strtod(stats.err.c_str() + at + label.size(), nullptr);
    };
    // The peak of 0.5 is 20 * log10(0.5) = -6.02 dB. The RMS of a sine is its peak over the square
    // root of 2, another 3.01 dB down, which gives -9.03.
    EXPECT_NEAR(figure("Pk lev dB"), -6.02, 0.01);
    EXPECT_NEAR(figure("RMS lev dB"), -9.03, 0.01);
}

// Keeps every input frame of channel 0 it gets.
class Recorder final : public AudioIODeviceCallback {
public:
    // Runs on the audio side while the test polls count(), hence the lock around the growing
    // vector. Outputs are filled with silence because a callback has to write each output it is
    // given.
    void audioBlock(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs, int numFrames) override
    {
        std::lock_guard lock(mutex);
        if (numInputs > 0)
            frames.insert(frames.end(), inputs[0], inputs[0] + numFrames);
        for (int c = 0; c < numOutputs; ++c)
            std::fill_n(outputs[c], numFrames, 0.0f);
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    std::mutex mutex;
    std::vector<float> frames;
};

TEST(AlsaDeviceTest, CaptureFromAnInfileReachesTheCallbackFrameForFrame)
{
    lirvo::testing::ScratchFolder folder;
    const std::string input = (folder.path() / "in.raw").string();
    // One second of 16-bit noise by sox, read through the file plugin's infile.
    const lirvo::testing::ProcessResult made = lirvo::testing::runProcess(
        {"sox", "-n", "-t", "raw", "-e", "signed-integer", "-b", "16", "-r", "48000", "-c", "2", input, "synth", "1",
         "whitenoise", "vol", "0.5"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // The linear plugin on top: the file holds 16-bit frames whatever format the device takes.
    AlsaConfig config("pcm.noise { type linear slave { pcm { type file slave.pcm \"null\" file \"/dev/null\" infile \""
                      + input + "\" format \"raw\" } format S16_LE } }\n");
    AudioDeviceManager manager = systemManager();
    AudioDeviceSetup setup;
    setup.inputDevice = "noise";
    setup.inputChannels = 2;
    setup.outputChannels = 0;
    setup.sampleRate = 48000;
    Recorder recorder;
    // Added before the device opens, unlike in the tone test: the comparison below starts at the
    // first frame of the file, so no captured frame may go by unrecorded.
    manager.addCallback(&recorder);
    ASSERT_EQ(manager.openDevice(2, 0, nullptr, false, &setup), "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (recorder.count() < 48000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Closing comes before the frames are read, because the checks below use the vector without
    // its mutex and rely on the callbacks having ended.
    manager.closeDevice();
    manager.removeCallback(&recorder);
    while (MessageLoop::instance().drain() != 0) {
    }
    const auto bytes = folder.file("in.raw").readBytes();
    ASSERT_TRUE(bytes.has_value());
    ASSERT_GE(recorder.frames.size(), 48000u);
    bool equal = true;
    for (std::size_t n = 0; n < 48000 && equal; ++n) {
        std::int16_t s;
        // A frame is two 16-bit samples, 4 bytes, and only the left one is compared, since the
        // recorder keeps channel 0. Dividing by 32768 is exact in float, so 16384 must arrive as
        // exactly 0.5.
        std::memcpy(&s, bytes->data() + 4 * n, 2);
        equal = recorder.frames[n] == static_cast<float>(s) / 32768.0f;
        if (!equal)
            ADD_FAILURE() << "frame " << n << ": " << recorder.frames[n] << " against " << s;
    }
}

TEST(AlsaDeviceTest, AnIntegerSlaveForcesAnIntegerFormat)
{
    lirvo::testing::ScratchFolder folder;
    const std::string raw = (folder.path() / "out.raw").string();
    AlsaConfig config("pcm.sixteen { type linear slave { pcm { type file slave.pcm \"null\" file \""
                      + raw + "\" format \"raw\" } format S16_LE } }\n");
    AudioDeviceManager manager = systemManager();
    AudioDeviceSetup setup;
    setup.outputDevice = "sixteen";
    ASSERT_EQ(manager.openDevice(0, 2, nullptr, false, &setup), "");
    // A tone of 4800 frames, 0.1 s. The wait below runs to 9600, so as many silent frames follow
    // it.
    Tone tone(4800);
    manager.addCallback(&tone);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (tone.made.load() < 9600 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    manager.removeCallback(&tone);
    manager.closeDevice();
    while (MessageLoop::instance().drain() != 0) {
    }
    const auto bytes = folder.file("out.raw").readBytes();
    ASSERT_TRUE(bytes.has_value());
    // The linear plugin takes integers only, so the device converted to one; the file holds its 16-bit form.
    std::vector<std::int16_t> words(bytes->size() / 2);
    std::memcpy(words.data(), bytes->data(), words.size() * 2);
    std::int16_t peak = 0;
    for (const std::int16_t w : words)
        peak = std::max<std::int16_t>(peak, static_cast<std::int16_t>(std::abs(w)));
    // Full scale is 32768, so a peak of 0.5 can reach 16384 at most. The lower bound shows that
    // the tone arrived at nearly full level, not as silence or scaled down.
    EXPECT_GT(peak, 16000);
    EXPECT_LE(peak, 16384);
}

TEST(AlsaDeviceTest, ListsThePcmsWithHints)
{
    // Only PCMs whose hint says show on are listed, and the description becomes the device's name.
    // The PCM's own name, studio, is the id.
    AlsaConfig config("pcm.studio { type null hint { show on description \"Studio monitors\" } }\n"
                      "pcm.mic { type null hint { show on description \"Desk mic\" } }\n");
    AlsaDeviceType type;
    const std::vector<AudioDeviceInfo> outputs = type.outputDevices();
    const auto studio = std::find_if(outputs.begin(), outputs.end(), [](const AudioDeviceInfo& d) { return d.id == "studio"; });
    ASSERT_NE(studio, outputs.end());
    EXPECT_EQ(studio->name, "Studio monitors");
    // The null plugin can both play and record, yet an entry in the output list must report output
    // channels only.
    EXPECT_GT(studio->outputChannels, 0);
    EXPECT_EQ(studio->inputChannels, 0);
    EXPECT_FALSE(studio->sampleRates.empty());
    EXPECT_TRUE(std::is_sorted(studio->sampleRates.begin(), studio->sampleRates.end()));
    const std::vector<AudioDeviceInfo> inputs = type.inputDevices();
    EXPECT_TRUE(std::any_of(inputs.begin(), inputs.end(), [](const AudioDeviceInfo& d) { return d.name == "Desk mic"; }));
}

} // namespace
} // namespace pelorin
