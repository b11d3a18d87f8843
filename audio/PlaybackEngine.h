#pragma once

#include "audio/MixSnapshot.h"
#include "pelorin/audio/AudioDeviceManager.h"
#include "pelorin/core/Timer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lirvo {

class VoiceRecorder;

// The transport the editor drives. It plays the published mix on the audio device, with the playhead on
// the device's clock; when no device opens, the playhead follows the monotonic clock on the 16 ms tick,
// silently. Every operation but the device callbacks belongs to the message thread.
class PlaybackEngine : public pelorin::AudioIODeviceCallback, public pelorin::Timer {
public:
    using Clock = std::function<double()>; // seconds on a monotonic clock

    static constexpr int kMeteredTracks = 32;
    // Long beyond any device block, so a block still rendering a replaced mix never sees it freed.
    static constexpr double kRetireSeconds = 3.0;
    static constexpr int kTickMs = 16;
    // The most frames of one block that the scrub and mono scratch channels hold; more stay silent.
    static constexpr int kScratchFrames = 4096;
    // The shortest scrub grain, in samples.
    static constexpr int kMinScrubSamples = 64;

    PlaybackEngine();
    // The device types the manager may open, for tests: an empty list leaves the engine on the wall clock.
    explicit PlaybackEngine(pelorin::AudioDeviceManager::DeviceTypeFactory deviceTypes);
    ~PlaybackEngine() override;
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // (Re)opens the device with two outputs and, with `withInput`, two inputs; empty on success, else why.
    std::string openAudioDevice(bool withInput);
    bool isDeviceOpen() const { return deviceOpen_; }
    // The open device is the null device: the playhead keeps time, but nothing is heard.
    bool isSilentDevice() const;
    double sampleRate() const { return sampleRate_.load(); }
    // "<output> @ <rate> Hz", or "No audio device".
    std::string deviceDescription() const;

    // Publishes the mix the audio side renders from now on, its devices prepared for the engine's rate.
    // The one it replaces is kept until no block can still be rendering it.
    void setMixSnapshot(std::shared_ptr<mix::MixSnapshot> snapshot);
    std::shared_ptr<const mix::MixSnapshot> mixSnapshot() const { return snapshot_; }
    // Replaced mixes not yet released.
    std::size_t retiredCount() const { return retired_.size(); }

    // Starts the transport at `rate` (negative plays backwards) from the current position.
    void play(double rate);
    void stop();
    bool isPlaying() const { return playing_.load(); }
    // How many audio blocks the device asked for since the engine was built; any thread.
    std::uint64_t callbackCount() const { return callbackCount_.load(std::memory_order_relaxed); }
    double rate() const { return rate_.load(); }
    // Seconds, never below 0.
    void setPosition(double seconds);
    double position() const { return position_.load(); }
    // A seek the audio thread has not taken yet, or -1.
    double pendingSeek() const { return pendingSeek_.load(); }

    // Looping is on while in < out and the rate is positive; 0 and 0 switch it off.
    void setLoopRange(double in, double out);
    double loopIn() const { return loopIn_.load(); }
    double loopOut() const { return loopOut_.load(); }
    // Where playback forwards stops by itself; 0 or less: nowhere.
    void setStopTime(double seconds) { stopTime_.store(seconds); }
    double stopTime() const { return stopTime_.load(); }

    // Asks for one grain of sound at `start` while the transport stands, at least kMinScrubSamples long.
    void scrub(double start, double duration);
    // The start of a grain the audio thread has not begun, or -1; and the samples of the next grain.
    double scrubRequest() const { return scrubRequest_.load(); }
    std::int32_t scrubLength() const { return scrubLength_.load(); }

    // Multiplies every held peak by the factor; one that falls below -120 dB becomes 0.
    void decayMeters(float factor);
    // Whether any meter still holds a level above 0.
    bool metersShowing() const;
    float peakLeft() const { return peakLeft_.load(); }
    float peakRight() const { return peakRight_.load(); }
    // Left and right of audio track k at 2k and 2k + 1; the first kMeteredTracks tracks are metered.
    float trackPeak(int index) const;

    // Where the audio thread hands its input; null removes it. Not owned.
    void setRecorderTap(VoiceRecorder* recorder)
    {
        recorderTap_.exchange(recorder);
        wakeDevice();
    }
    // Removes the tap and returns once no audio block that may have read it is still running, so that the
    // recorder can be stopped or destroyed. Message thread.
    void clearRecorderTap();

    // The device callbacks, on the audio thread.
    void audioBlock(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                    int frames) override;
    void aboutToStart(const pelorin::AudioStreamInfo& info) override;
    // Blocks matter while playing, scrubbing or recording; a stopped engine lets a device without
    // hardware rest.
    bool wantsBlocks() const override;

    // The 16 ms tick: the wall clock while no device plays, and the release of replaced mixes; it runs only
    // while one of them is under way.
    void timerCallback() override;

    pelorin::AudioDeviceManager& deviceManager() { return manager_; }
    void setClockForTesting(Clock clock);
    // Sets the output levels the meters read, as the audio thread would.
    void setPeaksForTesting(float left, float right)
    {
        peakLeft_.store(left);
        peakRight_.store(right);
    }
    // The same for metered audio track k; nothing for one past the metered tracks.
    void setTrackPeaksForTesting(int track, float left, float right)
    {
        if (track < 0 || track >= kMeteredTracks)
            return;
        trackPeaks_[2 * track].store(left);
        trackPeaks_[2 * track + 1].store(right);
    }

private:
    struct Retired {
        std::shared_ptr<mix::MixSnapshot> snapshot;
        double retiredAt;
        std::uint64_t blocksBegun; // blocks begun when it was replaced: any of them may still read it
    };

    void playBlock(double start, float* left, float* right, bool mono, int frames);
    void scrubBlock(float* const* outputs, int numOutputs, int frames);
    void releaseRetired(double now);
    void updateTimer();
    void wakeDevice();

    pelorin::AudioDeviceManager manager_;
    bool deviceOpen_ = false;
    std::atomic<double> sampleRate_{48000.0};
    std::atomic<double> position_{0.0};
    std::atomic<double> pendingSeek_{-1.0};
    std::atomic<double> rate_{1.0};
    std::atomic<double> stopTime_{0.0};
    std::atomic<double> loopIn_{0.0};
    std::atomic<double> loopOut_{0.0};
    std::atomic<bool> playing_{false};
    std::atomic<std::uint64_t> callbackCount_{0};
    std::atomic<float> peakLeft_{0.0f};
    std::atomic<float> peakRight_{0.0f};
    std::atomic<VoiceRecorder*> recorderTap_{nullptr};
    std::atomic<double> scrubRequest_{-1.0};
    std::atomic<std::int32_t> scrubLength_{0};
    double scrubTime_ = 0.0; // the grain being played: the audio thread's alone
    std::int32_t scrubDone_ = 0;
    std::int32_t scrubTotal_ = 0;
    std::atomic<float> trackPeaks_[2 * kMeteredTracks] = {};
    // Counted around every block, so the message thread knows when no block can hold a replaced mix.
    std::atomic<std::uint64_t> blocksBegun_{0};
    std::atomic<std::uint64_t> blocksEnded_{0};
    std::shared_ptr<mix::MixSnapshot> snapshot_;
    std::atomic<mix::MixSnapshot*> liveSnapshot_{nullptr};
    std::vector<Retired> retired_;
    double lastTick_ = 0.0;
    Clock clock_;
};

} // namespace lirvo
