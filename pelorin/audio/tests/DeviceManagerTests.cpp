/*
 * Exercises AudioDeviceManager with three kinds of device: scripted streams stepped through a
 * host, a device whose blocks the test hands over itself, and the null device running in real
 * time. In the fixture tests a step goes through the host and StreamDevice to the registered
 * callbacks, and the samples left in the render stream show what was mixed. The host pointer is
 * set only when a device is created, so openDevice has to come before any step. Change
 * notifications wait in the shared MessageLoop until it is drained. The last tests drive
 * NullDevice directly and check its pace, its resting and its closing.
 */
#include "ScriptedStreams.h"

#include "pelorin/audio/AudioDeviceManager.h"
#include "pelorin/audio/NullDevice.h"
#include "pelorin/audio/StreamDevice.h"
#include "pelorin/core/Logger.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/core/Var.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace pelorin::testing {
namespace {

using ::testing::ElementsAre;
using Wake = StreamHost::Wake;

// Scripted devices; the last one created is reachable through `host`.
class ScriptedType final : public AudioIODeviceType {
public:
    // Only references are kept, so the script and the host pointer must outlive this type and the
    // devices it makes.
    explicit ScriptedType(StreamScript& script, ScriptedHost*& host) : script_(script), host_(host) {}
    std::string typeName() const override { return "Scripted"; }
    void scanDevices() override {}
    std::vector<AudioDeviceInfo> outputDevices() override { return {}; }
    std::vector<AudioDeviceInfo> inputDevices() override { return {}; }
    std::unique_ptr<AudioIODevice> createDevice() override
    {
        // The raw pointer is taken before ownership moves into the StreamDevice, so it is good
        // only while that device lives. A later createDevice overwrites it with the newer host.
        auto host = std::make_unique<ScriptedHost>(script_);
        host_ = host.get();
        return std::make_unique<StreamDevice>(std::move(host));
    }

private:
    StreamScript& script_;
    ScriptedHost*& host_;
};

// Offers a scripted type and the null type, in that order. The tests that name no type in their
// settings see "Scripted" as the current one, and the null type is there for falling back.
class DeviceManagerTest : public ::testing::Test {
protected:
    DeviceManagerTest()
        : manager([this] {
              AudioDeviceManager::DeviceTypes types;
              types.push_back(std::make_unique<ScriptedType>(script, host));
              types.push_back(std::make_unique<NullDeviceType>());
              return types;
          }, MidiPortFactory {})
    {
        // The loop is a singleton shared by the tests of this process. Draining it until it
        // reports nothing keeps messages queued by an earlier test from reaching this one.
        MessageLoop::instance().setMessageThread();
        while (MessageLoop::instance().drain() != 0) {
        }
    }

    // Serves one render period of `frames` and returns the first output sample the device got.
    float renderOnce(std::uint32_t frames = 480)
    {
        // Emptying the written samples first makes front() the start of this period and not of an
        // earlier one. A result of -1 means that nothing was written at all, which 0 could not
        // tell apart from silence.
        host->step(Wake::stream, [&] {
            host->render->written.clear();
            host->render->freeFrames = frames;
        });
        return host->render->written.empty() ? -1.0f : host->render->written.front();
    }

    // Script and host are declared before the manager and so are destroyed after it, because the
    // manager's types and devices refer to them.
    StreamScript script;
    ScriptedHost* host = nullptr;
    AudioDeviceManager manager;
};

TEST_F(DeviceManagerTest, FanOutMixesEveryCallbackIntoTheOutput)
{
    // The arguments are the input and output channel counts, the saved settings, whether falling
    // back is allowed, and an explicit setup. An empty result means success.
    ASSERT_EQ(manager.openDevice(0, 2, nullptr, true, nullptr), "");
    EXPECT_EQ(manager.currentTypeName(), "Scripted");
    EXPECT_EQ(renderOnce(), 0.0f); // nobody registered: silence

    // The second callback is added twice but must be mixed once: 0.25 + 0.25 gives 0.5, where a
    // duplicate entry would give 0.75.
    RecordingCallback first(0.25f);
    RecordingCallback second(0.25f);
    manager.addCallback(&first);
    manager.addCallback(&second);
    manager.addCallback(&second);
    EXPECT_EQ(renderOnce(), 0.5f);
    manager.removeCallback(&first);
    manager.removeCallback(&second);
    manager.closeDevice();
}

// A device whose blocks the test hands over itself, of any length, on the test's thread.
class BurstDevice final : public AudioIODevice {
public:
    std::string typeName() const override { return "Burst"; }
    bool open(const AudioDeviceSetup&, AudioIODeviceCallback* c, std::string&) override
    {
        // The callback is kept so that block() can call it later. aboutToStart is called from
        // within open, and the 480 frames it announces are what the manager's scratch size is
        // worked out from.
        callback = c;
        AudioStreamInfo info;
        info.outputChannels = 2;
        info.bufferSize = 480;
        callback->aboutToStart(info);
        return true;
    }
    void close() override {}
    bool isPlaying() const override { return true; }
    AudioStreamInfo streamInfo() const override { return {}; }

