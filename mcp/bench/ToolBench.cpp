// The editor's tools through the protocol core on a large project, against the editor's own costs in the
// same run: R_perform (Editor::perform of an empty edit) for the edits, R_json (sequenceJson) for the
// timeline view. Each benchmark reports its median per call as p50_us.

#include "editor/Editor.h"
#include "mcp/LirvoTools.h"
#include "mcp/Server.h"
#include "mcp/ToolArgs.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/edit/EditMove.h"
#include "model/edit/EditPlacement.h"
#include "model/io/ProjectFile.h"

#include "pelorin/core/MessageLoop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace lirvo;

constexpr int kTracksPerKind = 6;
constexpr std::size_t kUndoLevels = 200; // the editor's default history length

// A project of `clips` clips in linked video and audio pairs over six video and six audio tracks, each video
// clip with a keyframed blur, and two more stored sequences like it.
struct Project {
    explicit Project(int clips)
    {
        pelorin::MessageLoop::instance().setMessageThread();
        setenv("LIRVO_AUTOSAVE_DIR", "/tmp/lirvo-tool-bench-autosave", 1);
        editor = std::make_unique<Editor>();
        editor->stopTimer();
        Sequence& s = editor->sequence;
        while (s.video.size() < kTracksPerKind)
            s.addTrack(TrackType::video);
        while (s.audio.size() < kTracksPerKind)
            s.addTrack(TrackType::audio);
        const int pairs = clips / 2;
        for (int i = 0; i < pairs; ++i) {
            const int track = i % kTracksPerKind;
            const std::int64_t start = static_cast<std::int64_t>(i / kTracksPerKind) * 60;
            Clip picture = s.newClip(ClipKind::video);
            Clip sound = s.newClip(ClipKind::audio);
            picture.start = sound.start = start;
            picture.dur = sound.dur = 50;
            picture.link = sound.link = i + 1;
            Effect blur = makeEffect(EffectType::gaussianBlur);
            blur.params[0].keys = {Keyframe{0, 0.0}, Keyframe{25, 10.0}, Keyframe{49, 0.0}};
            picture.effects.push_back(blur);
            if (i == pairs / 2) {
                pairVideo = picture.id;
                pairAudio = sound.id;
            }
            edit::placeClip(s, TrackRef{TrackType::video, track}, std::move(picture));
            edit::placeClip(s, TrackRef{TrackType::audio, track}, std::move(sound));
        }
        for (const std::int32_t id : {2, 3}) {
            Sequence stored = s;
            stored.id = id;
            editor->sequences.push_back(std::move(stored));
        }
        mcp::registerLirvoTools(server, *editor);
        // A full undo history, so that every measured edit, the reference included, also drops the oldest
        // entry, as it does in a long session.
        for (std::size_t i = 0; i <= kUndoLevels; ++i)
            editor->perform("Warm-up", [](Sequence&) {});
    }

    std::string call(const std::string& name, const std::string& arguments)
    {
        return server.handleText(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + name +
                                     R"(","arguments":)" + arguments + "}}",
                                 session);
    }

    std::unique_ptr<Editor> editor;
    mcp::Server server{"lirvo", "Lirvo", "0.1.0"};
    mcp::Session session;
    std::int32_t pairVideo = 0;
    std::int32_t pairAudio = 0;
};

Project& large()
{
    static Project project(10000);
    return project;
}

Project& small()
{
    static Project project(10);
    return project;
}

template <typename Fn>
void measure(benchmark::State& state, Fn&& fn)
{
    std::vector<Clock::duration> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        fn();
        samples.push_back(Clock::now() - start);
    }
    std::sort(samples.begin(), samples.end());
    state.counters["p50_us"] = std::chrono::duration<double, std::micro>(samples[samples.size() / 2]).count();
}

void BM_R_Perform(benchmark::State& state)
{
    Project& p = large();
    measure(state, [&] { p.editor->perform("Nothing", [](Sequence&) {}); });
}

