#include "audio/PlaybackEngine.h"

#include "base/Log.h"
#include "audio/VoiceRecorder.h"
#include "model/io/Translate.h"
#include "pelorin/audio/NullDevice.h"
#include "pelorin/core/Time.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>
#include <cmath>

namespace lirvo {

namespace {

// The audio thread must never wait on the message thread, so every value they share is a plain atomic.
static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::int32_t>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<mix::MixSnapshot*>::is_always_lock_free);
static_assert(std::atomic<VoiceRecorder*>::is_always_lock_free);

constexpr double kDefaultSampleRate = 48000.0;
// The shortest loop the position arithmetic divides by.
constexpr double kMinLoopSeconds = 1e-6;
// Keeps a loop end that falls exactly on a sample from rounding up to one sample more.
constexpr double kSampleEpsilon = 1e-9;
// 2π as a float: the window is computed in single precision throughout.
constexpr float kTwoPi = 6.2831855f;

void raise(std::atomic<float>& peak, float value)
{
    if (value > peak.load())
        peak.store(value);
}

// Below about -120 dB a held peak is silence: it drops to 0 so that the meters, and their tick, can rest.
constexpr float kSilentPeak = 1e-6f;

void scale(std::atomic<float>& peak, float factor)
{
    const float value = peak.load() * factor;
    peak.exchange(value < kSilentPeak ? 0.0f : value);
}

} // namespace

PlaybackEngine::PlaybackEngine() : PlaybackEngine(&pelorin::AudioDeviceManager::systemDeviceTypes) {}

PlaybackEngine::PlaybackEngine(pelorin::AudioDeviceManager::DeviceTypeFactory deviceTypes)
    : manager_(std::move(deviceTypes)), clock_([] { return pelorin::secondsSinceStart(); })
{
    lastTick_ = clock_();
    updateTimer();
}

PlaybackEngine::~PlaybackEngine()
{
    stopTimer();
    if (deviceOpen_) {
        manager_.removeCallback(this);
        manager_.closeDevice();
        deviceOpen_ = false;
    }
    liveSnapshot_.store(nullptr);
    retired_.clear();
    snapshot_.reset();
}

std::string PlaybackEngine::openAudioDevice(bool withInput)
{
    if (deviceOpen_) {
        manager_.removeCallback(this);
        manager_.closeDevice();
        deviceOpen_ = false;
    }
    const std::string error = manager_.openDevice(withInput ? 2 : 0, 2, nullptr, true, nullptr);
    if (!error.empty()) {
        logMessage("Audio: device could not be opened (input {}): {}", withInput, error);
        return error;
    }
    if (const auto info = manager_.currentStreamInfo())
        sampleRate_.store(info->sampleRate > 0.0 ? info->sampleRate : kDefaultSampleRate);
    // A seek made while no device ran is already the position; left pending, the first block would
    // throw the playhead back to it.
    pendingSeek_.store(-1.0);
    // No block runs yet: the held mix can be prepared for a changed rate now, allocation and all.
    if (snapshot_ != nullptr)
        mix::prepareMixSnapshot(*snapshot_, sampleRate_.load());
    manager_.addCallback(this);
    deviceOpen_ = manager_.currentDevice() != nullptr;
    updateTimer();
    if (const auto info = manager_.currentStreamInfo())
        logMessage("Audio: {} output '{}' input '{}' {} Hz, block {} frames", deviceOpen_ ? "open" : "NOT open",
                   info->outputDeviceName, info->inputDeviceName, info->sampleRate, info->bufferSize);
    else
        logMessage("Audio: no device ({}) - playback runs on the wall clock, no sound", manager_.lastError());
    return deviceOpen_ ? std::string() : manager_.lastError();
}

bool PlaybackEngine::isSilentDevice() const
{
    const pelorin::AudioIODevice* device = manager_.currentDevice();
    return deviceOpen_ && device != nullptr && device->typeName() == pelorin::NullDeviceType().typeName();
}

std::string PlaybackEngine::deviceDescription() const
{
    const auto info = manager_.currentStreamInfo();
    if (!info)
        return tr("No audio device");
    return fmt::format("{} @ {} Hz", info->outputDeviceName, static_cast<std::int64_t>(info->sampleRate));
}

void PlaybackEngine::setMixSnapshot(std::shared_ptr<mix::MixSnapshot> snapshot)
{
    // Prepared here, before the audio thread can see it: a device made for another rate would pass its
    // sound through untouched.
    if (snapshot != nullptr)
        mix::prepareMixSnapshot(*snapshot, sampleRate_.load());
    mix::MixSnapshot* live = snapshot.get();
    std::shared_ptr<mix::MixSnapshot> replaced = std::move(snapshot_);
    snapshot_ = std::move(snapshot);
    liveSnapshot_.store(live);
    // Read after the swap: any block that may still hold the replaced mix has begun by now.
    if (replaced != nullptr) {
        retired_.push_back({std::move(replaced), clock_(), blocksBegun_.load()});
        updateTimer();
    }
}

