// The effect, mask, transition, graphics, marker, caption, transport and undo tools on the large project,
// against R_perform of ToolBench.cpp in the same run. Each call is undone, untimed, before the next, and the
// history refilled, so that every measured call meets the same project and a full history.

#include "ToolBenchProject.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace lirvo;
using namespace lirvo::bench;

// The clips, marker, caption and file the tools below act on, made once.
struct Targets {
    std::string video, title, shape, captionFile;
    std::string allClips; // every clip id of the live sequence, as a JSON array
};

const Targets& targets()
{
    static const Targets made = [] {
        ToolProject& p = large();
        Editor& e = *p.editor;
        Targets t;
        t.video = std::to_string(p.pairVideo);
        e.perform("Targets", [&](Sequence& s) {
            s.findClip(p.pairVideo)->tin = {TransitionType::crossDissolve, 10, 0, 0};
            s.markers.push_back({10, "m", 0xFF3CB371, 0, ""});
            s.captions.push_back({0, 30, "first"});
        });
        const std::int64_t end = e.sequence.duration();
        t.title = std::to_string(e.newTitle(end + 100, 0, 0));
        t.shape = std::to_string(e.newShape(ShapeType::ellipse, end + 100));
        t.allClips = "[";
        for (const std::vector<Track>* tracks : {&e.sequence.video, &e.sequence.audio})
            for (const Track& track : *tracks)
                for (const Clip& clip : track.clips) {
                    if (t.allClips.size() > 1)
                        t.allClips += ',';
                    t.allClips += std::to_string(clip.id);
                }
        t.allClips += "]";
        t.captionFile = "/tmp/lirvo-tool-bench-captions.srt";
        if (std::FILE* file = std::fopen(t.captionFile.c_str(), "w")) {
            std::fputs("1\n00:10:00,000 --> 00:10:01,000\nimported\n", file);
            std::fclose(file);
        }
        for (std::size_t i = 0; i < 3; ++i)
            e.perform("Warm-up", [](Sequence&) {});
        return t;
    }();
    return made;
}

// The median of the samples in microseconds.
double p50(std::vector<Clock::duration>& samples)
{
    std::sort(samples.begin(), samples.end());
    return std::chrono::duration<double, std::micro>(samples[samples.size() / 2]).count();
}

// One tool call per sample; afterwards its `entries` undo entries are undone and the history refilled
// with empty entries, outside the measured time. R_perform is measured between the calls, so that the two
// medians share the machine's load, and "ratio" is the tool's median over R_perform's.
void editTool(benchmark::State& state, const std::string& tool, const std::function<std::string(const Targets&)>& args,
              std::size_t entries)
{
    ToolProject& p = large();
    const Targets& t = targets();
    const std::string arguments = args(t);
    const std::int64_t playhead = p.editor->playhead;
    std::vector<Clock::duration> samples;
    std::vector<Clock::duration> reference;
    for (auto _ : state) {
        // Only the steps this call added are undone: a call that adds fewer (or is refused) must not take
        // back the project's own steps, which would leave the next calls timing a refusal.
        // The stack is trimmed at its limit, so the steps are told by the entry on top before the call.
        const auto* before = p.editor->undoStack.empty() ? nullptr : &p.editor->undoStack.back();
        const auto start = Clock::now();
        benchmark::DoNotOptimize(p.call(tool, arguments));
        samples.push_back(Clock::now() - start);
        state.PauseTiming();
        for (std::size_t i = 0; i < entries && !p.editor->undoStack.empty() && &p.editor->undoStack.back() != before; ++i)
            p.editor->undo();
        p.editor->redoStack.clear();
        for (std::size_t i = 1; i < entries; ++i)
            p.editor->perform("Warm-up", [](Sequence&) {});
        const auto perform = Clock::now();
        p.editor->perform("Nothing", [](Sequence&) {});
        reference.push_back(Clock::now() - perform);
        p.editor->playhead = playhead;
        state.ResumeTiming();
    }
    const double tool50 = p50(samples);
    const double reference50 = p50(reference);
    state.counters["p50_us"] = tool50;
    state.counters["R_perform_us"] = reference50;
    state.counters["ratio"] = tool50 / reference50;
}

