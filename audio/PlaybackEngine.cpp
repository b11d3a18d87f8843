#include "audio/PlaybackEngine.h"

#include "model/io/Translate.h"
#include "pelorin/core/Time.h"

#include <algorithm>
#include <cmath>

namespace lirvo {

PlaybackEngine::PlaybackEngine() : clock_([] { return pelorin::secondsSinceStart(); }) {}

PlaybackEngine::~PlaybackEngine() = default;

std::string PlaybackEngine::openAudioDevice(bool /*inputs*/)
{
    deviceOpen_ = false;
    return tr("No audio device");
}

std::string PlaybackEngine::deviceDescription() const { return tr("No audio device"); }

void PlaybackEngine::setMixSnapshot(std::shared_ptr<mix::MixSnapshot> snapshot)
{
    const std::lock_guard lock(mutex_);
    const double now = clock_();
    releaseRetired(now);
    if (snapshot_)
        retired_.emplace_back(std::move(snapshot_), now);
    snapshot_ = std::move(snapshot);
    liveSnapshot_ = snapshot_.get();
}

std::shared_ptr<const mix::MixSnapshot> PlaybackEngine::mixSnapshot() const
{
    const std::lock_guard lock(mutex_);
    return snapshot_;
}

std::size_t PlaybackEngine::retiredCount() const
{
    const std::lock_guard lock(mutex_);
    return retired_.size();
}

void PlaybackEngine::releaseRetired(double now)
{
    std::erase_if(retired_, [now](const auto& entry) { return now - entry.second > kRetireSeconds; });
}

void PlaybackEngine::renderMix(double start, double rate, std::int32_t frames, float* left, float* right)
{
    mix::MixSnapshot* snapshot = liveSnapshot_.load();
    if (snapshot == nullptr || frames < 1)
        return;
    float peaks[2 * kMeteredTracks] = {};
    // Beyond the metered tracks no track is measured at all, rather than some of them.
    const bool metered = snapshot->tracks.size() <= static_cast<std::size_t>(kMeteredTracks);
    mix::renderMix(*snapshot, start, rate, frames, sampleRate_.load(), left, right, metered ? peaks : nullptr);
    const auto raise = [](std::atomic<float>& level, float value) {
        if (value > level.load(std::memory_order_relaxed))
            level.store(value, std::memory_order_relaxed);
    };
    for (int i = 0; i < 2 * kMeteredTracks; ++i)
        raise(trackLevels_[i], peaks[i]);
    float maxLeft = 0.0f, maxRight = 0.0f;
    for (std::int32_t i = 0; i < frames; ++i) {
        maxLeft = std::max(maxLeft, std::abs(left[i]));
        maxRight = std::max(maxRight, std::abs(right[i]));
    }
    raise(masterLevels_[0], maxLeft);
    raise(masterLevels_[1], maxRight);
}

void PlaybackEngine::play(double rate)
{
    const std::lock_guard lock(mutex_);
    rate_ = std::isfinite(rate) ? rate : 1.0;
    playStartTime_ = clock_();
    playStartPosition_ = position_.load();
    playing_ = true;
}

void PlaybackEngine::stop()
{
    advance();
    playing_ = false;
}

void PlaybackEngine::scrub(double seconds, double length)
{
    constexpr double kMinScrubSamples = 64.0;
    const double rate = sampleRate_.load();
    lastScrubPosition_ = std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
    lastScrubLength_ = std::max(std::isfinite(length) ? length : 0.0, rate > 0.0 ? kMinScrubSamples / rate : 0.0);
    ++scrubCount_;
}

bool PlaybackEngine::isPlaying()
{
    advance();
    return playing_.load();
}

double PlaybackEngine::position()
{
    advance();
    return position_.load();
}

void PlaybackEngine::setPosition(double seconds)
{
    const std::lock_guard lock(mutex_);
    const double clamped = std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
    position_ = clamped;
    playStartPosition_ = clamped;
    playStartTime_ = clock_();
}

void PlaybackEngine::setLoop(double startSeconds, double endSeconds)
{
    loopStart_ = startSeconds;
    loopEnd_ = endSeconds;
}

void PlaybackEngine::advance()
{
    const std::lock_guard lock(mutex_);
    const double now = clock_();
    releaseRetired(now);
    if (!playing_)
        return;
    const double rate = rate_.load();
    double position = playStartPosition_ + rate * (now - playStartTime_);
    const double loopStart = loopStart_.load(), loopEnd = loopEnd_.load();
    const bool looping = loopEnd > loopStart && rate > 0.0;
    if (looping && position >= loopEnd) {
        position = loopStart + std::fmod(position - loopStart, loopEnd - loopStart);
    } else if (!looping && rate > 0.0 && position >= end_.load()) {
        position = end_.load();
        playing_ = false;
    } else if (rate < 0.0 && position <= 0.0) {
        position = 0.0;
        playing_ = false;
    }
    position_ = position > 0.0 ? position : 0.0;
}

void PlaybackEngine::decayMeters(float factor)
{
    for (auto& level : masterLevels_)
        level.store(level.load(std::memory_order_relaxed) * factor, std::memory_order_relaxed);
    for (auto& level : trackLevels_)
        level.store(level.load(std::memory_order_relaxed) * factor, std::memory_order_relaxed);
}

float PlaybackEngine::masterLevel(int channel) const
{
    return channel >= 0 && channel < 2 ? masterLevels_[channel].load() : 0.0f;
}

float PlaybackEngine::trackLevel(int index) const
{
    return index >= 0 && index < 2 * kMeteredTracks ? trackLevels_[index].load() : 0.0f;
}

void PlaybackEngine::setClockForTesting(Clock clock)
{
    const std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
    playStartTime_ = clock_();
    playStartPosition_ = position_.load();
}

} // namespace lirvo
