/*
 * Makes small sound projects in memory for the mixer's tests, with generated samples in place of
 * files. Tests add sequences, media and clips to a MixProject, set effects and levels on the
 * returned references, then call build for one sequence and pass the snapshot to render. Media and
 * sequences are joined only by their numeric ids, which build looks up.
 */
#pragma once

#include "audio/MixSnapshot.h"
#include "model/catalogue/EffectCatalogue.h"

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace lirvo::testing {

// In-memory sound: noise, or a ramp whose every sample tells its frame.
inline std::shared_ptr<AudioData> noiseAudio(std::uint64_t frames, double rate, unsigned seed = 1)
{
    auto a = std::make_shared<AudioData>();
    a->sampleRate = rate;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    a->left.resize(frames);
    a->right.resize(frames);
    // Both channels draw in turn from one generator, so they differ, and the same seed repeats the
    // same sound.
    for (std::uint64_t i = 0; i < frames; ++i)
        a->left[i] = noise(random), a->right[i] = noise(random);
    return a;
}

inline std::shared_ptr<AudioData> rampAudio(std::uint64_t frames, double rate)
{
    auto a = std::make_shared<AudioData>();
    a->sampleRate = rate;
    a->left.resize(frames);
    a->right.resize(frames);
    // Dividing by a power of two keeps each value exact for frames below 2^24: frame 32768 holds
    // 0.5 on the left and -0.5 on the right. The opposite signs make swapped channels show.
    for (std::uint64_t i = 0; i < frames; ++i)
        a->left[i] = static_cast<float>(i) / 65536.0f, a->right[i] = -a->left[i];
    return a;
}

// A project in the making: sequences and the media they play.
struct MixProject {
    std::map<std::int32_t, std::shared_ptr<AudioData>> media;
    mix::SequenceMap sequences;

    Sequence& sequence(std::int32_t id, int audioTracks, double fps = 25.0)
    {
        Sequence& s = sequences[id];
        s.id = id;
        s.fps = fps;
        s.audio.resize(static_cast<std::size_t>(audioTracks));
        for (auto& t : s.audio)
            t.kind = TrackType::audio;
        return s;
    }

    // `start` and `dur` count sequence frames, while `in` is in seconds of the source. Ids start
    // at 1 in each track, so they are unique only within it. The returned reference points into
    // track.clips; callers finish with it before they add the next clip there.
    static Clip& audioClip(Track& track, std::int32_t media, std::int64_t start, std::int64_t dur, double in = 0)
    {
        Clip c;
        c.id = static_cast<std::int32_t>(track.clips.size()) + 1;
        c.kind = ClipKind::audio;
        c.media = media;
        c.start = start;
        c.dur = dur;
        c.in = in;
        track.clips.push_back(c);
        return track.clips.back();
    }

    static Clip& nestClip(Track& track, std::int32_t sequence, std::int64_t start, std::int64_t dur, double in = 0)
    {
        Clip& c = audioClip(track, 0, start, dur, in);
        c.kind = ClipKind::nest;
        c.sequence = sequence;
        return c;
    }

    std::shared_ptr<mix::MixSnapshot> build(std::int32_t id, double rate = 48000, bool nesting = true) const
    {
        const mix::AudioLookup lookup = [this](std::int32_t m) -> std::shared_ptr<const AudioData> {
            // An unknown media id gives a null pointer instead of adding an entry to the map.
            const auto found = media.find(m);
            return found != media.end() ? found->second : nullptr;
        };
        return mix::buildMixSnapshot(sequences.at(id), lookup, nesting ? &sequences : nullptr, rate);
    }
};

// Values fill the parameters in order. Surplus ones are ignored, and parameters beyond the list
// keep what makeEffect gave them.
inline Effect effectWith(EffectType type, std::vector<double> values)
{
    Effect e = makeEffect(type);
    for (std::size_t i = 0; i < values.size() && i < e.params.size(); ++i)
        e.params[i].value = values[i];
    return e;
}

struct Output {
    std::vector<float> left, right;
    // The buffers start at zero, which matters because renderMix adds to what they hold.
    explicit Output(int n) : left(static_cast<std::size_t>(n)), right(static_cast<std::size_t>(n)) {}
};

inline Output render(mix::MixSnapshot& snap, double start, double rate, int frames, double sampleRate = 48000,
                     float* peaks = nullptr)
{
    Output out(frames);
    mix::renderMix(snap, start, rate, frames, sampleRate, out.left.data(), out.right.data(), peaks);
    return out;
}

// The mix benchmark's project: 32 tracks, each one 20 s clip of 44.1 kHz noise under a track EQ using all
// seven sections and a compressor.
inline MixProject thirtyTwoTracks()
{
    MixProject p;
    auto& s = p.sequence(1, 32);
    p.media[1] = noiseAudio(44100 * 20, 44100);
    for (auto& track : s.audio) {
        track.effects = {effectWith(EffectType::parametricEq, {60, 3, 1500, -4, 1.2, 2, 15000}),
                         effectWith(EffectType::dynamics, {-30, 4, 10, 120, 3})};
        // 500 frames at the default 25 fps are the 20 s that the noise lasts.
        MixProject::audioClip(track, 1, 0, 25 * 20);
    }
    return p;
}

} // namespace lirvo::testing
