// The editor's tools through the protocol core on a large project, against the editor's own costs in the
// same run: R_perform (Editor::perform of an empty edit) for the edits, R_json (sequenceJson) for the
// timeline view. Each benchmark reports its median per call as p50_us.

#include "ToolBenchProject.h"

#include "mcp/ToolArgs.h"
#include "model/edit/EditMove.h"
#include "model/io/ProjectFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace lirvo;
using namespace lirvo::bench;

void BM_R_Perform(benchmark::State& state)
{
    ToolProject& p = large();
    measure(state, [&] { p.editor->perform("Nothing", [](Sequence&) {}); });
}

void BM_R_Json(benchmark::State& state)
{
    ToolProject& p = large();
    measure(state, [&] { benchmark::DoNotOptimize(sequenceJson(p.editor->sequence)); });
}

// An edit that goes one way and back on alternate calls, so the project stays as it was built.
template <typename Arguments>
void alternating(benchmark::State& state, const std::string& tool, Arguments arguments)
{
    ToolProject& p = large();
    int sign = -1;
    measure(state, [&] {
        sign = -sign;
        benchmark::DoNotOptimize(p.call(tool, arguments(p, sign)));
    });
}

void BM_TrimClip(benchmark::State& state)
{
    alternating(state, "trim_clip", [](const ToolProject& p, int sign) {
        return R"({"clip_id":)" + std::to_string(p.pairVideo) + R"(,"edge":"end","delta_frames":)" +
               std::to_string(-sign) + "}";
    });
}

void BM_MoveLinkedPair(benchmark::State& state)
{
    alternating(state, "move_clips", [](const ToolProject& p, int sign) {
        return R"({"clip_ids":[)" + std::to_string(p.pairVideo) + R"(],"delta_frames":)" + std::to_string(sign * 2) + "}";
    });
}

// The move's own edit, without the tool: what the tool adds to it is the difference.
void BM_R_MoveEdit(benchmark::State& state)
{
    ToolProject& p = large();
    const std::vector<std::int32_t> ids = {std::min(p.pairVideo, p.pairAudio), std::max(p.pairVideo, p.pairAudio)};
    int sign = -1;
    measure(state, [&] {
        sign = -sign;
        p.editor->perform("Move", [&](Sequence& s) { edit::moveClips(s, ids, sign * 2, 0, 0, true); });
    });
}

void BM_SetTrack(benchmark::State& state)
{
    ToolProject& p = large();
    measure(state, [&] { benchmark::DoNotOptimize(p.call("set_track", R"({"track":"A2","volume_db":-3})")); });
}

void BM_GetTimeline(benchmark::State& state)
{
    ToolProject& p = large();
    measure(state, [&] { benchmark::DoNotOptimize(p.call("get_timeline", "{}")); });
}

void BM_GetTimelineWithEffects(benchmark::State& state)
{
    ToolProject& p = large();
    measure(state, [&] { benchmark::DoNotOptimize(p.call("get_timeline", R"({"include_effects":true})")); });
}

void getProject(benchmark::State& state, ToolProject& p)
{
    measure(state, [&] { benchmark::DoNotOptimize(p.call("get_project", "{}")); });
}
void BM_GetProject(benchmark::State& state) { getProject(state, large()); }
void BM_GetProjectSmall(benchmark::State& state) { getProject(state, small()); }

void getClip(benchmark::State& state, ToolProject& p)
{
    const std::string args = R"({"clip_id":)" + std::to_string(p.pairVideo) + "}";
    measure(state, [&] { benchmark::DoNotOptimize(p.call("get_clip", args)); });
}
void BM_GetClip(benchmark::State& state) { getClip(state, large()); }
void BM_GetClipSmall(benchmark::State& state) { getClip(state, small()); }

// What the list tools do before their edit: every id checked, the linked partners added.
void BM_IdChecks10k(benchmark::State& state)
{
    ToolProject& p = large();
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
