/*
 * Stands in for audio hardware so that a test decides when the device thread runs and what it
 * finds. ScriptedHost makes ScriptedStream objects from a StreamScript and blocks the device in
 * wait until step hands it an event; step returns when the device is back in wait, so the test can
 * then look at the results. One mutex guards that exchange, and the streams are changed only while
 * the device is held. RecordingCallback notes the blocks and events that come out at the far end.
 */
#pragma once

// Streams and hosts driven step by step by a test, and a callback that records what reaches it.

#include "pelorin/audio/AudioIODevice.h"
#include "pelorin/audio/EndpointStream.h"
#include "pelorin/audio/SampleFormat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace pelorin::testing {

// A float stream. Output: `free` frames of room each pass (written frames are kept). Input: queued packets.
class ScriptedStream final : public EndpointStream {
public:
    // Only the front packet is reported, so a long packet is offered again with what remains of it
    // after each read. Samples are interleaved: 2000 floats on 2 channels are 1000 frames. With no
    // packet queued the answer is freeFrames, which stays 0 unless a test sets it.
    long available() override
    {
        if (lost)
            return kLost;
        if (sampleFormat != sampleFloat32)
            return 0;
        if (!packets.empty())
            return static_cast<long>(packets.front().size() / static_cast<std::size_t>(deviceChannels));
        return static_cast<long>(freeFrames);
    }
    long write(const void* interleaved, std::uint32_t frames) override
    {
        const auto* samples = static_cast<const float*>(interleaved);
        written.insert(written.end(), samples, samples + frames * static_cast<std::size_t>(deviceChannels));
        // Stops at 0, since the unsigned count would wrap if more were written than was free.
        freeFrames -= std::min<std::uint32_t>(freeFrames, frames);
        return frames;
    }
    long read(void* interleaved, std::uint32_t frames) override
    {
        // There must be a queued packet holding at least this many frames; neither is checked. An
        // emptied packet is removed, because available() would otherwise report 0 for it and hide
        // the next one.
        std::vector<float>& packet = packets.front();
        const std::size_t count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(deviceChannels);
        std::memcpy(interleaved, packet.data(), count * sizeof(float));
        packet.erase(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(count));
        if (packet.empty())
            packets.pop_front();
        return frames;
    }
    void prefillSilence() override { prefilled = true; }
    long start() override { return startResult; }

    std::uint32_t freeFrames = 0;
    std::deque<std::vector<float>> packets;
    std::vector<float> written;
    bool lost = false;
    bool prefilled = false;
    long startResult = 0;
};

// What the host does at the next opens, and the streams it made.
struct StreamScript {
    std::string outputError;
    std::string inputError;
    long outputStartResult = 0;
    std::uint32_t period = 480;
    std::uint32_t buffer = 1440;
    std::uint32_t capturePeriod = 480;
    int rate = 48000;
    int deviceChannels = 2;
};

// Each wait blocks until the test calls `step`; `step` returns once the device has handled it and waits again.
class ScriptedHost final : public StreamHost {
public:
    // Keeps a reference, so the script must outlive the host, and edits to it take effect at the
    // next openStream.
    explicit ScriptedHost(StreamScript& script) : script_(script) {}

    std::string typeName() const override { return "Scripted"; }

    std::string openStream(const AudioDeviceSetup& setup, StreamDirection direction, int rateToMatch, bool eventDriven,
                           std::unique_ptr<EndpointStream>& slot) override
    {
        const bool output = direction == StreamDirection::output;
        // An error returns before anything is created, so opens, render, capture and slot stay as
        // they were.
        const std::string& error = output ? script_.outputError : script_.inputError;
        if (!error.empty())
            return error;
        auto stream = std::make_unique<ScriptedStream>();
        stream->deviceId = output ? (setup.outputDevice.empty() ? "out" : setup.outputDevice)
                                  : (setup.inputDevice.empty() ? "in" : setup.inputDevice);
        stream->deviceName = stream->deviceId + " name";
        stream->periodFrames = output ? script_.period : script_.capturePeriod;
        stream->bufferFrames = eventDriven ? script_.buffer : 4 * script_.capturePeriod;
        stream->deviceChannels = script_.deviceChannels;
        const int wanted = output ? setup.outputChannels : setup.inputChannels;
        // Asking for 8 channels on a 6-channel device gives 6, and asking for 0 gives 1.
        stream->usedChannels = std::clamp(wanted, 1, script_.deviceChannels);
        stream->sampleRate = rateToMatch > 0 ? rateToMatch : script_.rate;
        stream->startResult = output ? script_.outputStartResult : 0;
        // render and capture are plain pointers into streams owned through slot. A later open in
        // the same direction replaces them, so tests should fetch them from the host again each
        // time.
        std::lock_guard lock(mutex_);
        (output ? render : capture) = stream.get();
        ++opens;
        slot = std::move(stream);
        return {};
    }

