#include "audio/PlaybackEngine.h"

#include "media/MediaPool.h"
#include "model/io/Translate.h"
#include "pelorin/core/Time.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace lirvo {

bool mixNeedsSequences(const Sequence& sequence)
{
    for (const auto* tracks : {&sequence.video, &sequence.audio})
        for (const Track& track : *tracks)
            for (const Clip& clip : track.clips)
                if (clip.kind == ClipKind::nest)
                    return true;
    return false;
}

std::shared_ptr<const MixSnapshot> buildMixSnapshot(const Sequence& sequence, const MediaPool& pool,
                                                    const std::map<std::int32_t, Sequence>* sequences)
{
    auto snapshot = std::make_shared<MixSnapshot>();
    // Many clips share a few media items: each record is looked up (a locked copy) once.
    std::map<std::int32_t, bool> audible;
    for (const Track& track : sequence.audio)
        for (const Clip& clip : track.clips) {
            if (clip.kind == ClipKind::nest) {
                if (sequences && sequences->count(clip.sequence))
                    ++snapshot->nestedSequences;
                ++snapshot->clipCount;
            } else if (clip.kind == ClipKind::audio) {
                auto [known, isNew] = audible.try_emplace(clip.media, false);
                if (isNew) {
                    const auto item = pool.find(clip.media);
                    known->second = item && item->hasAudio;
                }
                if (known->second)
                    ++snapshot->clipCount;
            }
        }
    return snapshot;
}

std::shared_ptr<const MixSnapshot> buildSourceMixSnapshot(const MediaItem& item)
{
    auto snapshot = std::make_shared<MixSnapshot>();
    // Until the pool decodes sound, the item's own duration stands for the decoded length.
    if (item.hasAudio && std::isfinite(item.duration) && item.duration > 0.0) {
        snapshot->clips.push_back(MixClip{item.id, 0.0, 0.0, item.duration});
        snapshot->clipCount = 1;
    }
    return snapshot;
}

PlaybackEngine::PlaybackEngine() : clock_([] { return pelorin::secondsSinceStart(); }) {}

PlaybackEngine::~PlaybackEngine() = default;

std::string PlaybackEngine::openAudioDevice(bool /*inputs*/)
{
    deviceOpen_ = false;
    return tr("No audio device");
}

std::string PlaybackEngine::deviceDescription() const { return tr("No audio device"); }

void PlaybackEngine::setMixSnapshot(std::shared_ptr<const MixSnapshot> snapshot)
{
    const std::lock_guard lock(mutex_);
    snapshot_ = std::move(snapshot);
}

std::shared_ptr<const MixSnapshot> PlaybackEngine::mixSnapshot() const
{
    const std::lock_guard lock(mutex_);
    return snapshot_;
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
    if (!playing_)
        return;
    const double rate = rate_.load();
    double position = playStartPosition_ + rate * (clock_() - playStartTime_);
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

void PlaybackEngine::setClockForTesting(Clock clock)
{
    const std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
    playStartTime_ = clock_();
    playStartPosition_ = position_.load();
}

} // namespace lirvo
