// Reading and writing a large project, beside RapidJSON parsing and writing the same text as the
// reference for what a general JSON library costs.
#include "model/catalogue/EffectCatalogue.h"
#include "model/io/ProjectFile.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <filesystem>
#include <string>

namespace lirvo {
namespace {

// The counts multiply: raising this one adds 5 x 500 clips and 250 captions, and changes the size
// of the text that each benchmark except the single-clip one works on.
constexpr int kSequences = 4;
constexpr int kClipsPerTrack = 500; // 4 sequences x 5 tracks x 500 = 10,000 clips
constexpr int kCaptionsPerSequence = 250;

Project largeProject()
{
    Project project;
    // Ids run from 1 to 50 without gaps, because the clips below pick their media as 1 + c % 50.
    // Clip 49 gets media 50 and clip 50 starts again at 1.
    for (int m = 1; m <= 50; ++m) {
        MediaItem item;
        item.id = m;
        item.path = "/media/shot_" + std::to_string(m) + ".mp4";
        item.name = "shot_" + std::to_string(m) + ".mp4";
        item.duration = 60.0;
        item.fps = 25.0;
        item.width = 1920;
        item.height = 1080;
        item.hasVideo = item.hasAudio = true;
        project.media.push_back(item);
    }
    for (int s = 0; s < kSequences; ++s) {
        Sequence sequence = makeDefaultSequence();
        sequence.id = s + 1;
        sequence.name = "Sequence " + std::to_string(s + 1);
        sequence.fps = 25.0;
        sequence.video.pop_back();
        sequence.audio.pop_back();
        sequence.audio.pop_back(); // V1, V2, A1 ... plus V3 for titles below: five tracks
        // A fresh default sequence is asked for its third video track, since the local one has
        // just lost its last. The default must therefore have at least three video tracks.
        sequence.video.push_back(makeDefaultSequence().video[2]);
        sequence.video.push_back(makeDefaultSequence().video[2]);
        for (std::size_t t = 0; t < sequence.video.size() + sequence.audio.size(); ++t) {
            const bool video = t < sequence.video.size();
            Track& track = video ? sequence.video[t] : sequence.audio[t - sequence.video.size()];
            const bool titles = video && t == 2;
            for (int c = 0; c < kClipsPerTrack; ++c) {
                Clip clip = sequence.newClip(titles ? ClipKind::text : video ? ClipKind::video : ClipKind::audio);
                clip.media = titles ? 0 : 1 + c % 50;
                clip.name = titles ? "Title" : "shot_" + std::to_string(1 + c % 50) + ".mp4";
                // Clips lie end to end: clip 499 starts at frame 24950 and ends at 25000, which is
                // 1000 s at 25 fps.
                clip.start = c * 50;
                clip.dur = 50;
                // Each clip starts one frame (0.04 s) later in its source than the one before. The
                // last starts at 19.96 s and plays 2 s, well inside the 60 s of source.
                clip.in = 0.04 * c;
                clip.srcLen = 60.0;
                clip.link = video ? 0 : c + 1;
                if (c % 4 == 0)
                    clip.tin = {TransitionType::crossDissolve, 10, 0, 0};
                // Up to two parameters of each effect a new clip comes with are animated, from
                // their value at frame 0 to half of it at frame 25, so keyframes make up a real
                // share of the text.
                for (Effect& effect : clip.effects)
                    for (std::size_t p = 0; p < effect.params.size() && p < 2; ++p)
                        effect.params[p].keys = {{0, effect.params[p].value}, {25, effect.params[p].value * 0.5, false, true, true}};
                // Clips 0, 10, 20 and so on carry an extra effect, 50 to a track; the title track
                // gets none.
                if (video && !titles && c % 10 == 0) {
                    Effect blur = makeEffect(EffectType::gaussianBlur);
                    blur.params[0].keys = {{0, 0.0}, {12, 20.0}, {40, 5.0, true}};
                    clip.effects.push_back(blur);
                }
                track.clips.push_back(std::move(clip));
            }
        }
        // Captions last 80 frames with gaps of 20. The last ends at frame 24980, inside the length
        // of the clips.
        for (int c = 0; c < kCaptionsPerSequence; ++c)
            sequence.captions.push_back({c * 100, c * 100 + 80, "Caption line number " + std::to_string(c)});
        // The first sequence goes into the project's own slot and the other three into its list.
        if (s == 0)
            project.sequence = std::move(sequence);
        else
            project.sequences.push_back(std::move(sequence));
    }
    return project;
}

const Project& sharedProject()
{
    // Built once, on first use, and then shared by the benchmarks, which must leave it unchanged.
    // Fetching it before the timed loop keeps the building out of the measurement.
    static const Project project = largeProject();
    return project;
}

const std::string& sharedText()
{
    static const std::string text = projectToJson(sharedProject());
    return text;
}

void setCounters(benchmark::State& state)
{
    // Takes the length of the project's text as the work of one iteration. Called after the loop,
    // so that creating the text for the first time is not timed.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(sharedText().size()));
}

void BM_ProjectWrite(benchmark::State& state)
{
    const Project& project = sharedProject();
    for (auto _ : state)
        benchmark::DoNotOptimize(projectToJson(project));
    setCounters(state);
}
BENCHMARK(BM_ProjectWrite)->Unit(benchmark::kMillisecond);

// The whole save: the text, the temporary file beside the project, its sync and the rename over the old one.
void BM_ProjectSave(benchmark::State& state)
{
    const Project& project = sharedProject();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "lirvo-project-save-bench";
    std::filesystem::create_directories(folder);
    const pelorin::File target((folder / "large.lirvo").string());
    for (auto _ : state)
        if (const auto error = writeProjectFile(target, project))
            state.SkipWithError(error->c_str());
    std::error_code ignored;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // end the run.
    std::filesystem::remove_all(folder, ignored);
    setCounters(state);
}
BENCHMARK(BM_ProjectSave)->Unit(benchmark::kMillisecond);

void BM_ProjectRead(benchmark::State& state)
{
    const std::string& text = sharedText();
    for (auto _ : state) {
        projectfile::ReadResult<Project> result = parseProject(text);
        if (!result.ok())
            state.SkipWithError(result.error.c_str());
        benchmark::DoNotOptimize(result);
    }
    setCounters(state);
}
BENCHMARK(BM_ProjectRead)->Unit(benchmark::kMillisecond);

void BM_RapidJsonParse(benchmark::State& state)
{
    const std::string& text = sharedText();
    for (auto _ : state) {
        // The document is created and destroyed inside the loop, so its allocations count as part
        // of the cost of parsing.
        rapidjson::Document document;
        document.Parse(text.data(), text.size());
        benchmark::DoNotOptimize(document.HasParseError());
    }
    setCounters(state);
}
BENCHMARK(BM_RapidJsonParse)->Unit(benchmark::kMillisecond);

void BM_RapidJsonWrite(benchmark::State& state)
{
    rapidjson::Document document;
    // Parsed once ahead of the loop, so that writing alone is timed.
    document.Parse(sharedText().data(), sharedText().size());
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 2);
        document.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    setCounters(state);
}
BENCHMARK(BM_RapidJsonWrite)->Unit(benchmark::kMillisecond);

void BM_ClipJson(benchmark::State& state)
{
    // Clip 0 meets both the c % 4 and the c % 10 condition, so it carries a transition and the
    // blur with its three keys.
    const Clip& clip = sharedProject().sequence.video[0].clips[0];
    for (auto _ : state)
        benchmark::DoNotOptimize(clipJson(clip));
}
BENCHMARK(BM_ClipJson);

} // namespace
} // namespace lirvo
