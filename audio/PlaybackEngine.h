#pragma once

#include "audio/MixSnapshot.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace lirvo {

// The transport the editor drives. Until a sound device plays it, the position follows the wall clock
// from the moment playback started.
class PlaybackEngine {
public:
    using Clock = std::function<double()>; // seconds on a monotonic clock

    PlaybackEngine();
    ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // The error text; empty once a device is open. No device exists yet, so this answers "No audio device".
    std::string openAudioDevice(bool inputs);
    bool isDeviceOpen() const { return deviceOpen_.load(); }
    double sampleRate() const { return sampleRate_.load(); }
    std::string deviceDescription() const;

    // Publishes the mix the audio side renders from now on. The one it replaces is kept for
    // kRetireSeconds, as a block may still be rendering it.
    void setMixSnapshot(std::shared_ptr<mix::MixSnapshot> snapshot);
    std::shared_ptr<const mix::MixSnapshot> mixSnapshot() const;
    // Replaced mixes not yet released.
    std::size_t retiredCount() const;

    // Adds `frames` samples of the published mix, the sound from `start` on at `rate`, to both outputs
    // (the caller clears them) and raises the master and track meters. Nothing without a mix. For the
    // device's audio thread: takes no lock and allocates nothing.
    void renderMix(double start, double rate, std::int32_t frames, float* left, float* right);

    // Plays from the current position at `rate` (negative plays backwards).
    void play(double rate);
    void stop();
    // Plays a short burst of sound at the position without starting playback; at least 64 samples.
    void scrub(double seconds, double length);
    int scrubCount() const { return scrubCount_.load(); }
    double lastScrubPosition() const { return lastScrubPosition_.load(); }
    double lastScrubLength() const { return lastScrubLength_.load(); }
    bool isPlaying();
    // Seconds, never below 0; while playing, where the clock has brought it (stopping at the end).
    double position();
    void setPosition(double seconds);
    double rate() const { return rate_.load(); }

    // Playback stops at the end; with both loop points 0 it does not loop.
    void setEnd(double seconds) { end_.store(seconds); }
    double end() const { return end_.load(); }
    void setLoop(double startSeconds, double endSeconds);
    double loopStart() const { return loopStart_.load(); }
    double loopEnd() const { return loopEnd_.load(); }

    // Multiplies every level meter (two master, 64 track levels) by the factor.
    void decayMeters(float factor);
    float masterLevel(int channel) const;
    // Left and right of audio track k at 2k and 2k + 1; the first kMeteredTracks tracks are metered.
    float trackLevel(int index) const;

    static constexpr int kMeteredTracks = 32;
    // Long beyond any device block, so a block still rendering a replaced mix never sees it freed.
    static constexpr double kRetireSeconds = 3.0;

    void setClockForTesting(Clock clock);

private:
    void advance();
    void releaseRetired(double now); // mutex_ held

    std::atomic<bool> playing_{false};
    std::atomic<double> rate_{1.0};
    std::atomic<double> position_{0.0};
    std::atomic<double> end_{0.0};
    std::atomic<double> loopStart_{0.0};
    std::atomic<double> loopEnd_{0.0};
    std::atomic<bool> deviceOpen_{false};
    std::atomic<double> sampleRate_{48000.0};
    std::atomic<int> scrubCount_{0};
    std::atomic<double> lastScrubPosition_{0.0};
    std::atomic<double> lastScrubLength_{0.0};
    std::atomic<float> masterLevels_[2] = {};
    std::atomic<float> trackLevels_[2 * kMeteredTracks] = {};
    std::atomic<mix::MixSnapshot*> liveSnapshot_{nullptr}; // what the audio side renders

    mutable std::mutex mutex_; // guards the snapshots, the clock and the start of the current play
    std::shared_ptr<mix::MixSnapshot> snapshot_;
    std::vector<std::pair<std::shared_ptr<mix::MixSnapshot>, double>> retired_; // with the time replaced
    Clock clock_;
    double playStartTime_ = 0.0;
    double playStartPosition_ = 0.0;
};

} // namespace lirvo
