// What the audio threads do between blocks: no allocation, and on the null device no lock either.

#include "testsupport/ScratchFolder.h"

#include "pelorin/audio/AudioDeviceManager.h"
#include "pelorin/audio/NullDevice.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/platform/audio/AlsaPcm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "ThreadWatch.h"

namespace pelorin {
namespace {

// Watches its thread from the 5th block to the 100th, and takes one lock and one allocation of its own
// in between, so that the counters are seen to work.
class Watcher final : public AudioIODeviceCallback {
public:
    void audioBlock(const float* const*, int, float* const* outputs, int numOutputs, int numFrames) override
    {
        const int n = ++blocks;
        for (int c = 0; c < numOutputs; ++c)
            for (int f = 0; f < numFrames; ++f)
                outputs[c][f] = 0.25f;
        if (n == 5) {
            lirvo::testing::startWatchingThisThread();
        } else if (n == 6) {
            std::mutex own;
            own.lock();
            own.unlock();
            // Through a volatile pointer, which the compiler may not elide with the pair.
            static int* volatile allocated = nullptr;
            allocated = new int(n);
            delete allocated;
        } else if (n == 100) {
            lirvo::testing::stopWatchingThisThread();
            done.store(true);
        }
    }
    std::atomic<int> blocks {0};
    std::atomic<bool> done {false};
};

void runUntilWatched(AudioDeviceManager& manager, const AudioDeviceSetup& setup)
{
    Watcher watcher;
    manager.addCallback(&watcher);
    ASSERT_EQ(manager.openDevice(0, 2, nullptr, false, &setup), "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!watcher.done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    manager.closeDevice();
    manager.removeCallback(&watcher);
    ASSERT_TRUE(watcher.done.load());
    while (MessageLoop::instance().drain() != 0) {
    }
}

TEST(AudioThreadTest, TheNullDevicesThreadNeitherAllocatesNorLocks)
{
    MessageLoop::instance().setMessageThread();
    AudioDeviceManager manager([] {
        AudioDeviceManager::DeviceTypes types;
        types.push_back(std::make_unique<NullDeviceType>());
        return types;
    }, MidiPortFactory {});
    AudioDeviceSetup setup;
    setup.bufferSize = 64;
    runUntilWatched(manager, setup);
    EXPECT_EQ(lirvo::testing::watchedAllocations(), 1);
    if (lirvo::testing::countsLocks()) {
        EXPECT_EQ(lirvo::testing::watchedLocks(), 1);
    }
}

TEST(AudioThreadTest, TheAlsaThreadDoesNotAllocate)
{
    lirvo::testing::ScratchFolder folder;
    const pelorin::File conf = folder.write("test.conf", "pcm.sink { type file slave.pcm \"null\" file \"/dev/null\" format \"raw\" }\n");
    setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + conf.getPath()).c_str(), 1);
    platform::reloadAlsaConfiguration();
    MessageLoop::instance().setMessageThread();
    AudioDeviceManager manager(&AudioDeviceManager::systemDeviceTypes, MidiPortFactory {});
    AudioDeviceSetup setup;
    setup.outputDevice = "sink";
    setup.bufferSize = 64;
    runUntilWatched(manager, setup);
    EXPECT_EQ(lirvo::testing::watchedAllocations(), 1);
}

} // namespace
} // namespace pelorin
