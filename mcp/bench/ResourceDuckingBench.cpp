// Reading the timeline resource against get_timeline with every effect, and a ducking call over an hour of
// dialogue and music against one activity pass of the editor over the same hour, each pair in one run.
// Google Benchmark's time per call is the figure; the pairs are compared by it.

#include "editor/Editor.h"
#include "mcp/LirvoResources.h"
#include "mcp/LirvoTools.h"
#include "mcp/Server.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/edit/EditPlacement.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/core/FileOutputStream.h"
#include "pelorin/formats/wav/WavWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

namespace {

using namespace lirvo;

// An editor with the tools and resources registered, as the MCP service holds it.
struct Host {
    Host()
    {
        pelorin::MessageLoop::instance().setMessageThread();
        setenv("LIRVO_AUTOSAVE_DIR", "/tmp/lirvo-tools3-bench-autosave", 1);
        editor = std::make_unique<Editor>();
        editor->stopTimer();
        mcp::registerLirvoTools(server, *editor);
        mcp::registerLirvoResources(server, *editor);
    }
    std::string rpc(const std::string& method, const std::string& params)
    {
        return server.handleText(R"({"jsonrpc":"2.0","id":1,"method":")" + method + R"(","params":)" + params + "}",
                                 session);
    }
    std::unique_ptr<Editor> editor;
    mcp::Server server{"lirvo", "Lirvo", "0.1.0"};
    mcp::Session session;
};

// 10000 clips in linked pairs over six video and six audio tracks, each picture with a keyframed blur.
Host& timelineHost()
{
    static Host host = [] {
        Host h;
        Sequence& s = h.editor->sequence;
        while (s.video.size() < 6)
            s.addTrack(TrackType::video);
        while (s.audio.size() < 6)
            s.addTrack(TrackType::audio);
        for (int i = 0; i < 5000; ++i) {
            Clip picture = s.newClip(ClipKind::video);
            Clip sound = s.newClip(ClipKind::audio);
            picture.start = sound.start = static_cast<std::int64_t>(i / 6) * 60;
            picture.dur = sound.dur = 50;
            picture.link = sound.link = i + 1;
            Effect blur = makeEffect(EffectType::gaussianBlur);
            blur.params[0].keys = {Keyframe{0, 0.0}, Keyframe{25, 10.0}, Keyframe{49, 0.0}};
            picture.effects.push_back(std::move(blur));
            edit::placeClip(s, TrackRef{TrackType::video, i % 6}, std::move(picture));
            edit::placeClip(s, TrackRef{TrackType::audio, i % 6}, std::move(sound));
        }
        return h;
    }();
    return host;
}

// An hour of speech-like bursts (3 s on, 2 s off) at 8 kHz, as dialogue on A1 and as music on A2.
struct HourOfDialogue {
    HourOfDialogue()
    {
        constexpr double kRate = 8000.0;
        constexpr std::int64_t kFrames = 3600 * 8000;
        const std::string path = (std::filesystem::temp_directory_path() / "lirvo-tools3-bench-hour.wav").string();
        {
            pelorin::AudioWriterOptions options;
            options.sampleRate = kRate;
            options.numChannels = 2;
            options.bitsPerSample = 16;
            pelorin::WavWriter writer(std::make_unique<pelorin::FileOutputStream>(path), options);
            std::mt19937 random(7);
            std::normal_distribution<float> noise(0.0f, 0.2f);
            std::vector<float> block(8000);
            for (std::int64_t at = 0; at < kFrames; at += 8000) {
                const bool speaking = (at / 8000) % 5 < 3;
                for (float& sample : block)
                    sample = speaking ? noise(random) : 0.0f;
                const float* channels[] = {block.data(), block.data()};
                writer.writeFloat(channels, static_cast<std::int64_t>(block.size()));
            }
        }
        Editor& editor = *host.editor;
        editor.mediaPool.streamThresholdSeconds = 4000.0; // held in memory, as a short file would be
        editor.importMedia({pelorin::File(path)});
        const std::int32_t media = editor.mediaPool.list().back().id;
        while (!editor.mediaPool.audio(media)) {
            pelorin::MessageLoop::instance().drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        dialogue = editor.placeMedia(media, -1, -1, 0, -1, 0, true, true, false).front();
        music = editor.placeMedia(media, -1, -1, 0, -1, 1, true, true, false).front();
        editor.perform("Types", [this](Sequence& s) {
            s.findClip(dialogue)->audioType = AudioRole::dialogue;
            s.findClip(music)->audioType = AudioRole::music;
        });
        std::filesystem::remove(path);
    }
    Host host;
    std::int32_t dialogue = 0;
    std::int32_t music = 0;
};

HourOfDialogue& hour()
{
    static HourOfDialogue h;
    return h;
}

void BM_R_GetTimelineWithEffects(benchmark::State& state)
{
    Host& h = timelineHost();
    const std::string params = R"({"name":"get_timeline","arguments":{"include_effects":true}})";
    for (auto _ : state)
        benchmark::DoNotOptimize(h.rpc("tools/call", params));
}
BENCHMARK(BM_R_GetTimelineWithEffects)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ReadTimelineResource(benchmark::State& state)
{
    Host& h = timelineHost();
    for (auto _ : state)
        benchmark::DoNotOptimize(h.rpc("resources/read", R"({"uri":"lirvo://timeline"})"));
}
BENCHMARK(BM_ReadTimelineResource)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_R_ActivityRegionsOfAnHour(benchmark::State& state)
{
    HourOfDialogue& h = hour();
    const Clip clip = *h.host.editor->sequence.findClip(h.dialogue);
    for (auto _ : state)
        benchmark::DoNotOptimize(h.host.editor->activityRegions(clip, 6.0));
}
BENCHMARK(BM_R_ActivityRegionsOfAnHour)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GenerateDuckingOverAnHour(benchmark::State& state)
{
    HourOfDialogue& h = hour();
    const std::string params = R"({"name":"generate_ducking","arguments":{}})";
    for (auto _ : state)
        benchmark::DoNotOptimize(h.host.rpc("tools/call", params));
}
BENCHMARK(BM_GenerateDuckingOverAnHour)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
