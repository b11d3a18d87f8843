#pragma once

// The large project the tool benchmarks share, and the median each reports.

#include "editor/Editor.h"
#include "mcp/LirvoTools.h"
#include "mcp/Server.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/edit/EditPlacement.h"

#include "pelorin/core/MessageLoop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace lirvo::bench {

using Clock = std::chrono::steady_clock;

constexpr int kTracksPerKind = 6;
constexpr std::size_t kUndoLevels = 200; // the editor's default history length

// A project of `clips` clips in linked video and audio pairs over six video and six audio tracks, each video
// clip with a keyframed blur, and two more stored sequences like it.
struct ToolProject {
    explicit ToolProject(int clips)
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

inline ToolProject& large()
{
    static ToolProject project(10000);
    return project;
}

inline ToolProject& small()
{
    static ToolProject project(10);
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

} // namespace lirvo::bench