void BM_R_Json(benchmark::State& state)
{
    Project& p = large();
    measure(state, [&] { benchmark::DoNotOptimize(sequenceJson(p.editor->sequence)); });
}

// An edit that goes one way and back on alternate calls, so the project stays as it was built.
template <typename Arguments>
void alternating(benchmark::State& state, const std::string& tool, Arguments arguments)
{
    Project& p = large();
    int sign = -1;
    measure(state, [&] {
        sign = -sign;
        benchmark::DoNotOptimize(p.call(tool, arguments(p, sign)));
    });
}

void BM_TrimClip(benchmark::State& state)
{
    alternating(state, "trim_clip", [](const Project& p, int sign) {
        return R"({"clip_id":)" + std::to_string(p.pairVideo) + R"(,"edge":"end","delta_frames":)" +
               std::to_string(-sign) + "}";
    });
}

void BM_MoveLinkedPair(benchmark::State& state)
{
    alternating(state, "move_clips", [](const Project& p, int sign) {
        return R"({"clip_ids":[)" + std::to_string(p.pairVideo) + R"(],"delta_frames":)" + std::to_string(sign * 2) + "}";
    });
}

// The move's own edit, without the tool: what the tool adds to it is the difference.
void BM_R_MoveEdit(benchmark::State& state)
{
    Project& p = large();
    const std::vector<std::int32_t> ids = {std::min(p.pairVideo, p.pairAudio), std::max(p.pairVideo, p.pairAudio)};
    int sign = -1;
    measure(state, [&] {
        sign = -sign;
        p.editor->perform("Move", [&](Sequence& s) { edit::moveClips(s, ids, sign * 2, 0, 0, true); });
    });
}

void BM_SetTrack(benchmark::State& state)
{
    Project& p = large();
    measure(state, [&] { benchmark::DoNotOptimize(p.call("set_track", R"({"track":"A2","volume_db":-3})")); });
}

void BM_GetTimeline(benchmark::State& state)
{
    Project& p = large();
    measure(state, [&] { benchmark::DoNotOptimize(p.call("get_timeline", "{}")); });
}

void BM_GetTimelineWithEffects(benchmark::State& state)
{
    Project& p = large();
    measure(state, [&] { benchmark::DoNotOptimize(p.call("get_timeline", R"({"include_effects":true})")); });
}

void getProject(benchmark::State& state, Project& p)
{
    measure(state, [&] { benchmark::DoNotOptimize(p.call("get_project", "{}")); });
}
void BM_GetProject(benchmark::State& state) { getProject(state, large()); }
void BM_GetProjectSmall(benchmark::State& state) { getProject(state, small()); }

void getClip(benchmark::State& state, Project& p)
{
    const std::string args = R"({"clip_id":)" + std::to_string(p.pairVideo) + "}";
    measure(state, [&] { benchmark::DoNotOptimize(p.call("get_clip", args)); });
}
void BM_GetClip(benchmark::State& state) { getClip(state, large()); }
void BM_GetClipSmall(benchmark::State& state) { getClip(state, small()); }

// What the list tools do before their edit: every id checked, the linked partners added.
void BM_IdChecks10k(benchmark::State& state)
{
    Project& p = large();
    std::vector<std::int32_t> ids;
    for (const Track& track : p.editor->sequence.video)
        for (const Clip& clip : track.clips)
            ids.push_back(clip.id);
    for (const Track& track : p.editor->sequence.audio)
        for (const Clip& clip : track.clips)
            ids.push_back(clip.id);
    ids.resize(std::min<std::size_t>(ids.size(), 10000));
    measure(state, [&] {
        const std::vector<std::int32_t> all = mcp::requiredWithLinkedClips(*p.editor, ids, true);
        benchmark::DoNotOptimize(all.data());
    });
}

BENCHMARK(BM_R_Perform)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_R_Json)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrimClip)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveLinkedPair)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_R_MoveEdit)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetTrack)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetTimeline)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetTimelineWithEffects)->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetProject)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetProjectSmall)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetClip)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetClipSmall)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdChecks10k)->Iterations(300)->Unit(benchmark::kMicrosecond);

} // namespace
