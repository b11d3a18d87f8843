#pragma once

#include "model/records/MediaItem.h"
#include "model/records/Sequence.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lirvo {

class MediaPool;

// Everything audible in a sequence, fixed when it is built, for the audio thread to play from. This
// first form records what the mix will hold; the mixer fills it in.
// One stretch of a media item's sound, played at normal speed without effects.
struct MixClip {
    std::int32_t media = 0;
    double start = 0.0;       // seconds on the snapshot's own time line
    double sourceStart = 0.0; // seconds into the media
    double length = 0.0;      // seconds

    bool operator==(const MixClip&) const = default;
};

struct MixSnapshot {
    int clipCount = 0;       // audible clips (audio kind, or video with sound), nests included
    int nestedSequences = 0; // nest clips whose sequence was found
    double masterGain = 1.0;
    std::vector<MixClip> clips; // the plain media sounds (the source monitor's item)
};

// Whether building the sequence's mix needs the other sequences (it nests one).
bool mixNeedsSequences(const Sequence& sequence);

// `sequences` supplies the sequences that nest clips refer to; it may be null when none is nested.
std::shared_ptr<const MixSnapshot> buildMixSnapshot(const Sequence& sequence, const MediaPool& pool,
                                                    const std::map<std::int32_t, Sequence>* sequences);

// The source monitor's mix: the item's whole sound from its start, or nothing when it has none.
std::shared_ptr<const MixSnapshot> buildSourceMixSnapshot(const MediaItem& item);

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

    void setMixSnapshot(std::shared_ptr<const MixSnapshot> snapshot);
    std::shared_ptr<const MixSnapshot> mixSnapshot() const;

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

    void setClockForTesting(Clock clock);

private:
    void advance();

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
    std::atomic<float> trackLevels_[64] = {};

    mutable std::mutex mutex_; // guards the snapshot, the clock and the start of the current play
    std::shared_ptr<const MixSnapshot> snapshot_;
    Clock clock_;
    double playStartTime_ = 0.0;
    double playStartPosition_ = 0.0;
};

} // namespace lirvo