    // Both arguments are ignored: time never runs out here by itself, and a timeout happens only
    // when a test sends Wake::timeout.
    Wake wait(EndpointStream*, int) override
    {
        std::unique_lock lock(mutex_);
        waiting_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !events_.empty(); });
        const Wake wake = events_.front();
        events_.pop_front();
        waiting_ = false;
        return wake;
    }

    void wake() override
    {
        std::lock_guard lock(mutex_);
        // The event is queued, so it isn't lost when the device is busy and reaches wait later.
        events_.push_back(Wake::wake);
        changed_.notify_all();
    }

    // Runs `change` on the streams while the device waits, then lets one wake through and waits for the
    // device to come back to its wait.
    template <typename Change>
    void step(Wake wake, Change change)
    {
        std::unique_lock lock(mutex_);
        // A failed ASSERT leaves only step; the calling test carries on.
        ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(30), [&] { return waiting_; }));
        // Runs with the mutex held, so change must not call step or wake, which would lock it
        // again.
        change();
        events_.push_back(wake);
        changed_.notify_all();
        // waiting_ alone would still be true from before the event was taken. wait removes the
        // event and clears waiting_ under one lock, so both conditions hold together only after
        // the device has come back.
        ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(30), [&] { return waiting_ && events_.empty(); }));
    }
    void step(Wake wake = Wake::stream)
    {
        step(wake, [] {});
    }

    ScriptedStream* render = nullptr;
    ScriptedStream* capture = nullptr;
    // Counts successful opens of either direction, so a duplex open adds 2.
    int opens = 0;

private:
    StreamScript& script_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Wake> events_;
    bool waiting_ = false;
};

// Records the calls it gets; writes `value` to every output sample and keeps each block's first input.
class RecordingCallback : public AudioIODeviceCallback {
public:
    explicit RecordingCallback(float outputValue = 0.0f) : value(outputValue) {}

    void audioBlock(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                    int numFrames) override
    {
        std::lock_guard lock(mutex);
        blockSizes.push_back(numFrames);
        lastOutputs = numOutputs;
        // Without inputs a zero is stored per frame, which keeps firstInput as long as the sum of
        // the block sizes.
        for (int f = 0; f < numFrames; ++f)
            firstInput.push_back(numInputs > 0 ? inputs[0][f] : 0.0f);
        for (int c = 0; c < numOutputs; ++c)
            for (int f = 0; f < numFrames; ++f)
                outputs[c][f] = value;
        blocks.fetch_add(1);
    }
    void aboutToStart(const AudioStreamInfo& info) override
    {
        std::lock_guard lock(mutex);
        events.push_back("aboutToStart " + info.outputDeviceName + "|" + info.inputDeviceName);
        lastInfo = info;
    }
    void stopped() override
    {
        std::lock_guard lock(mutex);
        events.push_back("stopped");
    }
    void errorOccurred(const std::string& message) override
    {
        std::lock_guard lock(mutex);
        events.push_back("error " + message);
    }

    std::vector<std::string> takeEvents()
    {
        std::lock_guard lock(mutex);
        // Empties the list too, so each call returns only what has happened since the last one.
        return std::exchange(events, {});
    }

    float value;
    std::mutex mutex;
    std::vector<int> blockSizes;
    std::vector<float> firstInput;
    std::vector<std::string> events;
    AudioStreamInfo lastInfo;
    // -1 means that no block has arrived yet, as 0 is a real result for capture alone.
    int lastOutputs = -1;
    std::atomic<int> blocks {0};
};

} // namespace pelorin::testing
