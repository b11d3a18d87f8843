#pragma once

#include "editor/Editor.h"
#include "model/edit/EditPlacement.h"
#include "pelorin/core/MessageLoop.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace lirvo::test {

// Counts the notifications an editor sends, by name, in order.
struct RecordingListener : Editor::Listener {
    std::vector<std::string> calls;
    void sequenceChanged() override { calls.push_back("sequence"); }
    void selectionChanged() override { calls.push_back("selection"); }
    void playheadMoved() override { calls.push_back("playhead"); }
    void mediaChanged() override { calls.push_back("media"); }
    void sourceChanged() override { calls.push_back("source"); }
    void transportChanged() override { calls.push_back("transport"); }
    void monitorModeChanged() override { calls.push_back("monitor"); }
    void sequenceListChanged() override { calls.push_back("sequenceList"); }
    int count(const std::string& name) const { return static_cast<int>(std::count(calls.begin(), calls.end(), name)); }
};

// An editor whose autosaves go to a scratch folder, whose clock the test moves, and whose tick only runs
// when the test calls it.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pelorin::MessageLoop::instance().setMessageThread();
        setenv("LIRVO_AUTOSAVE_DIR", (folder.path() / "Autosave").string().c_str(), 1);
        editor = std::make_unique<Editor>();
        editor->stopTimer();
        editor->setWallClockForTesting([this] { return now; });
        editor->setWallTimeForTesting([this] { return wallSeconds; });
        drain();
    }
    void TearDown() override
    {
        editor.reset();
        drain();
        unsetenv("LIRVO_AUTOSAVE_DIR");
    }
    static void drain()
    {
        while (pelorin::MessageLoop::instance().drain() > 0) {
        }
    }
    // A clip of `frames` frames at `start` on the video track `track`, with a fresh id.
    std::int32_t addClip(std::int32_t track, std::int64_t start, std::int64_t frames, Sequence& s)
    {
        Clip clip = s.newClip(ClipKind::video);
        clip.start = start;
        clip.dur = frames;
        const std::int32_t id = clip.id;
        edit::placeClip(s, TrackRef{TrackType::video, track}, std::move(clip));
        return id;
    }
    std::int32_t addClip(std::int32_t track, std::int64_t start, std::int64_t frames)
    {
        std::int32_t id = 0;
        editor->perform("Add", [&](Sequence& s) { id = addClip(track, start, frames, s); });
        return id;
    }

    lirvo::testing::ScratchFolder folder;
    std::unique_ptr<Editor> editor;
    double now = 1.0;
    std::int64_t wallSeconds = 1'800'000'000;
};

} // namespace lirvo::test
