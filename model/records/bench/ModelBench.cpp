/*
 * Times keyframe evaluation, source-time lookup under a speed curve, and finding a clip by id,
 * with slower references beside them that reach the answer by scanning, summing or walking. The
 * inputs come from generators with fixed seeds, so a benchmark and its reference work on the same
 * curve and each run repeats the same work. The global allocation operators are replaced for the
 * whole program to feed one counter, which BM_ParamValueAt reads before and after its loop.
 */
#include "model/catalogue/EffectCatalogue.h"
#include "model/catalogue/Param.h"
#include "model/records/Clip.h"
#include "model/records/Sequence.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

// Counts every allocation of the process, so that the benchmarks can report allocations per call.
// GCC flags the replaced pair as mismatched once it inlines one side; they match (malloc and free).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<std::int64_t> allocations{0};
}
void* operator new(std::size_t size)
{
    // Relaxed order is enough because only the total matters; no other data is published through
    // this counter.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may return null for a size of 0, which would be mistaken for running out of memory,
    // so one byte is asked for instead.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form must be replaced too, since the compiler may call either one for memory that came
// from malloc.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using lirvo::Clip;
using lirvo::Keyframe;
using lirvo::Param;

// The case of the speed requirement: a 2-hour clip at 60 fps with 50 speed keys, 100,000 calls.
constexpr double kFps = 60.0;
// 432,000 frames.
constexpr std::int64_t kClipFrames = 2 * 3600 * 60;
constexpr int kSpeedKeys = 50;
constexpr int kCalls = 100000;

Param speedCurve()
{
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> percent(10, 400);
    Param curve;
    for (int k = 0; k < kSpeedKeys; ++k) {
        // Multiplying before dividing puts the last key exactly on frame 432,000. Dividing first
        // would give steps of 8,816 and end the curve at 431,984.
        Keyframe key{kClipFrames * k / (kSpeedKeys - 1), percent(random)};
        // The three remainders mix the segment shapes: 0-1 eases in, 2-3 eases out, 5-6 is held,
        // 6-7 eases at both ends and 7-8 is linear.
        key.easeIn = k % 3 == 1;
        key.easeOut = k % 4 == 2;
        key.hold = k % 7 == 5;
        curve.keys.push_back(key);
    }
    return curve;
}

Clip remappedClip()
{
    Clip clip;
    clip.start = 1000;
    clip.dur = kClipFrames;
    clip.effects.push_back(lirvo::makeEffect(lirvo::EffectType::timeRemapping));
    // Replaces the whole parameter, so the effect's preset value and keys do not matter.
    clip.effects.back().params[0] = speedCurve();
    return clip;
}

std::vector<double> randomPositions(std::int64_t start, int count)
{
    std::mt19937_64 random(9);
    std::uniform_real_distribution<double> position(double(start), double(start + kClipFrames));
    std::vector<double> positions(static_cast<std::size_t>(count));
    for (double& p : positions)
        p = position(random);
    return positions;
}

std::vector<std::int64_t> randomFrames(int count)
{
    std::mt19937_64 random(3);
    // Reaches 100 frames beyond both ends of the curve, so the shortcuts before the first key and
    // after the last are timed as well.
    std::uniform_int_distribution<std::int64_t> frame(-100, kClipFrames + 100);
    std::vector<std::int64_t> frames(static_cast<std::size_t>(count));
    for (auto& f : frames)
        f = frame(random);
    return frames;
}

// Reference: the same evaluation with the segment found by scanning from the front.
double valueByScan(const Param& p, std::int64_t frame)
{
    const auto& keys = p.keys;
    // Needs at least one key. The two end checks also guarantee that the scan below stops: the
    // last key lies after `frame`, so `i` cannot run off the list.
    if (frame <= keys.front().frame)
        return keys.front().value;
    if (frame >= keys.back().frame)
        return keys.back().value;
    std::size_t i = 1;
    while (keys[i].frame <= frame)
        ++i;
    const Keyframe& k0 = keys[i - 1];
    const Keyframe& k1 = keys[i];
    if (k0.hold)
        return k0.value;
    // The scan leaves k0.frame <= frame < k1.frame, so the divisor is at least 1 and `e` stays
    // below 1.
    const double e = double(frame - k0.frame) / double(k1.frame - k0.frame);
    // A quarter of the way through (e = 0.25), `s` is 0.25 when linear, 0.15625 eased at both
    // ends, 0.0625 with only easeOut on the first key and 0.4375 with only easeIn on the second.
    double s = e;
    if (k0.easeOut && k1.easeIn)
        s = e * e * (3 - 2 * e);
    else if (k0.easeOut)
        s = e * e;
    else if (k1.easeIn)
        s = 1 - (1 - e) * (1 - e);
    return k0.value + (k1.value - k0.value) * s;
}

void reportAllocations(benchmark::State& state, std::int64_t before, std::int64_t calls)
{
    state.counters["allocs/call"] = double(allocations.load() - before) / double(calls);
}

void BM_ParamValueAt(benchmark::State& state)
{
    const Param curve = speedCurve();
    const std::vector<std::int64_t> frames = randomFrames(4096);
    // Read after the curve and the frames are built, so that their allocations stay out of the
    // figure.
    const std::int64_t before = allocations.load();
    std::int64_t calls = 0;
    for (auto _ : state) {
        for (std::int64_t f : frames)
            benchmark::DoNotOptimize(curve.valueAt(f));
        calls += std::int64_t(frames.size());
    }
    // Must come before anything else that allocates, as the counter covers the whole process.
    reportAllocations(state, before, calls);
    state.SetItemsProcessed(calls);
}
BENCHMARK(BM_ParamValueAt);

void BM_ParamValueAt_LinearScanReference(benchmark::State& state)
{
    const Param curve = speedCurve();
    const std::vector<std::int64_t> frames = randomFrames(4096);
    std::int64_t calls = 0;
    for (auto _ : state) {
        for (std::int64_t f : frames)
            benchmark::DoNotOptimize(valueByScan(curve, f));
        calls += std::int64_t(frames.size());
    }
    state.SetItemsProcessed(calls);
}
BENCHMARK(BM_ParamValueAt_LinearScanReference);

// 100,000 calls per iteration, so the time per iteration is the figure the requirement bounds (20 ms).
void BM_SourceTimeAt_Remap100k(benchmark::State& state)
{
    const Clip clip = remappedClip();
    const std::vector<double> positions = randomPositions(clip.start, kCalls);
    benchmark::DoNotOptimize(clip.sourceTimeAt(positions.front(), kFps)); // the sums, built once
    for (auto _ : state)
        for (double p : positions)
            benchmark::DoNotOptimize(clip.sourceTimeAt(p, kFps));
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_SourceTimeAt_Remap100k)->Unit(benchmark::kMillisecond);

// The same with the curve edited before every batch: the sums are rebuilt each time.
void BM_SourceTimeAt_Remap100k_AfterEachEdit(benchmark::State& state)
{
    Clip clip = remappedClip();
    const std::vector<double> positions = randomPositions(clip.start, kCalls);
    // A reference into the clip, valid because nothing below resizes its effects or parameters.
    Param& curve = clip.effects.back().params[0];
    for (auto _ : state) {
        // Key 1 sits at frame 8,816 and shapes the segments on both sides, so the running sums
        // change from the first segment onwards. The value keeps growing, so no iteration returns
        // to an earlier curve.
        curve.keys[1].value += 0.5;
        for (double p : positions)
            benchmark::DoNotOptimize(clip.sourceTimeAt(p, kFps));
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_SourceTimeAt_Remap100k_AfterEachEdit)->Unit(benchmark::kMillisecond);

// Reference: summing every frame on each call, as the rule reads. 100 calls per iteration.
void BM_SourceTimeAt_SumEveryFrameReference(benchmark::State& state)
{
    const Clip clip = remappedClip();
    const Param& curve = clip.effects.back().params[0];
    // Only 100 positions, as each one adds up about 216,000 frames on average.
    const std::vector<double> positions = randomPositions(clip.start, 100);
    for (auto _ : state)
        for (double p : positions) {
            const double elapsed = p - double(clip.start);
            const auto whole = std::int64_t(std::floor(elapsed));
            double s = 0;
            for (std::int64_t f = 0; f < whole; ++f)
                s += curve.valueAt(f) / 100.0;
            // The frame under way counts by the part of it that has passed: at 2.25 frames, frames
            // 0 and 1 count in full and frame 2 by a quarter.
            s += curve.valueAt(whole) * (elapsed - double(whole)) / 100.0;
            benchmark::DoNotOptimize(clip.in + s / kFps * clip.speed);
        }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_SourceTimeAt_SumEveryFrameReference)->Unit(benchmark::kMillisecond);

void BM_SourceTimeAt_Plain(benchmark::State& state)
{
    // No remapping effect is added, so this gives the cost of a lookup that has no curve to sum.
    Clip clip;
    clip.speed = 1.5;
    const std::vector<double> positions = randomPositions(0, 4096);
    for (auto _ : state)
        for (double p : positions)
            benchmark::DoNotOptimize(clip.sourceTimeAt(p, kFps));
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_SourceTimeAt_Plain);

} // namespace

namespace {

// 10,000 clips on 4 + 4 tracks, the size of the editing dialogs' goal.
lirvo::Sequence tenThousandClips()
{
    lirvo::Sequence s;
    for (int t = 0; t < 4; ++t) {
        s.addTrack(lirvo::TrackType::video);
        s.addTrack(lirvo::TrackType::audio);
    }
    // Each run of eight clips fills one 10-frame slot across all eight tracks, giving 1,250
    // adjacent clips per track in start order. Clip 13, for example, is audio, goes to track index
    // 2 (13 / 2 % 4) and starts at frame 10.
    for (int i = 0; i < 10000; ++i) {
        Clip clip = s.newClip(i % 2 ? lirvo::ClipKind::audio : lirvo::ClipKind::video);
        clip.start = std::int64_t(i / 8) * 10;
        clip.dur = 10;
        (i % 2 ? s.audio : s.video)[std::size_t(i / 2 % 4)].clips.push_back(std::move(clip));
    }
    return s;
}

// Finding a clip by id once its place is known, and the first answer after a change that the places
// cannot check (they are made again), against a walk to the last clip.
void BM_FindClipKnownPlace(benchmark::State& state)
{
    const lirvo::Sequence s = tenThousandClips();
    // The clip added last, on the last audio track, which a walk through video and then audio
    // meets at the very end.
    const std::int32_t last = s.audio.back().clips.back().id;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.findClip(last));
}
BENCHMARK(BM_FindClipKnownPlace);

void BM_FindClipFirstAfterAChange(benchmark::State& state)
{
    lirvo::Sequence s = tenThousandClips();
    const std::int32_t last = s.audio.back().clips.back().id;
    for (auto _ : state) {
        // All three calls are inside the timed loop, so the figure covers the forgetting and the
        // lookup of -5 as well as the final search.
        s.places.forget();
        benchmark::DoNotOptimize(s.locateClip(-5));
        benchmark::DoNotOptimize(s.findClip(last));
    }
}
BENCHMARK(BM_FindClipFirstAfterAChange)->Unit(benchmark::kMicrosecond);

void BM_FindClipWalkReference(benchmark::State& state)
{
    const lirvo::Sequence s = tenThousandClips();
    const std::int32_t last = s.audio.back().clips.back().id;
    for (auto _ : state) {
        // The walk has no early exit, so each iteration visits all 10,000 clips whichever id is
        // sought.
        const Clip* found = nullptr;
        for (const auto* tracks : {&s.video, &s.audio})
            for (const lirvo::Track& track : *tracks)
                for (const Clip& clip : track.clips)
                    if (clip.id == last)
                        found = &clip;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FindClipWalkReference)->Unit(benchmark::kMicrosecond);

} // namespace
