/*
 * Measures how much faster than real time a long project is mixed down to a WAV file. The
 * benchmark has sox make a noise file if there is none yet, builds a project whose tracks all
 * stream that file, and times only the mixdown call for its counter. It runs once without and once
 * with a loudness target. The source stays in the folder for later runs, while the mix is removed.
 */
#include "audio/Mixdown.h"

#include "audio/tests/MixFixtures.h"
#include "media/AudioStream.h"
#include "testsupport/Process.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

using lirvo::testing::MixProject;

namespace {

constexpr double kMinutes = 10.0;
constexpr double kSeconds = kMinutes * 60.0;
// Differs from the 48 kHz of the sequence, so every track needs its rate converted as well.
constexpr double kSourceRate = 44100.0;
// Clip lengths, keys and fades below count frames at this rate; ten minutes are 600 * 25 = 15,000
// frames.
constexpr double kFps = 25.0;
constexpr int kTracks = 8;

// The sources and the mix live on a memory file system, so the disk does not set the pace.
std::filesystem::path benchFolder()
{
    // Without this folder the system's temporary directory is used, and then the disk may count in
    // the result after all.
    const std::filesystem::path shm = "/dev/shm";
    return (std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path()) / "lirvo-mixdown-bench";
}

// Eight tracks of ten minutes streamed from a 44.1 kHz file, mixed at 48 kHz: fades at both ends, keyframed
// volume on every clip and an EQ on four tracks.
MixProject eightTracks(const std::string& source)
{
    MixProject p;
    auto& s = p.sequence(1, kTracks, kFps);
    s.audioRate = 48000;
    // One second longer than the clips, so that their ends do not run into the end of the file:
    // 44100 * 601 = 26,504,100 frames. The sox command below makes the same length, and the two
    // must change together.
    const auto frames = static_cast<std::uint64_t>(kSourceRate * (kSeconds + 1));
    for (int t = 0; t < kTracks; ++t) {
        auto streamed = std::make_shared<lirvo::AudioData>();
        streamed->sampleRate = kSourceRate;
        // Each track has its own stream object although all of them name the same file.
        streamed->stream = std::make_shared<lirvo::AudioStream>(source, frames, 2);
        p.media[t + 1] = streamed;
        auto& track = s.audio[static_cast<std::size_t>(t)];
        if (t % 2 == 0)
            track.effects = {lirvo::testing::effectWith(lirvo::EffectType::parametricEq, {80, 2, 2500, -3, 1, 1.5, 12000})};
        lirvo::Clip& clip = MixProject::audioClip(track, t + 1, 0, static_cast<std::int64_t>(kSeconds * kFps));
        clip.effects = {lirvo::testing::effectWith(lirvo::EffectType::volume, {-6})};
        // Keys at 0 s, 10 s, 6 min and 9 min 20 s keep the volume moving through most of the clip.
        clip.effects[0].params[0].keys = {{0, -20.0}, {250, -6.0}, {9000, -3.0}, {14000, -9.0}};
        clip.tin.type = lirvo::TransitionType::crossDissolve;
        // 50 frames are a fade of 2 s at each end.
        clip.tin.dur = 50;
        clip.tout.type = lirvo::TransitionType::crossDissolve;
        clip.tout.dur = 50;
    }
    return p;
}

// "x_real_time": seconds of mix written per second of wall time (goal 200, and 100 with a target).
void mixdownEightTracksTenMinutes(benchmark::State& state)
{
    const bool target = state.range(0) != 0;
    const std::filesystem::path folder = benchFolder();
    std::filesystem::create_directories(folder);
    const std::string source = (folder / "source-44k1.wav").string();
    // An existing file is used as it is, whatever its length. After a change to kMinutes or the
    // source rate, the old one has to be deleted by hand.
    if (!std::filesystem::exists(source)) {
        const auto made = lirvo::testing::runProcess({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", source, "synth",
                                                      std::to_string(kSeconds + 1), "pinknoise", "vol", "0.3"});
        if (made.exitCode != 0) {
            state.SkipWithError("sox could not make the source");
            return;
        }
    }
    const std::string output = (folder / "mix.wav").string();
    double wall = 0.0;
    for (auto _ : state) {
        // Built anew in each iteration so that the mixdown starts with unused streams. This lies
        // outside the wall sum, though inside the time the library shows.
        const MixProject p = eightTracks(source);
        // Holds p by reference, so it must not outlive the iteration. An id that is not in the
        // project throws from at() instead of giving null.
        const auto lookup = [&p](std::int32_t m) -> std::shared_ptr<const lirvo::AudioData> { return p.media.at(m); };
        const auto start = std::chrono::steady_clock::now();
        const std::string result = lirvo::mix::mixdownToWav(p.sequences.at(1), lookup, 0,
                                                            static_cast<std::int64_t>(kSeconds * kFps), output,
                                                            &p.sequences, nullptr, {}, target ? -16.0 : 0.0, -1.0);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The mixdown returns an error text, and an empty one means success.
        if (!result.empty())
            state.SkipWithError(result.c_str());
    }
    // Ten minutes mixed in 3 s of wall time give 600 / 3 = 200.
    state.counters["x_real_time"] = kSeconds * static_cast<double>(state.iterations()) / wall;
    std::filesystem::remove(output);
}
BENCHMARK(mixdownEightTracksTenMinutes)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
