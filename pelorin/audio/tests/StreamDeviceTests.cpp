/*
 * Drives StreamDevice through opening, streaming, loss of an endpoint and closing, without
 * hardware or guesswork about timing. Each test builds a Rig, opens the device and then calls step
 * on the scripted host, which lets the device handle one event and returns when it waits again.
 * What the device did is read from the recording callback, from the scripted streams and from
 * onStreamChanged. Ramps that count frames make lost, repeated or reordered input visible.
 */
#include "ScriptedStreams.h"

#include "pelorin/audio/StreamDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>

namespace pelorin::testing {
namespace {

using ::testing::ElementsAre;
using Wake = StreamHost::Wake;

// The member order matters: device is destroyed first, while the callback it was given and the
// script its host refers to still exist.
struct Rig {
    explicit Rig(StreamScript s = {}) : script(s)
    {
        auto owned = std::make_unique<ScriptedHost>(script);
        // The pointer is taken before ownership moves to the device, so host is usable only as
        // long as device lives.
        host = owned.get();
        device = std::make_unique<StreamDevice>(std::move(owned));
    }
    bool open(AudioDeviceSetup setup, std::string& error) { return device->open(setup, &callback, error); }

    StreamScript script;
    ScriptedHost* host = nullptr;
    RecordingCallback callback {0.5f};
    std::unique_ptr<StreamDevice> device;
};

AudioDeviceSetup channels(int in, int out)
{
    AudioDeviceSetup setup;
    setup.inputChannels = in;
    setup.outputChannels = out;
    return setup;
}

// Every channel of a frame gets the same value, start plus the frame number: ramp(3, 2, 1) is 1 1
// 2 2 3 3. The whole numbers used here are exact in float, so tests can compare with equality.
std::vector<float> ramp(std::uint32_t frames, int channels, float start)
{
    std::vector<float> samples(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
    for (std::uint32_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = start + static_cast<float>(f);
    return samples;
}

TEST(StreamDeviceTest, OpenFailuresAndClosingTwice)
{
    Rig none;
    std::string error;
    EXPECT_FALSE(none.open(channels(0, 0), error));
    EXPECT_EQ(error, "no channels requested");
    none.device->close();
    none.device->close();
    // The refused open and both closes must leave the callback untouched, without even a stopped.
    EXPECT_TRUE(none.callback.takeEvents().empty());

    StreamScript failing;
    // The output side would open here, but a failing input makes the whole duplex open fail.
    failing.inputError = "no audio input device found";
    Rig capture(failing);
    EXPECT_FALSE(capture.open(channels(2, 2), error));
    EXPECT_EQ(error, "no audio input device found");
    EXPECT_FALSE(capture.device->isPlaying());
}

TEST(StreamDeviceTest, AFailedStartIsFollowedByStopped)
{
    StreamScript script;
    // The streams open normally and only start() fails, after the callback has been told
    // aboutToStart. The closing stopped keeps the two calls paired. -22 shows up as 0xFFFFFFEA in
    // the message.
    script.outputStartResult = -22;
    Rig rig(script);
    std::string error;
    EXPECT_FALSE(rig.open(channels(0, 2), error));
    EXPECT_EQ(error, "starting audio failed (0xFFFFFFEA)");
    EXPECT_THAT(rig.callback.takeEvents(), ElementsAre("aboutToStart out name|", "stopped"));
}

TEST(StreamDeviceTest, CaptureAloneIsCutIntoPeriods)
{
    Rig rig;
    std::string error;
    ASSERT_TRUE(rig.open(channels(2, 0), error)) << error;
    EXPECT_FALSE(rig.host->capture->prefilled);
    rig.host->step(Wake::stream, [&] { rig.host->capture->packets.push_back(ramp(1000, 2, 0.0f)); });
    rig.device->close();
    // The period is 480, so a packet of 1000 frames arrives as 480, 480 and the remaining 40, not
    // held back until a full block is there.
    EXPECT_THAT(rig.callback.blockSizes, ElementsAre(480, 480, 40));
    EXPECT_EQ(rig.callback.lastOutputs, 0);
    std::vector<float> expected(1000);
    std::iota(expected.begin(), expected.end(), 0.0f);
    EXPECT_EQ(rig.callback.firstInput, expected);
}

TEST(StreamDeviceTest, RenderWritesTheCallbacksOutputInPeriods)
{
    Rig rig;
    std::string error;
    ASSERT_TRUE(rig.open(channels(0, 2), error)) << error;
    EXPECT_TRUE(rig.host->render->prefilled);
    rig.host->step(Wake::stream, [&] { rig.host->render->freeFrames = 1000; });
    // Whole periods while a full one is free, then what is left; the next wake tops up.
    EXPECT_THAT(rig.callback.blockSizes, ElementsAre(480, 480, 40));
    // 1000 frames on 2 channels are 2000 samples. The silence from before the start is not among
    // them, as the scripted prefillSilence only sets a flag.
    EXPECT_EQ(rig.host->render->written, std::vector<float>(2000, 0.5f));
    // The written frames have used up freeFrames, so neither a timeout nor a plain wake may cause
    // another block.
    rig.host->step(Wake::timeout);
    rig.host->step(Wake::wake);
    EXPECT_EQ(rig.callback.blockSizes.size(), 3u);
    rig.device->close();
}

TEST(StreamDeviceTest, DuplexInputIsZeroUntilCapturedAndLosesNoFrameOfLongPackets)
{
    StreamScript script;
    script.capturePeriod = 2400;
    Rig rig(script);
    std::string error;
    ASSERT_TRUE(rig.open(channels(1, 2), error)) << error;
    // Output has room but nothing has been captured yet, so the callback must run anyway, with
    // zeros as input.
    rig.host->step(Wake::stream, [&] { rig.host->render->freeFrames = 480; });
    EXPECT_EQ(rig.callback.firstInput, std::vector<float>(480, 0.0f));
    rig.callback.firstInput.clear();

    // Five 50 ms packets, each consumed by five 10 ms blocks: every captured frame reaches the callback.
    float next = 1.0f;
    for (int packet = 0; packet < 5; ++packet) {
        rig.host->step(Wake::stream, [&] {
            // Each packet carries on where the last ended: the first holds 1 to 2400, the second
            // starts at 2401. A gap or a repeated block would therefore break the run of 1 to
            // 12000 expected at the end.
            rig.host->capture->packets.push_back(ramp(2400, 2, next));
            rig.host->render->freeFrames = 480;
        });
        next += 2400.0f;
        // With the block from the step above, four more of 480 use up exactly 2400 frames, so the
        // queue is empty when the next packet comes.
        for (int block = 0; block < 4; ++block)
            rig.host->step(Wake::stream, [&] { rig.host->render->freeFrames = 480; });
    }
    rig.device->close();
    std::vector<float> expected(5 * 2400);
    std::iota(expected.begin(), expected.end(), 1.0f);
    EXPECT_EQ(rig.callback.firstInput, expected);
}

TEST(StreamDeviceTest, DuplexInputLagsByAtMostAPeriodAndThreeBlocks)
{
    Rig rig; // capture period 480
    std::string error;
    ASSERT_TRUE(rig.open(channels(1, 2), error)) << error;
    rig.host->step(Wake::stream, [&] {
        rig.host->capture->packets.push_back(ramp(2000, 2, 1.0f));
        rig.host->render->freeFrames = 480;
    });
    // 480 read, then 1520 left; beyond 480 + 3 × 480 = 1920 nothing is stale yet.
    EXPECT_EQ(rig.callback.firstInput.front(), 1.0f);
    rig.callback.firstInput.clear();
    rig.host->step(Wake::stream, [&] {
        // Starts at 2001 because the first packet ended at 2000.
        rig.host->capture->packets.push_back(ramp(1400, 2, 2001.0f));
        rig.host->render->freeFrames = 480;
    });
    // 2920 buffered: 480 read, and of the 2440 left the oldest 520 go.
    EXPECT_EQ(rig.callback.firstInput.front(), 481.0f);
    rig.callback.firstInput.clear();
    rig.host->step(Wake::stream, [&] { rig.host->render->freeFrames = 480; });
    // Frames 481 to 960 were delivered and 961 to 1480 dropped, so the next one is 1481.
    EXPECT_EQ(rig.callback.firstInput.front(), 961.0f + 520.0f);
    rig.device->close();
}

TEST(StreamDeviceTest, ALostDefaultEndpointReopensAfterTheDelay)
{
    Rig rig;
    std::vector<std::string> changes;
    // Set before open, so that it is in place for whatever the running device reports.
    rig.device->onStreamChanged = [&](const AudioStreamInfo& info, const std::string& error) {
        changes.push_back(info.outputDeviceName + "/" + error);
    };
    std::string error;
    ASSERT_TRUE(rig.open(channels(0, 2), error)) << error;
    // Discards the aboutToStart of the first open, leaving only the events of the loss and the
    // reopening.
    rig.callback.takeEvents();
    const auto before = std::chrono::steady_clock::now();
    // No output device was named, so this is the default endpoint. step returns only when the
    // device waits again, and so the time measured includes the delay before reopening.
    rig.host->step(Wake::stream, [&] { rig.host->render->lost = true; });
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(StreamDevice::kReopenDelayMs));
    EXPECT_THAT(rig.callback.takeEvents(), ElementsAre("stopped", "aboutToStart out name|"));
    EXPECT_THAT(changes, ElementsAre("out name/"));
    EXPECT_TRUE(rig.device->isPlaying());
    EXPECT_EQ(rig.host->opens, 2);
    rig.device->close();
}

TEST(StreamDeviceTest, AFailedReopenIsRetriedAtTheTimeOut)
{
    Rig rig;
    std::vector<std::string> changes;
    rig.device->onStreamChanged = [&](const AudioStreamInfo&, const std::string& error) { changes.push_back(error); };
    std::string error;
    ASSERT_TRUE(rig.open(channels(0, 2), error)) << error;
    // The script is changed while the device is held in wait, so the reopen that defaultChanged
    // sets off already finds the error.
    rig.host->step(Wake::defaultChanged, [&] { rig.script.outputError = "no audio output device found"; });
    EXPECT_FALSE(rig.device->isPlaying());
    // With the error gone, the timeout alone has to bring the stream back. Success is reported
    // through the same function with an empty error text, which makes the second entry in changes.
    rig.host->step(Wake::timeout, [&] { rig.script.outputError.clear(); });
    EXPECT_TRUE(rig.device->isPlaying());
    EXPECT_THAT(changes, ElementsAre("no audio output device found", ""));
    rig.device->close();
}

TEST(StreamDeviceTest, AnEndpointChosenByIdIsDisconnected)
{
    Rig rig;
    std::vector<std::string> changes;
    rig.device->onStreamChanged = [&](const AudioStreamInfo&, const std::string& error) { changes.push_back(error); };
    AudioDeviceSetup setup = channels(0, 2);
    // Naming a device is what sets this test apart from the default one: the loss ends the stream
    // for good and is reported, with no second aboutToStart.
    setup.outputDevice = "hw:1";
    std::string error;
    ASSERT_TRUE(rig.open(setup, error)) << error;
    rig.callback.takeEvents();
    rig.host->step(Wake::stream, [&] { rig.host->render->lost = true; });
    EXPECT_FALSE(rig.device->isPlaying());
    EXPECT_THAT(changes, ElementsAre("audio device was disconnected"));
    EXPECT_THAT(rig.callback.takeEvents(), ElementsAre("stopped"));
    rig.device->close();
    // Closing sends a stopped of its own after the one from the loss, so a callback has to cope
    // with two in a row.
    EXPECT_THAT(rig.callback.takeEvents(), ElementsAre("stopped"));
}

TEST(StreamDeviceTest, StreamInfoDescribesTheStreams)
{
    StreamScript script;
    script.deviceChannels = 6;
    Rig rig(script);
    // 8 inputs are wanted but the device has 6, so 6 are reported; the single output is kept as
    // asked. The buffer size equals the scripted period of 480, hence bufferSizeExact.
    AudioDeviceSetup setup = channels(8, 1);
    setup.bufferSize = 480;
    std::string error;
    ASSERT_TRUE(rig.open(setup, error)) << error;
    const AudioStreamInfo info = rig.device->streamInfo();
    EXPECT_EQ(info.typeName, "Scripted");
    EXPECT_EQ(info.outputChannels, 1);
    EXPECT_EQ(info.inputChannels, 6);
    EXPECT_EQ(info.bufferSize, 480);
    EXPECT_TRUE(info.bufferSizeExact);
    EXPECT_EQ(info.sampleRate, 48000.0);
    // One used channel of six: the other five are silent.
    rig.host->step(Wake::stream, [&] { rig.host->render->freeFrames = 480; });
    const std::vector<float>& written = rig.host->render->written;
    // The stream receives all six device channels interleaved, so indices 0 to 5 are the first
    // frame and only index 0 comes from the callback.
    ASSERT_EQ(written.size(), 480u * 6);
    EXPECT_EQ(written[0], 0.5f);
    for (int c = 1; c < 6; ++c)
        EXPECT_EQ(written[static_cast<std::size_t>(c)], 0.0f);
    rig.device->close();
}

} // namespace
} // namespace pelorin::testing