void BM_UndoOneStep(benchmark::State& state)
{
    ToolProject& p = large();
    std::vector<Clock::duration> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(p.call("undo", R"({"steps":1})"));
        samples.push_back(Clock::now() - start);
        state.PauseTiming();
        p.editor->redo();
        state.ResumeTiming();
    }
    state.counters["p50_us"] = p50(samples);
}

std::string clipArgs(const std::string& id, const std::string& rest)
{
    return R"({"clip_id":)" + id + (rest.empty() ? "" : "," + rest) + "}";
}

#define EDIT_BENCHMARK(name, tool, entries, body)                                                                     \
    void BM_##name(benchmark::State& state) { editTool(state, tool, []([[maybe_unused]] const Targets& t) { return body; }, entries); } \
    BENCHMARK(BM_##name)->Iterations(200)->Unit(benchmark::kMicrosecond);

EDIT_BENCHMARK(AddEffect, "add_effect", 1, clipArgs(t.video, R"("effect":"Invert")"))
EDIT_BENCHMARK(RemoveEffect, "remove_effect", 1, clipArgs(t.video, R"("effect":2)"))
EDIT_BENCHMARK(AddMaskRectangle, "add_mask", 2, clipArgs(t.video, R"("shape":"rectangle","width":100,"height":80)"))
EDIT_BENCHMARK(AddMaskBezier, "add_mask", 3, clipArgs(t.video, R"("shape":"bezier","points":[[0,0],[50,0],[0,50]])"))
EDIT_BENCHMARK(SetEffectParam, "set_effect_param", 1, clipArgs(t.video, R"("effect":2,"param":0,"value":5)"))
EDIT_BENCHMARK(SetTransform, "set_transform", 1, clipArgs(t.video, R"("x":100,"opacity_percent":50)"))
EDIT_BENCHMARK(ApplyPresetOneClip, "apply_animation_preset", 1, R"({"clip_ids":[)" + t.video + R"(],"preset":"fade_in_out"})")
EDIT_BENCHMARK(ApplyPresetAllClips, "apply_animation_preset", 1, R"({"clip_ids":)" + t.allClips + R"(,"preset":"fade_in"})")
EDIT_BENCHMARK(AddTransition, "add_transition", 1, clipArgs(t.video, R"("edge":"end")"))
EDIT_BENCHMARK(SetTransition, "set_transition", 1, clipArgs(t.video, R"("edge":"start","duration_frames":12)"))
EDIT_BENCHMARK(RemoveTransition, "remove_transition", 1, clipArgs(t.video, R"("edge":"start")"))
EDIT_BENCHMARK(AddTitle, "add_title", 1, std::string(R"({"text":"Hello","at":0})"))
EDIT_BENCHMARK(SetText, "set_text", 1, clipArgs(t.title, R"("text":"Bye","colour":"#FF0000")"))
EDIT_BENCHMARK(AddShape, "add_shape", 1, std::string(R"({"type":"ellipse","at":0})"))
EDIT_BENCHMARK(SetShape, "set_shape", 1, clipArgs(t.shape, R"("fill":"#00FF00","width":40)"))
EDIT_BENCHMARK(AddColorMatte, "add_color_matte", 1, std::string(R"({"at":0})"))
EDIT_BENCHMARK(AddAdjustmentLayer, "add_adjustment_layer", 1, std::string(R"({"at":0})"))
EDIT_BENCHMARK(AddMarker, "add_marker", 1, std::string(R"({"at":20,"name":"n"})"))
EDIT_BENCHMARK(UpdateMarker, "update_marker", 1, std::string(R"({"index":0,"name":"n"})"))
EDIT_BENCHMARK(DeleteMarker, "delete_marker", 1, std::string(R"({"index":0})"))
EDIT_BENCHMARK(AddCaption, "add_caption", 1, std::string(R"({"start":40,"end":50,"text":"x"})"))
EDIT_BENCHMARK(UpdateCaption, "update_caption", 1, std::string(R"({"index":0,"text":"y"})"))
EDIT_BENCHMARK(DeleteCaption, "delete_caption", 1, std::string(R"({"index":0})"))
EDIT_BENCHMARK(ImportCaptions, "import_captions", 1, R"({"path":")" + t.captionFile + "\"}")
EDIT_BENCHMARK(SetInOut, "set_in_out", 1, std::string(R"({"in":10,"out":20})"))
BENCHMARK(BM_UndoOneStep)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace
