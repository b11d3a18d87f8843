/*
 * Measures what playback and recording cost and reports it as named counters beside the usual
 * benchmark times. Two benchmarks drive the playback engine: one calls its block function directly
 * next to the bare renderer, the other lets a null device call it while the benchmark thread keeps
 * changing the transport. The other two fill the recorder's ring with the writer held back, then
 * time either the pushes or the drain to the file. Thread CPU time is used for the audio blocks
 * and wall time for the recorder.
 */
#include "audio/PlaybackEngine.h"
#include "audio/VoiceRecorder.h"

#include "audio/tests/EngineFixtures.h"
#include "audio/tests/MixFixtures.h"
#include "pelorin/audio/NullDevice.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/ThreadCpuClock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using lirvo::PlaybackEngine;
using lirvo::VoiceRecorder;
using lirvo::testing::MixProject;
using Cpu = lirvo::testing::ThreadCpuClock;

constexpr int kRate = 48000;
constexpr int kBlock = 1024;

// The engine's block against the renderer alone on the same positions, alternating block by block, so a
// load on the machine weighs on both alike ("audioBlock_over_renderMix", goal at most 1.05).
void audioBlockAgainstRenderMix(benchmark::State& state)
{
    const MixProject p = lirvo::testing::thirtyTwoTracks();
    // A separate build from the engine's, so the two sides share no mix object.
    auto direct = p.build(1);
    PlaybackEngine engine(lirvo::testing::noDeviceTypes);
    engine.setMixSnapshot(p.build(1));
    std::vector<float> left(kBlock), right(kBlock), peaks(64);
    float* outputs[2] = {left.data(), right.data()};
    double position = 0.5;
    engine.setPosition(position);
    engine.play(1.0);
    Cpu::duration mixTime{}, blockTime{};
    for (auto _ : state) {
        auto begin = Cpu::now();
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        lirvo::mix::renderMix(*direct, position, 1.0, kBlock, kRate, left.data(), right.data(), peaks.data());
        benchmark::DoNotOptimize(left.data());
        auto middle = Cpu::now();
        engine.audioBlock(nullptr, 0, outputs, 2, kBlock);
        benchmark::DoNotOptimize(left.data());
        auto end = Cpu::now();
        mixTime += middle - begin;
        blockTime += end - middle;
        // Follows the engine's own playhead at rate 1: 1024 / 48000 is about 21.3 ms a block, so
        // after 821 blocks the position passes 18 s and both sides go back to 0.5 s.
        position += static_cast<double>(kBlock) / kRate;
        if (position > 18) {
            position = 0.5;
            engine.setPosition(position);
        }
    }
    // 1.02 would mean the engine adds 2 % to the renderer; the lower bound of 1 avoids a division
    // by zero.
    state.counters["audioBlock_over_renderMix"] =
        static_cast<double>(blockTime.count()) / static_cast<double>(std::max<Cpu::rep>(mixTime.count(), 1));
}
BENCHMARK(audioBlockAgainstRenderMix)->Unit(benchmark::kMicrosecond);

// Plays the 32-track project on a null device for three seconds with seeks, loop wraps, rate changes,
// scrubs and mix swaps: the audio thread's CPU share of the wall time ("cpu_share", goal at most 0.03)
// and its slowest block as a share of the period ("slowest_block_share", goal at most 0.25).
class TimedDevice final : public pelorin::AudioIODeviceCallback {
public:
    // At 48 kHz this is 10 ms, the time available for one block.
    static constexpr int kPeriod = 480;

    explicit TimedDevice(PlaybackEngine& engine) : engine_(engine)
    {
        pelorin::AudioDeviceSetup setup;
        setup.outputChannels = 2;
        setup.bufferSize = kPeriod;
        std::string error;
        device_.open(setup, this, error);
    }
    // Closed explicitly because the counters are declared after `device_` and so destroyed before
    // it; a late callback would otherwise write to dead members.
    ~TimedDevice() override { device_.close(); }

    void audioBlock(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                    int frames) override
    {
        const auto begin = Cpu::now();
        engine_.audioBlock(inputs, numInputs, outputs, numOutputs, frames);
        const auto spent = (Cpu::now() - begin).count();
        cpu_.fetch_add(spent);
        if (spent > slowest_.load())
            slowest_.store(spent);
    }
    void stop() { device_.close(); }
    Cpu::rep cpu() const { return cpu_.load(); }
    Cpu::rep slowest() const { return slowest_.load(); }

private:
    PlaybackEngine& engine_;
    pelorin::NullDevice device_;
    std::atomic<Cpu::rep> cpu_{0};
    std::atomic<Cpu::rep> slowest_{0};
};

void nullDevicePlayback(benchmark::State& state)
{
    const MixProject p = lirvo::testing::thirtyTwoTracks();
    std::vector<std::shared_ptr<lirvo::mix::MixSnapshot>> mixes;
    for (int i = 0; i < 4; ++i)
        mixes.push_back(p.build(1));
    for (auto _ : state) {
        PlaybackEngine engine(lirvo::testing::noDeviceTypes);
        engine.setMixSnapshot(mixes[0]);
        engine.setPosition(1.0);
        engine.play(1.0);
        const auto wallBegin = std::chrono::steady_clock::now();
        TimedDevice device(engine);
        // 30 steps of 100 ms make the three seconds, and each of the six cases comes up five
        // times.
        for (int step = 0; step < 30; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            switch (step % 6) {
            case 0: engine.setPosition(2.0 + step * 0.3); break;
            // A loop of 50 ms is shorter than the step, so playback wraps about twice before the
            // next change.
            case 1: engine.setLoopRange(4.0, 4.05); engine.setPosition(4.0); break;
            case 2: engine.setLoopRange(0.0, 0.0); engine.play(2.0); break;
            // Reached at steps 3, 9, 15, 21 and 27, which pick mixes 3, 1, 3, 1 and 3: each swap
            // brings in a different one.
            case 3: engine.setMixSnapshot(mixes[static_cast<std::size_t>(step % 4)]); engine.play(-1.0); break;
            case 4: engine.stop(); engine.scrub(5.0, 0.07); break;
            default: engine.setPosition(6.0); engine.play(1.0); break;
            }
        }
        // Stopped before the counters are read, so no block is added in between.
        device.stop();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBegin).count();
        // The clock counts are taken as nanoseconds: 60 ms of CPU time in 3 s gives 0.02.
        state.counters["cpu_share"] = static_cast<double>(device.cpu()) * 1e-9 / wall;
        state.counters["slowest_block_share"] =
            static_cast<double>(device.slowest()) * 1e-9 / (static_cast<double>(TimedDevice::kPeriod) / kRate);
    }
}
// One pass sleeps for three seconds itself, and the counters are overwritten by each pass.
BENCHMARK(nullDevicePlayback)->Iterations(1)->Unit(benchmark::kMillisecond);

// One device block of input into the ring (goal at most 2 µs). Each round fills a fresh ring almost to
// the brim with the writer held, so every push copies its whole block.
void recorderPush(benchmark::State& state)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "lirvo-push-bench";
    std::filesystem::create_directories(folder);
    VoiceRecorder recorder;
    std::vector<float> left(kBlock, 0.25f), right(kBlock, -0.25f);
    const float* inputs[2] = {left.data(), right.data()};
    // 1,048,576 / 1024 - 1 = 1023 pushes leave one block free, so no push is cut short.
    constexpr int kPushes = static_cast<int>(VoiceRecorder::kRingFrames / kBlock) - 1;
    double seconds = 0.0;
    for (auto _ : state) {
        recorder.start((folder / "push.wav").string(), kRate);
        // Set after the start, while the ring is still empty; `stop` gets past the hold, and the
        // drain it waits for lies outside the timed span.
        recorder.holdWriterForTesting(true);
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < kPushes; ++i)
            recorder.push(inputs, 2, kBlock);
        const auto end = std::chrono::steady_clock::now();
        const double spent = std::chrono::duration<double>(end - begin).count();
        seconds += spent;
        state.SetIterationTime(spent);
        recorder.stop();
    }
    std::filesystem::remove_all(folder);
    state.counters["us_per_push"] = seconds * 1e6 / (static_cast<double>(state.iterations()) * kPushes);
}
BENCHMARK(recorderPush)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// A ringful of input written out to 24-bit WAV on tmpfs: seconds of sound per second of writing
// ("times_real_time", goal at least 50).
void recorderDrain(benchmark::State& state)
{
    const std::filesystem::path shm = "/dev/shm";
    const std::filesystem::path folder =
        (std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path()) / "lirvo-drain-bench";
    std::filesystem::create_directories(folder);
    std::vector<float> left(kBlock), right(kBlock);
    for (int i = 0; i < kBlock; ++i)
        left[static_cast<std::size_t>(i)] = 0.5f * std::sin(i * 0.01f), right[static_cast<std::size_t>(i)] = -left[static_cast<std::size_t>(i)];
    const float* inputs[2] = {left.data(), right.data()};
    constexpr std::uint64_t kFrames = VoiceRecorder::kRingFrames;
    double seconds = 0.0, sound = 0.0;
    for (auto _ : state) {
        VoiceRecorder recorder;
        recorder.start((folder / "drain.wav").string(), kRate);
        recorder.holdWriterForTesting(true);
        // 1024 pushes of 1024 frames fill the ring exactly, so nothing is dropped.
        for (std::uint64_t at = 0; at < kFrames; at += kBlock)
            recorder.push(inputs, 2, kBlock);
        // The span covers the whole drain, the closing of the file and whatever is left of the
        // writer's last 10 ms sleep.
        const auto begin = std::chrono::steady_clock::now();
        recorder.holdWriterForTesting(false);
        const std::uint64_t written = recorder.stop();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // Counts frames the file took: a full ring is about 21.8 s of sound, so the goal of 50
        // allows about 0.44 s.
        sound += static_cast<double>(written) / kRate;
    }
    std::filesystem::remove_all(folder);
    state.counters["times_real_time"] = sound / seconds;
}
BENCHMARK(recorderDrain)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