void PlaybackEngine::play(double rate)
{
    rate_.store(std::isfinite(rate) ? rate : 1.0);
    lastTick_ = clock_();
    playing_.store(true);
    updateTimer();
    wakeDevice();
}

void PlaybackEngine::stop()
{
    playing_.store(false);
    updateTimer();
}

void PlaybackEngine::updateTimer()
{
    // Without a device the tick is the clock that moves the position; with one it only frees replaced
    // mixes. Otherwise it rests, so that a stopped engine never wakes.
    const bool wanted = (playing_.load() && !deviceOpen_) || !retired_.empty();
    if (!wanted)
        stopTimer();
    else if (!isTimerRunning()) {
        lastTick_ = clock_();
        startTimer(kTickMs);
    }
}

void PlaybackEngine::wakeDevice()
{
    if (pelorin::AudioIODevice* device = manager_.currentDevice())
        device->wake();
}

bool PlaybackEngine::wantsBlocks() const
{
    return playing_.load() || recorderTap_.load() != nullptr || scrubRequest_.load() >= 0.0
           || scrubDone_ < scrubTotal_;
}

bool PlaybackEngine::metersShowing() const
{
    if (peakLeft_.load() > 0.0f || peakRight_.load() > 0.0f)
        return true;
    return std::any_of(std::begin(trackPeaks_), std::end(trackPeaks_), [](const auto& p) { return p.load() > 0.0f; });
}

void PlaybackEngine::setPosition(double seconds)
{
    const double clamped = std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
    position_.store(clamped);
    pendingSeek_.store(clamped);
}

void PlaybackEngine::setLoopRange(double in, double out)
{
    loopIn_.store(in);
    loopOut_.store(out);
}

void PlaybackEngine::scrub(double start, double duration)
{
    const double samples = std::isfinite(duration) ? std::round(duration * sampleRate_.load()) : 0.0;
    scrubLength_.store(static_cast<std::int32_t>(std::clamp(samples, double(kMinScrubSamples), 1e9)));
    scrubRequest_.store(std::isfinite(start) && start > 0.0 ? start : 0.0);
    wakeDevice();
}

void PlaybackEngine::decayMeters(float factor)
{
    scale(peakLeft_, factor);
    scale(peakRight_, factor);
    for (auto& peak : trackPeaks_)
        scale(peak, factor);
}

float PlaybackEngine::trackPeak(int index) const
{
    return index >= 0 && index < 2 * kMeteredTracks ? trackPeaks_[index].load() : 0.0f;
}

void PlaybackEngine::aboutToStart(const pelorin::AudioStreamInfo& info)
{
    if (info.sampleRate > 0.0)
        sampleRate_.store(info.sampleRate);
}

void PlaybackEngine::clearRecorderTap()
{
    recorderTap_.store(nullptr);
    // Blocks run one after another on the audio thread: once as many have ended as had begun, none of
    // them can still hold the recorder, and every later block reads the null tap.
    const std::uint64_t begun = blocksBegun_.load();
    while (blocksEnded_.load() < begun)
        std::this_thread::yield();
}

void PlaybackEngine::audioBlock(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                int frames)
{
    blocksBegun_.fetch_add(1);
    callbackCount_.fetch_add(1, std::memory_order_relaxed);
    if (VoiceRecorder* recorder = recorderTap_.load())
        recorder->push(inputs, numInputs, frames);
    if (outputs == nullptr)
        numOutputs = 0;
    if (frames > 0)
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                std::fill(outputs[c], outputs[c] + frames, 0.0f);
    double start = pendingSeek_.exchange(-1.0);
    if (start < 0.0)
        start = position_.load();
    if (numOutputs > 0 && frames > 0 && outputs[0] != nullptr) {
        if (!playing_.load()) {
            scrubBlock(outputs, numOutputs, frames);
        } else {
            const bool mono = numOutputs < 2 || outputs[1] == nullptr;
            float scratch[kScratchFrames];
            if (mono)
                std::fill(scratch, scratch + std::min(frames, kScratchFrames), 0.0f);
            playBlock(start, outputs[0], mono ? scratch : outputs[1], mono, frames);
        }
    }
    blocksEnded_.fetch_add(1);
}

void PlaybackEngine::scrubBlock(float* const* outputs, int numOutputs, int frames)
{
    const double request = scrubRequest_.exchange(-1.0);
    if (request >= 0.0) {
        scrubTime_ = request;
        scrubDone_ = 0;
        scrubTotal_ = scrubLength_.load();
    }
    if (scrubTotal_ - scrubDone_ <= 0)
        return;
    const int n = std::min({frames, scrubTotal_ - scrubDone_, kScratchFrames});
    float left[kScratchFrames], right[kScratchFrames];
    std::fill(left, left + n, 0.0f);
    std::fill(right, right + n, 0.0f);
    const double rate = sampleRate_.load();
    if (mix::MixSnapshot* snapshot = liveSnapshot_.load())
        mix::renderMix(*snapshot, scrubTime_, 1.0, n, rate, left, right, nullptr);
    const bool stereo = numOutputs >= 2 && outputs[1] != nullptr;
    for (int i = 0; i < n; ++i) {
        const float w = 0.5f - 0.5f * std::cos(kTwoPi * static_cast<float>(scrubDone_ + i) /
                                               static_cast<float>(scrubTotal_));
        if (stereo) {
            outputs[0][i] = left[i] * w;
            outputs[1][i] = right[i] * w;
        } else {
            outputs[0][i] = (left[i] + right[i]) * 0.5f * w;
        }
    }
    scrubDone_ += n;
    scrubTime_ += n / rate;
}

