#include "pelorin/audio/NullDevice.h"
#include "pelorin/platform/core/ThreadStart.h"

#include "pelorin/platform/audio/AudioThreadSupport.h"
#include "pelorin/platform/core/SystemClock.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

constexpr const char* kNullId = "null";
// Falling this far behind (a suspended machine, a stalled callback) starts the clock afresh instead of
// calling the callback in a burst to catch up.
constexpr std::int64_t kMaxLagNanoseconds = 1'000'000'000;

bool acceptsId(const std::string& id)
{
    return id.empty() || id == kNullId;
}

AudioDeviceInfo nullEndpoint(bool output)
{
    AudioDeviceInfo info;
    info.id = kNullId;
    info.name = output ? "Null output" : "Null input";
    (output ? info.isDefaultOutput : info.isDefaultInput) = true;
    (output ? info.outputChannels : info.inputChannels) = 2;
    info.sampleRates = {44100.0, 48000.0, 88200.0, 96000.0};
    info.defaultSampleRate = NullDevice::kDefaultSampleRate;
    info.minPeriodFrames = 1;
    info.framesPerSecond = static_cast<int>(NullDevice::kDefaultSampleRate);
    return info;
}

} // namespace

std::vector<AudioDeviceInfo> NullDeviceType::outputDevices()
{
    return {nullEndpoint(true)};
}

std::vector<AudioDeviceInfo> NullDeviceType::inputDevices()
{
    return {nullEndpoint(false)};
}

NullDevice::~NullDevice()
{
    close();
}

bool NullDevice::open(const AudioDeviceSetup& setup, AudioIODeviceCallback* callback, std::string& error)
{
    close();
    const int outputs = std::clamp(setup.outputChannels, 0, kMaxChannels);
    const int inputs = std::clamp(setup.inputChannels, 0, kMaxChannels);
    if (outputs == 0 && inputs == 0) {
        error = "no channels requested";
        return false;
    }
    if (outputs > 0 && !acceptsId(setup.outputDevice)) {
        error = "audio output device not found";
        return false;
    }
    if (inputs > 0 && !acceptsId(setup.inputDevice)) {
        error = "audio input device not found";
        return false;
    }
    // Rates and buffers outside what any card offers fall back to the defaults.
    rate_ = setup.sampleRate >= 8000.0 && setup.sampleRate <= 768000.0 ? std::trunc(setup.sampleRate)
                                                                        : kDefaultSampleRate;
    const int defaultPeriod = static_cast<int>(rate_) * kDefaultPeriodMs / 1000;
    period_ = setup.bufferSize > 0 && setup.bufferSize <= 65536 ? setup.bufferSize : defaultPeriod;

    const auto period = static_cast<std::size_t>(period_);
    inputStorage_.assign(static_cast<std::size_t>(std::max(1, inputs)) * period, 0.0f);
    outputStorage_.assign(static_cast<std::size_t>(std::max(1, outputs)) * period, 0.0f);
    inputPointers_.assign(static_cast<std::size_t>(inputs), nullptr);
    outputPointers_.assign(static_cast<std::size_t>(outputs), nullptr);
    for (std::size_t i = 0; i < inputPointers_.size(); ++i)
        inputPointers_[i] = &inputStorage_[i * period];
    for (std::size_t i = 0; i < outputPointers_.size(); ++i)
        outputPointers_[i] = &outputStorage_[i * period];

    AudioStreamInfo info;
    info.typeName = typeName();
    if (outputs > 0) {
        info.outputDeviceId = kNullId;
        info.outputDeviceName = "Null output";
    }
    if (inputs > 0) {
        info.inputDeviceId = kNullId;
        info.inputDeviceName = "Null input";
    }
    info.sampleRate = rate_;
    info.bufferSize = period_;
    info.bufferSizeExact = setup.bufferSize > 0 && setup.bufferSize == period_;
    info.inputChannels = inputs;
    info.outputChannels = outputs;
    info.outputLatency = outputs > 0 ? period_ : 0;
    info.inputLatency = inputs > 0 ? period_ : 0;
    info_ = info;
    callback_ = callback;

    stop_.store(false);
    std::promise<void> started;
    std::future<void> ready = started.get_future();
    thread_ = pelorin::startThread([this, &started] { run(started); });
    ready.wait();
    return true;
}

void NullDevice::close()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(pauseMutex_);
        stop_.store(true);
    }
    pauseEnds_.notify_all();
    thread_.join();
    running_.store(false);
    if (callback_ != nullptr)
        callback_->stopped();
}

AudioStreamInfo NullDevice::streamInfo() const
{
    return info_;
}

void NullDevice::wake()
{
    woken_.store(true);
    // Taken once between the flag and the notice, so that a thread about to wait cannot miss it.
    { std::lock_guard lock(pauseMutex_); }
    pauseEnds_.notify_all();
}

void NullDevice::run(std::promise<void>& started)
{
    if (callback_ != nullptr)
        callback_->aboutToStart(info_);
    running_.store(true);
    started.set_value();

    const auto inputs = static_cast<int>(inputPointers_.size());
    const auto outputs = static_cast<int>(outputPointers_.size());
    const auto periodFrames = static_cast<std::size_t>(period_);
    std::int64_t origin = platform::monotonicNanoseconds();
    std::int64_t blocks = 0;
    while (!stop_.load(std::memory_order_acquire)) {
        // The callback may have written into the inputs; they are silence again for every block.
        for (float* input : inputPointers_)
            std::fill_n(input, periodFrames, 0.0f);
        if (callback_ != nullptr)
            callback_->audioBlock(inputPointers_.data(), inputs, outputPointers_.data(), outputs, period_);
        ++blocks;
        // Nothing to hear and nothing to keep time for: sleep until woken rather than tick 100 times a
        // second. The flag is cleared before asking, so a wake between the question and the wait counts;
        // a running device takes no lock for it.
        woken_.store(false);
        if (callback_ != nullptr && !callback_->wantsBlocks()) {
            std::unique_lock lock(pauseMutex_);
            pauseEnds_.wait(lock, [this] { return woken_.load() || stop_.load(); });
            lock.unlock();
            // Time resumes from now: the blocks missed while paused are not made up in a burst.
            origin = platform::monotonicNanoseconds();
            blocks = 0;
            continue;
        }
        // Absolute deadlines from one origin: the time the callback takes does not accumulate as drift.
        const auto deadline = origin + static_cast<std::int64_t>(std::llround(static_cast<double>(blocks) * period_
                                                                              * 1e9 / rate_));
        const std::int64_t now = platform::monotonicNanoseconds();
        if (now - deadline > kMaxLagNanoseconds) {
            origin = now;
            blocks = 0;
            continue;
        }
        platform::sleepUntilMonotonic(deadline);
    }
}

} // namespace pelorin
