#pragma once

#include "editor/Editor.h"
#include "media/tests/FakeProber.h"
#include "media/tests/ScriptedReaders.h"
#include "model/edit/EditPlacement.h"
#include "pelorin/core/MessageLoop.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

namespace lirvo::test {

// What a probe learns of a file of that kind: a picture where there is one, sound unless it is a still.
inline MediaItem probedItem(std::int32_t kind, double seconds, double fps = 25.0)
{
    MediaItem item;
    item.kind = kind;
    item.duration = seconds;
    item.fps = kind == MediaItem::video ? fps : 0.0;
    item.hasVideo = kind != MediaItem::audio;
    item.hasAudio = kind != MediaItem::image;
    item.width = item.hasVideo ? 640 : 0;
    item.height = item.hasVideo ? 360 : 0;
    return item;
}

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
    void toolsChanged() override { calls.push_back("tools"); }
    void renderSettingsChanged() override { calls.push_back("render"); }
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
        // No device type: the engine stays on the test's clock, as it does on a machine that opens none.
        editor = std::make_unique<Editor>([] { return pelorin::AudioDeviceManager::DeviceTypes(); });
        editor->stopTimer();
        editor->setWallClockForTesting([this] { return now; });
        editor->setWallTimeForTesting([this] { return wallSeconds; });
        editor->engine.setClockForTesting([this] { return engineClock; });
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

    // A linked video and audio pair of one group on V`videoTrack` and A`audioTrack`; the video id first.
    std::pair<std::int32_t, std::int32_t> addPair(std::int32_t videoTrack, std::int32_t audioTrack, std::int64_t start,
                                                  std::int64_t frames)
    {
        std::pair<std::int32_t, std::int32_t> ids;
        editor->perform("Add", [&](Sequence& s) {
            std::int32_t group = 0;
            for (const auto* tracks : {&s.video, &s.audio})
                for (const Track& t : *tracks)
                    for (const Clip& c : t.clips)
                        group = std::max(group, c.link);
            Clip picture = s.newClip(ClipKind::video);
            Clip sound = s.newClip(ClipKind::audio);
            picture.start = sound.start = start;
            picture.dur = sound.dur = frames;
            picture.link = sound.link = group + 1;
            ids = {picture.id, sound.id};
            edit::placeClip(s, TrackRef{TrackType::video, videoTrack}, std::move(picture));
            edit::placeClip(s, TrackRef{TrackType::audio, audioTrack}, std::move(sound));
        });
        return ids;
    }
    // A record in the media pool, taken in as an offline item; its id.
    std::int32_t addMedia(std::int32_t kind, double seconds, double fps = 25.0, bool hasAudio = true,
                          std::int32_t width = 1280, std::int32_t height = 720)
    {
        MediaItem item;
        item.kind = kind;
        item.name = "item" + std::to_string(editor->mediaPool.list().size() + 1);
        item.path = "/media/" + item.name + (kind == MediaItem::audio ? ".wav" : kind == MediaItem::image ? ".png" : ".mov");
        item.duration = seconds;
        item.fps = kind == MediaItem::audio ? 0.0 : fps;
        item.width = kind == MediaItem::audio ? 0 : width;
        item.height = kind == MediaItem::audio ? 0 : height;
        item.hasVideo = kind != MediaItem::audio;
        item.hasAudio = kind == MediaItem::audio || (kind == MediaItem::video && hasAudio);
        const std::int32_t id = editor->mediaPool.insert(item);
        drain();
        return id;
    }
    // A movie in the pool whose decoder throws (see throwingReaders); its id.
    std::int32_t importFaultyMovie(bool throwsAtOpen)
    {
        editor->mediaPool.setReaders(lirvo::testing::throwingReaders(throwsAtOpen));
        const MediaItem item = lirvo::testing::faultyMovie("/media/faulty.mov");
        probeAs(item.path, item);
        std::string error;
        const std::int32_t id = editor->mediaPool.importFile(pelorin::File(item.path), error);
        EXPECT_NE(id, 0) << error;
        return id;
    }
    // What the pool's prober reports for the path from now on; any path not given is a missing file.
    void probeAs(const std::string& path, MediaItem item)
    {
        probeTable[path] = std::move(item);
        editor->mediaPool.setProber(lirvo::testing::fakeProber(probeTable));
    }
    // A real scratch file that probes as `item`, named after the file.
    pelorin::File probedFile(const std::string& relative, MediaItem item, std::string_view bytes = "media")
    {
        const pelorin::File file = folder.write(relative, bytes);
        item.name = file.getFileName();
        probeAs(file.getPath(), std::move(item));
        return file;
    }
    // The name of the newest undo step, empty when there is none.
    std::string lastStep() const
    {
        const auto names = editor->historyNames();
        return names.empty() ? std::string{} : names.back();
    }
    // Moves the engine's clock: a playing engine advances by that many seconds times its rate.
    void advance(double seconds) { engineClock += seconds; }
    // The engine's tick, then the editor's, as the two timers run.
    void tick()
    {
        editor->engine.timerCallback();
        editor->timerCallback();
    }

    lirvo::testing::ScratchFolder folder;
    std::unique_ptr<Editor> editor;
    std::map<std::string, MediaItem> probeTable;
    double now = 1.0;
    double engineClock = 100.0;
    std::int64_t wallSeconds = 1'800'000'000;
};

} // namespace lirvo::test
