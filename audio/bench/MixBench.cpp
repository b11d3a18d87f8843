/*
 * Times the mixer, the loudness meter and the snapshot builder with Google Benchmark, and reports
 * the results as named counters. One benchmark renders a 32-track project block by block, one sets
 * loudness measurement against the ffmpeg program, and one sets building a snapshot against
 * copying the sequences it is built from. They share the sample rate but no state, and prepare
 * their projects and noise before the timed loop. The two comparisons take their own clock
 * readings, both sides within the same iteration, so a change in machine load tends to fall on
 * both sums.
 */
#include "audio/LoudnessMeter.h"
#include "audio/MixSnapshot.h"

#include "audio/tests/MixFixtures.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>

using lirvo::Clip;
using lirvo::testing::MixProject;
using lirvo::testing::thirtyTwoTracks;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 1024;

// CPU time of one second of playback ("cpu_ms_per_s", goal 30), and per track, frame and stage.
void renderMixThirtyTwoTracks(benchmark::State& state)
{
    // Project and snapshot are built once, ahead of the loop, so the timings hold rendering alone.
    const MixProject p = thirtyTwoTracks();
    auto snap = p.build(1);
    std::vector<float> left(kBlock), right(kBlock), peaks(64);
    double position = 0.5;
    std::int64_t frames = 0;
    for (auto _ : state) {
        // Clearing happens inside the timed loop and so counts towards the result. It gives each
        // call silent buffers instead of the previous block's output.
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        lirvo::mix::renderMix(*snap, position, 1.0, kBlock, kRate, left.data(), right.data(), peaks.data());
        benchmark::DoNotOptimize(left.data());
        position += static_cast<double>(kBlock) / kRate;
        // A block advances 1024 / 48000 s, about 21.3 ms, so one lap from 0.5 s to 18 s takes
        // about 821 blocks before it wraps.
        if (position > 18)
            position = 0.5;
        frames += kBlock;
    }
    const double seconds = static_cast<double>(frames) / kRate;
    state.counters["cpu_ms_per_s"] =
        benchmark::Counter(seconds * 1000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Stages per track-frame: reading the clip, the EQ, the compressor, fader and sum.
    state.counters["ns_per_track_frame_stage"] = benchmark::Counter(
        static_cast<double>(frames) * 32 * 4 * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(renderMixThirtyTwoTracks)->Unit(benchmark::kMicrosecond);

// Ten minutes of 48 kHz stereo noise, measured by us and by ffmpeg (net of a pass-through run) in turn;
// "ours_over_ffmpeg" below 1 means faster.
void measureLoudnessAgainstFfmpeg(benchmark::State& state)
{
    constexpr std::int64_t kFrames = std::int64_t(kRate) * 600;
    std::vector<float> left(static_cast<std::size_t>(kFrames)), right(left.size());
    // A fixed seed gives the same noise in every run, so results can be compared between runs.
    std::mt19937 random(5);
    std::normal_distribution<float> normal(0.0f, 0.1f);
    for (std::size_t i = 0; i < left.size(); ++i)
        left[i] = normal(random), right[i] = normal(random);
    lirvo::testing::ScratchFolder folder;
    std::string bytes(left.size() * 8, '\0');
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Interleaves the channels as ffmpeg is told to read them: frame i takes bytes 8i to 8i +
        // 7, left first, so frame 1 has left at 8 and right at 12. The bytes are copied in the
        // machine's own order, which matches f32le on a little-endian machine.
        std::memcpy(bytes.data() + 8 * i, &left[i], 4);
        std::memcpy(bytes.data() + 8 * i + 4, &right[i], 4);
    }
    const std::string path = folder.write("ten-minutes.f32", bytes).getPath();
    bytes.clear();
    const auto ffmpeg = [&](const std::string& filter) {
        const auto begin = std::chrono::steady_clock::now();
        lirvo::testing::runProcess({"ffmpeg", "-hide_banner", "-nostats", "-f", "f32le", "-ar", "48000", "-ac", "2", "-i",
                                    path, "-af", filter, "-f", "null", "-"});
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    };
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(lirvo::dsp::measureLoudness(left.data(), right.data(), kFrames, kRate));
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // Both runs start a process and decode the same file, so the difference leaves the
        // filter's own time: 6 s less 2 s counts as 4 s.
        theirs += ffmpeg("ebur128=peak=true") - ffmpeg("anull");
    }
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["ffmpeg_net_s"] = theirs / static_cast<double>(state.iterations());
    // A ratio of the two sums; the iteration count would cancel out.
    state.counters["ours_over_ffmpeg"] = ours / theirs;
}
BENCHMARK(measureLoudnessAgainstFfmpeg)->Iterations(2)->Unit(benchmark::kMillisecond);

// The 10,000-clip project: live 8,000 clips on 4 + 4 tracks, keys on every third, two stored sequences
// of 1,000. D is copying the live and stored sequences; "build_over_copy" is the goal's ratio (≤ 1).
void buildSnapshotAgainstCopy(benchmark::State& state)
{
    MixProject p;
    p.media[1] = lirvo::testing::noiseAudio(48000, 48000);
    const auto fill = [](lirvo::Sequence& s, int clipsPerTrack) {
        // One video track for each audio track, because the loop below fills them in pairs.
        s.video.resize(s.audio.size());
        for (std::size_t t = 0; t < s.audio.size(); ++t)
            for (int c = 0; c < clipsPerTrack; ++c) {
                for (auto* track : {&s.video[t], &s.audio[t]}) {
                    // Clips lie end to end, 50 frames each: clip 0 starts at 0, clip 1 at 50. The
                    // helper makes audio clips, so those on video tracks have their kind changed
                    // afterwards.
                    Clip& clip = MixProject::audioClip(*track, 1, c * 50, 50);
                    if (track == &s.video[t])
                        clip.kind = lirvo::ClipKind::video;
                    clip.effects = {lirvo::makeEffect(lirvo::EffectType::volume)};
                    if (c % 3 == 0)
                        clip.effects[0].params[0].keys = {{0, 0.0}, {25, -6.0}};
                }
            }
    };
    fill(p.sequence(1, 4), 1000);
    fill(p.sequence(2, 1), 500);
    fill(p.sequence(3, 1), 500);
    double build = 0, copy = 0;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        // The returned snapshot is a temporary that goes at the end of this statement, so letting
        // go of it is timed too. The copy below lives until the iteration ends, after its clock
        // has been read.
        benchmark::DoNotOptimize(p.build(1));
        build += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        begin = std::chrono::steady_clock::now();
        auto copied = p.sequences;
        benchmark::DoNotOptimize(copied);
        copy += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    state.counters["build_over_copy"] = build / copy;
}
BENCHMARK(buildSnapshotAgainstCopy)->Unit(benchmark::kMillisecond);

} // namespace