    // Returns the last sample of the left channel, so a mix that stopped short of the end of the
    // block would show. The block must have at least one frame, as back() needs an element.
    float block(int frames)
    {
        std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
        float* outputs[] = {left.data(), right.data()};
        callback->audioBlock(nullptr, 0, outputs, 2, frames);
        return left.back();
    }
    AudioIODeviceCallback* callback = nullptr;
};

class BurstType final : public AudioIODeviceType {
public:
    std::string typeName() const override { return "Burst"; }
    void scanDevices() override {}
    std::vector<AudioDeviceInfo> outputDevices() override { return {}; }
    std::vector<AudioDeviceInfo> inputDevices() override { return {}; }
    std::unique_ptr<AudioIODevice> createDevice() override
    {
        // The manager owns the device. The pointer in `last` is only for the test to push blocks
        // through, and dangles once the device is gone.
        auto device = std::make_unique<BurstDevice>();
        last = device.get();
        return device;
    }
    BurstDevice* last = nullptr;
};

TEST(DeviceManagerScratchTest, FurtherCallbacksAreSkippedForBlocksLongerThanTheScratch)
{
    // Filled when the manager runs the factory below, and read only after openDevice has
    // succeeded. The manager owns the type itself.
    BurstType* type = nullptr;
    AudioDeviceManager manager([&] {
        AudioDeviceManager::DeviceTypes types;
        auto owned = std::make_unique<BurstType>();
        type = owned.get();
        types.push_back(std::move(owned));
        return types;
    }, MidiPortFactory {});
    ASSERT_EQ(manager.openDevice(0, 2, nullptr, false, nullptr), "");
    RecordingCallback first(0.25f);
    RecordingCallback second(0.25f);
    manager.addCallback(&first);
    manager.addCallback(&second);
    // The scratch holds max(4096, 2 × 480) frames.
    EXPECT_EQ(type->last->block(4096), 0.5f);
    // One frame more than the scratch holds: the first callback still plays its 0.25 and the
    // second is left out of the block entirely. That is why the second one's count stays at 1,
    // from the 4096-frame block.
    EXPECT_EQ(type->last->block(4097), 0.25f);
    EXPECT_EQ(second.blocks.load(), 1);
    manager.removeCallback(&first);
    manager.removeCallback(&second);
    // Empties the shared loop while the manager is still alive, so that nothing it queued is left
    // for a later test.
    while (MessageLoop::instance().drain() != 0) {
    }
}

// A late callback gets its aboutToStart by the time addCallback returns, and its stopped by the
// time removeCallback returns; neither waits for a block or for the message loop. The device plays
// on after the removal, but the count must stay at 1.
TEST_F(DeviceManagerTest, CallbacksAddedToARunningStreamAreToldOfItAndOfTheirRemoval)
{
    ASSERT_EQ(manager.openDevice(0, 2, nullptr, true, nullptr), "");
    RecordingCallback late(0.1f);
    manager.addCallback(&late);
    EXPECT_THAT(late.takeEvents(), ElementsAre("aboutToStart out name|"));
    renderOnce();
    EXPECT_EQ(late.blocks.load(), 1);
    manager.removeCallback(&late);
    EXPECT_THAT(late.takeEvents(), ElementsAre("stopped"));
    renderOnce();
    EXPECT_EQ(late.blocks.load(), 1);
    manager.closeDevice();
}

TEST_F(DeviceManagerTest, DisconnectClearsTheStreamButKeepsTheDevice)
{
    AudioDeviceSetup setup;
    setup.outputDevice = "hw:2";
    ASSERT_EQ(manager.openDevice(0, 2, nullptr, false, &setup), "");
    RecordingCallback callback;
    manager.addCallback(&callback);
    // Marks the render stream as lost and lets the device find out during the step. The callback
    // must hear stopped before the error, and the manager drops the stream info while the device
    // object stays.
    host->step(Wake::stream, [&] { host->render->lost = true; });
    EXPECT_FALSE(manager.currentStreamInfo().has_value());
    EXPECT_EQ(manager.lastError(), "audio device was disconnected");
    EXPECT_NE(manager.currentDevice(), nullptr);
    EXPECT_THAT(callback.takeEvents(), ElementsAre("aboutToStart hw:2 name|", "stopped", "error audio device was disconnected"));
    // The callback lives on the test's stack and the manager in the fixture, so it has to be
    // unregistered before it goes out of scope.
    manager.removeCallback(&callback);
}

struct Listener final : ChangeListener {
    void changeListenerCallback(ChangeBroadcaster*) override { ++calls; }
    int calls = 0;
};

// Two openings and a message from another thread are all pending when the loop is first drained,
// and together they give a single call. Draining in between would split them into several.
TEST_F(DeviceManagerTest, ChangeNotificationsCoalesce)
{
    Listener listener;
    manager.addChangeListener(&listener);
    manager.openDevice(0, 2, nullptr, true, nullptr);
    manager.openDevice(0, 2, nullptr, true, nullptr);
    std::thread other([&] { manager.sendChangeMessage(); });
    // Joined before draining, so the other thread's message is certain to have been sent by then.
    other.join();
    while (MessageLoop::instance().drain() != 0) {
    }
    EXPECT_EQ(listener.calls, 1);
    manager.removeChangeListener(&listener);
    manager.closeDevice();
}

TEST_F(DeviceManagerTest, OpenFailuresAndFallingBack)
{
    AudioDeviceSetup missing;
    missing.outputDevice = "hw:7";
    missing.inputChannels = 2;
    script.outputError = "audio output device not found";
    // Without falling back, the device's own error text is returned and also kept as the last
    // error, and no device remains.
    EXPECT_EQ(manager.openDevice(2, 2, nullptr, false, &missing), "audio output device not found");
    EXPECT_EQ(manager.currentDevice(), nullptr);
    EXPECT_EQ(manager.lastError(), "audio output device not found");

    // No output at all, falling back: the null device plays, with the same channels.
    EXPECT_EQ(manager.openDevice(2, 2, nullptr, true, &missing), "");
    // After falling back two type names differ on purpose: the stream info names the device that
    // really plays, "Null", while the current type is still the chosen "Scripted". The call
    // reports success, yet the last error keeps the reason for the fallback.
    ASSERT_TRUE(manager.currentStreamInfo().has_value());
    EXPECT_EQ(manager.currentStreamInfo()->typeName, "Null");
    EXPECT_EQ(manager.currentStreamInfo()->inputChannels, 2);
    EXPECT_EQ(manager.currentTypeName(), "Scripted");
    EXPECT_EQ(manager.lastError(), "audio output device not found");

    // A working output whose capture fails keeps the failure.
    script.outputError.clear();
    // Falling back is allowed in this call too, but a failing input does not lead to the null
    // device: the text is returned and no device is left.
    script.inputError = "no audio input device found";
    EXPECT_EQ(manager.openDevice(2, 2, nullptr, true, nullptr), "no audio input device found");
    EXPECT_EQ(manager.currentDevice(), nullptr);
}

// Falling back is allowed, but an empty list of types has nothing to fall back to, so the failure
// is both returned and kept.
TEST(DeviceManagerWithoutTypesTest, ReportsNoBackend)
{
    AudioDeviceManager manager([] { return AudioDeviceManager::DeviceTypes(); }, MidiPortFactory {});
    EXPECT_EQ(manager.openDevice(0, 2, nullptr, true, nullptr), "no audio backend available");
    EXPECT_EQ(manager.lastError(), "no audio backend available");
}

TEST_F(DeviceManagerTest, SavedSettingsChooseTheSetup)
{
    struct Case {
        const char* name;
        Var settings;
        int callerInputs;
        AudioDeviceSetup expected;
    };
    // The defaults describe a setup that leaves the choice to the device: a rate of 0, a buffer of
    // 0 and no device name.
    const auto setup = [](int in, int out, double rate = 0.0, int buffer = 0, const char* output = "") {
        AudioDeviceSetup s;
        s.inputChannels = in;
        s.outputChannels = out;
        s.sampleRate = rate;
        s.bufferSize = buffer;
        s.outputDevice = output;
        return s;
    };
    // A buffer of 256.7 is cut to 256 and the text "48000" is read as a number, while 1e300,
    // infinity and -5 all end as 0. Settings that are not an object are ignored as a whole, so the
    // caller's 2 inputs stay. An unknown type is ignored by itself: the "hw:3" beside it still
    // applies.
    const Case cases[] = {
        {"text rate, fractional buffer", Var::makeObject({{"sampleRate", "48000"}, {"bufferSize", 256.7}}), 0,
         setup(0, 2, 48000.0, 256)},
        {"saved counts win", Var::makeObject({{"inputChannels", 1}, {"outputChannels", 1}}), 2, setup(1, 1)},
        {"absent counts keep the caller's", Var::object(), 2, setup(2, 2)},
        {"absurd figures are the device's own", Var::makeObject({{"sampleRate", 1e300}, {"bufferSize", -5}}), 0,
         setup(0, 2)},
        {"non-finite rate", Var::makeObject({{"sampleRate", std::numeric_limits<double>::infinity()}}), 0, setup(0, 2)},
        {"an array is not applied", Var::array(), 2, setup(2, 2)},
        {"a text is not applied", Var("settings"), 2, setup(2, 2)},
        {"unknown type stays", Var::makeObject({{"deviceType", "Nope"}, {"outputDevice", "hw:3"}}), 0,
         setup(0, 2, 0.0, 0, "hw:3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager.openDevice(c.callerInputs, 2, &c.settings, false, nullptr);
        const AudioDeviceSetup got = manager.currentSetup();
        EXPECT_EQ(got.inputChannels, c.expected.inputChannels);
        EXPECT_EQ(got.outputChannels, c.expected.outputChannels);
        EXPECT_EQ(got.sampleRate, c.expected.sampleRate);
        EXPECT_EQ(got.bufferSize, c.expected.bufferSize);
        EXPECT_EQ(got.outputDevice, c.expected.outputDevice);
        EXPECT_EQ(manager.currentTypeName(), "Scripted");
        manager.closeDevice();
    }
    // Comes after the loop, which expects "Scripted" to be the current type in each of its cases.
    const Var toNull = Var::makeObject({{"deviceType", "Null"}});
    EXPECT_EQ(manager.openDevice(0, 2, &toNull, false, nullptr), "");
    EXPECT_EQ(manager.currentTypeName(), "Null");
    manager.closeDevice();
}

// Adds and removes callbacks while the device plays as fast as it can; no block may reach a removed one.
class StrictCallback final : public AudioIODeviceCallback {
public:
    void audioBlock(const float* const*, int, float* const* outputs, int numOutputs, int numFrames) override
    {
        // The flag is set before addCallback and cleared only after removeCallback has returned,
        // so a block that finds it false came outside the registration.
        if (!registered.load())
            misuse.store(true);
        for (int c = 0; c < numOutputs; ++c)
            std::fill_n(outputs[c], numFrames, 0.0f);
        blocks.fetch_add(1);
    }
    // The device's thread and the test's thread both use these, hence the atomics.
    std::atomic<bool> registered {false};
    std::atomic<bool> misuse {false};
    std::atomic<int> blocks {0};
};

TEST(DeviceManagerStressTest, NoBlockAfterRemoveCallbackReturns)
{
    AudioDeviceManager manager([] {
        AudioDeviceManager::DeviceTypes types;
        types.push_back(std::make_unique<NullDeviceType>());
        return types;
    }, MidiPortFactory {});
    AudioDeviceSetup fast;
    fast.bufferSize = 16; // a block every third of a millisecond
    ASSERT_EQ(manager.openDevice(0, 2, nullptr, false, &fast), "");
    StrictCallback callbacks[3];
    // The three callbacks take turns, so each rests for two rounds after its removal with its flag
    // cleared. With a single callback the flag would be set again almost at once and could hide a
    // late block.
    for (int round = 0; round < 300; ++round) {
        StrictCallback& c = callbacks[round % 3];
        c.registered.store(true);
        manager.addCallback(&c);
        // Gives the device's thread a chance to start a block between the two calls, which is
        // where a removal could collide with it.
        std::this_thread::yield();
        manager.removeCallback(&c);
        c.registered.store(false);
    }
    // Closed before the flags are read and before the callbacks, declared after the manager, are
    // destroyed.
    manager.closeDevice();
    for (const StrictCallback& c : callbacks)
        EXPECT_FALSE(c.misuse.load());
}

} // namespace
} // namespace pelorin::testing

namespace pelorin::testing {
namespace {

TEST(NullDeviceTest, KeepsTimeGivesSilentInputAndDiscardsOutput)
{
    NullDevice device;
    RecordingCallback callback(1.0f);
    AudioDeviceSetup setup;
    setup.inputChannels = 2;
    std::string error;
    ASSERT_TRUE(device.open(setup, &callback, error)) << error;
    EXPECT_EQ(device.typeName(), "Null");
    EXPECT_EQ(device.streamInfo().outputDeviceName, "Null output");
    EXPECT_EQ(device.streamInfo().bufferSize, 480);
    // The time is measured instead of taken as 5 seconds, because sleep_for may run over. At 480
    // frames a block about 500 blocks are due, and the 2 percent allowed is some 10 of them.
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const int blocks = callback.blocks.load();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    device.close();
    // 100 blocks a second.
    EXPECT_NEAR(blocks / (elapsed * 100.0), 1.0, 0.02);
    // The audio thread fills the recorded input under this mutex, so the test takes it as well
    // before reading.
    std::lock_guard lock(callback.mutex);
    EXPECT_TRUE(std::all_of(callback.firstInput.begin(), callback.firstInput.end(), [](float x) { return x == 0.0f; }));
}

// A callback that can say it wants no blocks, counting those it gets.
class PausingCallback final : public AudioIODeviceCallback {
public:
    void audioBlock(const float* const*, int, float* const* outputs, int numOutputs, int numFrames) override
    {
        for (int c = 0; c < numOutputs; ++c)
            std::fill_n(outputs[c], numFrames, 0.0f);
        ++blocks;
    }
    // The test flips this while the device is open. Setting it back to true is followed by wake(),
    // as a resting device is not told of the change by the flag.
    bool wantsBlocks() const override { return wanted.load(); }
    std::atomic<int> blocks {0};
    std::atomic<bool> wanted {true};
};

TEST(NullDeviceTest, RestsWhileNoBlockIsWantedAndResumesWhenWoken)
{
    NullDevice device;
    PausingCallback callback;
    std::string error;
    ASSERT_TRUE(device.open({}, &callback, error)) << error;
    // Polls until the count is reached and gives up after 10 seconds, so a device that never plays
    // fails the test instead of hanging it.
    const auto waitFor = [&](int atLeast) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (callback.blocks.load() < atLeast && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return callback.blocks.load() >= atLeast;
    };
    ASSERT_TRUE(waitFor(3));
    callback.wanted.store(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the block under way ends
    // Taken after 50 ms, five block periods, so that a block already begun is counted. The 300 ms
    // that follow would hold about 30 blocks if the device went on playing.
    const int paused = callback.blocks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(callback.blocks.load(), paused) << "no block while none is wanted";

    // Woken while still unwanted: one block, then rest again.
    device.wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(callback.blocks.load(), paused + 1);

    callback.wanted.store(true);
    device.wake();
    const auto resumed = std::chrono::steady_clock::now();
    // The earlier wake may have added one block, so 21 more than the paused count leaves at least
    // 20 to play from here. At 10 ms each they take about 0.2 s, well over the 0.15 s asked below,
    // whereas blocks saved up during the pause would arrive almost at once.
    ASSERT_TRUE(waitFor(paused + 21));
    // At the device's pace from the wake, not a burst making up for the pause.
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - resumed).count(), 0.15);
    device.close();

    // Closing a resting device ends its thread.
    NullDevice resting;
    // This device is closed without a wake and without a block being wanted, so close alone has to
    // bring the resting thread to its end.
    PausingCallback idle;
    idle.wanted.store(false);
    ASSERT_TRUE(resting.open({}, &idle, error)) << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    resting.close();
    EXPECT_FALSE(resting.isPlaying());
}

} // namespace
} // namespace pelorin::testing