void PlaybackEngine::playBlock(double start, float* left, float* right, bool mono, int frames)
{
    const double rate = rate_.load();
    const double sampleRate = sampleRate_.load();
    const double loopIn = loopIn_.load(), loopOut = loopOut_.load();
    const bool loop = loopIn < loopOut && rate > 0.0;
    if (loop && (start < loopIn || start >= loopOut))
        start = loopIn;

    float peaks[2 * kMeteredTracks] = {};
    if (mix::MixSnapshot* snapshot = liveSnapshot_.load()) {
        const int n = mono ? std::min(frames, kScratchFrames) : frames;
        float* trackPeaks = snapshot->tracks.size() <= static_cast<std::size_t>(kMeteredTracks) ? peaks : nullptr;
        // A loop shorter than the block wraps as often as it ends within it.
        double from = start;
        for (int done = 0; done < n;) {
            int count = n - done;
            if (loop) {
                const double untilOut = std::ceil((loopOut - from) * sampleRate / rate - kSampleEpsilon);
                count = static_cast<int>(std::clamp(untilOut, 0.0, static_cast<double>(count)));
                if (count == 0) {
                    from = loopIn;
                    continue;
                }
            }
            mix::renderMix(*snapshot, from, rate, count, sampleRate, left + done, right + done, trackPeaks);
            done += count;
            from = loopIn;
        }
    }
    for (int i = 0; i < 2 * kMeteredTracks; ++i)
        raise(trackPeaks_[i], peaks[i]);

    const int measuredRight = mono ? std::min(frames, kScratchFrames) : frames;
    float maxLeft = 0.0f, maxRight = 0.0f;
    for (int i = 0; i < frames; ++i)
        maxLeft = std::max(maxLeft, std::abs(left[i]));
    for (int i = 0; i < measuredRight; ++i)
        maxRight = std::max(maxRight, std::abs(right[i]));
    if (mono)
        for (int i = 0; i < frames; ++i)
            left[i] = 0.5f * left[i] + 0.5f * (i < kScratchFrames ? right[i] : 0.0f);
    raise(peakLeft_, maxLeft);
    raise(peakRight_, maxRight);

    double p = start + frames / sampleRate * rate;
    if (loop && p >= loopOut) {
        p = std::fmod(p - loopOut, std::max(loopOut - loopIn, kMinLoopSeconds)) + loopIn;
    } else if (!loop) {
        const double stopTime = stopTime_.load();
        if ((rate > 0.0 && stopTime > 0.0 && p >= stopTime) || (rate < 0.0 && p <= 0.0)) {
            p = std::min(std::max(p, 0.0), std::max(stopTime, 0.0));
            playing_.store(false);
        }
    }
    // A seek that arrived during the block wins; the next block starts there.
    if (pendingSeek_.load() < 0.0)
        position_.store(p);
}

void PlaybackEngine::timerCallback()
{
    const double now = clock_();
    if (!deviceOpen_) {
        // Without a device no block takes a seek; the position already holds it.
        pendingSeek_.store(-1.0);
        if (playing_.load()) {
            const double rate = rate_.load();
            const double loopIn = loopIn_.load(), loopOut = loopOut_.load();
            const bool loop = loopIn < loopOut && rate > 0.0;
            const double stopTime = stopTime_.load();
            double g = position_.load() + rate * (now - lastTick_);
            if (loop && g >= loopOut) {
                g = std::fmod(g - loopOut, std::max(loopOut - loopIn, kMinLoopSeconds)) + loopIn;
            } else if (!loop && ((stopTime > 0.0 && rate > 0.0 && g >= stopTime) || (rate < 0.0 && g <= 0.0))) {
                // Only backwards does 0 end playback: forwards from 0, a tick before time has passed is no end.
                g = std::min(std::max(g, 0.0), std::max(stopTime, 0.0));
                playing_.store(false);
            }
            position_.store(g);
        }
    }
    lastTick_ = now;
    releaseRetired(now);
    updateTimer();
}

void PlaybackEngine::releaseRetired(double now)
{
    // Three seconds are no proof on their own: a block that stalls longer may still be reading. The block
    // counter is: once every block begun before the swap has ended, none can hold the replaced mix.
    const bool deviceRuns = deviceOpen_ && manager_.currentDevice() != nullptr;
    const std::uint64_t ended = blocksEnded_.load();
    std::erase_if(retired_, [&](const Retired& r) {
        return now - r.retiredAt > kRetireSeconds && (!deviceRuns || ended >= r.blocksBegun);
    });
}

void PlaybackEngine::setClockForTesting(Clock clock)
{
    clock_ = std::move(clock);
    lastTick_ = clock_();
}

} // namespace lirvo
