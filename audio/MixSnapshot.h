#pragma once

#include "audio/EffectChain.h"
#include "media/AudioData.h"
#include "model/catalogue/Param.h"
#include "model/records/Sequence.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace lirvo {
class MediaPool;
}

namespace lirvo::mix {

// A level in dB as a linear gain; -59.9 dB and below are silence.
float dbToGain(double db);
// The balance pan law: both sides 1 at the centre, the far side falling linearly to 0.
void panLaw(double pan, float& left, float& right);

// Where a chain's last block ended and at what rate, so that the next block is known to follow it.
struct FxClock {
    double lastEnd = -1e9;
    double lastRate = 0.0;
};

// The volume and gain of one nest clip enclosing a mix clip.
struct NestLevel {
    Param level;
    std::vector<Param> gains;
    bool volumeOn = true;
    double origin = 0.0; // s, on the timeline of the nest clip's own sequence, shifted like the clip
    double fps = 30.0;
};

struct MixClip {
    std::shared_ptr<const AudioData> source;
    double origin = 0.0;        // timeline time of the clip's start; keyframes and source positions count from it
    double start = 0.0;         // [start, end): where the clip sounds
    double end = 0.0;
    double sourceIn = 0.0;      // source time heard at origin
    double speed = 1.0;         // negative when reversed
    double fps = 30.0;
    Param level;                // dB
    Param pan;                  // -100 … 100
    std::vector<Param> gains;   // enabled Gain effects, dB
    bool volumeOn = true;
    double fadeInStart = 0.0, fadeInEnd = 0.0;
    double fadeOutStart = 0.0, fadeOutEnd = 0.0;
    bool fadeInPower = true, fadeOutPower = true; // quarter sine/cosine, else linear
    std::vector<NestLevel> nestLevels;            // innermost first
    std::int32_t track = -1;
    std::vector<ChainStage> effects; // without the Gain stages, which act through `gains`
    std::shared_ptr<FxClock> clock;
};

struct MixTrack {
    float gain = 1.0f;
    float panLeft = 1.0f, panRight = 1.0f;
    bool audible = true;
    std::vector<ChainStage> effects;
    std::vector<float> sends; // linear, one per bus
    std::shared_ptr<FxClock> clock;
};

struct MixBus {
    float gain = 1.0f;
    bool audible = true;
    std::vector<ChainStage> effects;
    std::shared_ptr<FxClock> clock;
};

// Everything audible in a sequence, nests flattened, fixed once built. Only what rendering owns changes
// afterwards (processor state, clocks, scratch), so one thread at a time renders a snapshot.
struct MixSnapshot {
    // The frames of one mixing sub-block.
    static constexpr int kBlock = 1024;

    std::vector<MixClip> clips;
    std::vector<MixTrack> tracks;
    std::vector<MixBus> buses;
    // Per track, then per bus: kBlock left samples followed by kBlock right samples.
    std::shared_ptr<std::vector<float>> scratch;
    float masterGain = 1.0f;
    // Set by a mixdown: streamed audio is then loaded synchronously rather than skipped.
    bool offline = false;
    // Offline, streamed sources are read through pages of the snapshot's own, by source; one not read for a
    // while is dropped, so a long sequence of sources holds few at a time.
    struct OwnPages {
        std::unique_ptr<StreamPages> pages;
        std::uint64_t lastBlock = 0;
    };
    std::map<const AudioStream*, OwnPages> ownPages;
    std::uint64_t blocksRendered = 0;
    double sampleRate = 48000.0; // the rate the device stages were prepared for
};

// The most mix clips one snapshot expands into; nests beyond are silent (and logged once).
inline constexpr std::size_t kMaxMixClips = 100000;
// Nest clips are expanded up to this depth below the top sequence (depth 0).
inline constexpr int kMaxNestDepth = 8;

using SequenceMap = std::map<std::int32_t, Sequence>;

// `sequences` may be null, which leaves nest clips silent. The chains' devices are prepared for
// `sampleRate`, the rate the snapshot is going to be rendered at.
std::shared_ptr<MixSnapshot> buildMixSnapshot(const Sequence& sequence, const MediaPool& pool,
                                              const SequenceMap* sequences, double sampleRate);
// The same with the decoded audio of a media id from `audio` (null: none), as tests supply it.
using AudioLookup = std::function<std::shared_ptr<const AudioData>(std::int32_t media)>;
std::shared_ptr<MixSnapshot> buildMixSnapshot(const Sequence& sequence, const AudioLookup& audio,
                                              const SequenceMap* sequences, double sampleRate);
// The source monitor's mix: the whole of one item's sound from time 0 at normal speed, on no track; no
// clip when `audio` is null or holds fewer than two frames (nothing that could sound).
std::shared_ptr<MixSnapshot> buildSourceMixSnapshot(std::shared_ptr<const AudioData> audio, double sampleRate);

// Prepares the snapshot's effect devices for `sampleRate` when they were made for another rate; preparing
// allocates, so no thread may be rendering the snapshot meanwhile.
void prepareMixSnapshot(MixSnapshot& snapshot, double sampleRate);

// Adds `frames` samples of the mix to both outputs: sample k is the sound at timeline time
// start + k·rate/sampleRate. `trackPeaks` (two per track, or null) is raised to each track's largest
// contribution. Takes no lock and allocates nothing during playback.
void renderMix(MixSnapshot& snapshot, double start, double rate, std::int32_t frames, double sampleRate,
               float* left, float* right, float* trackPeaks);

} // namespace lirvo::mix
