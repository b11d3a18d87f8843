/*
 * Checks where and how footage lands on the timeline: which tracks it takes, its length in frames,
 * its links, and when the sequence takes over the footage's format. A table of cases runs through
 * one loop, each case arranging a new project, placing something and checking the ids of the clips
 * that resulted. Placement goes in by media id, by project item or from the source monitor, and
 * the cases compare the results. A last test holds refused placements to leaving no trace in the
 * sequence, the history or the listener.
 */
#include "editor/tests/EditorFixture.h"

#include "model/io/ProjectFile.h"

#include <functional>

namespace lirvo::test {
namespace {

class Placing : public EditorTest {
public:
    // The table's cases act on the fixture from outside its members.
    using EditorTest::addClip;
    using EditorTest::addMedia;
    using EditorTest::addPair;
    using EditorTest::editor;

    // Project data outside the sequences reaches the editor the way a user's does: through a file.
    void reopen()
    {
        // Media ids taken before the round trip are used after it, so the cases also rely on the
        // file keeping them. A failed ASSERT here leaves this function alone; the calling arrange
        // step carries on.
        const pelorin::File file = folder.file("project.lirvo");
        ASSERT_EQ(editor->saveProject(file), "");
        editor->openProject(file); // the test's media files do not exist: they are reported missing
        ASSERT_EQ(editor->projectPath, file);
        drain();
    }
    // The id must name a clip of the current sequence, since the result is dereferenced at once;
    // the checks assert the number of ids before they come here.
    const Clip& clip(std::int32_t id) { return *editor->sequence.findClip(id); }
    TrackRef trackOf(std::int32_t id)
    {
        const ClipLocation at = editor->sequence.locateClip(id);
        return TrackRef{at.kind, at.trackIndex};
    }
};

TEST_F(Placing, EdgeCases)
{
    // One row of the table: arrange builds the project, act places and returns the new clips' ids,
    // check compares. The steps get the fixture as an argument because the lambdas are no members
    // of it.
    struct Case {
        const char* name;
        std::function<void(Placing&)> arrange;
        std::function<std::vector<std::int32_t>(Placing&)> act;
        std::function<void(Placing&, const std::vector<std::int32_t>&)> check;
    };
    // Static so that the lambdas can share it without a capture. It outlives a case, so each
    // arrange step must set it before act reads it.
    static std::int32_t media = 0;
    // The arguments of placeMedia run: media id, in and out in seconds, start frame, video track,
    // audio track, overwrite or insert, leave out the picture, leave out the sound. A negative in
    // or out means the footage's own start or end, and a track of -1 leaves the choice to the
    // editor.
    const Case cases[] = {
        {"a movie into an empty sequence adopts its format",
         [](Placing& t) { media = t.addMedia(MediaItem::video, 4.0, 25.0, true, 1280, 720); },
         [](Placing& t) { return t.editor->placeMedia(media, -1, -1, 0, -1, -1, true, false, false); },
         [](Placing& t, const std::vector<std::int32_t>& ids) {
             // The format has to change before the length is counted: 4 s at 25 fps are 100
             // frames, while the old 30 fps would give 120.
             const Sequence& s = t.editor->sequence;
             EXPECT_EQ(s.width, 1280);
             EXPECT_EQ(s.height, 720);
             EXPECT_EQ(s.fps, 25.0);
             ASSERT_EQ(ids.size(), 2u);
             EXPECT_EQ(t.clip(ids[0]).dur, 100) << "counted at the adopted rate";
         }},
        {"a still or a sound leaves the format alone",
         [](Placing& t) { media = t.addMedia(MediaItem::image, 0.0, 25.0, false, 640, 480); },
         [](Placing& t) {
             auto ids = t.editor->placeMedia(media, -1, -1, 0, -1, -1, true, false, false);
             const std::int32_t sound = t.addMedia(MediaItem::audio, 3.0);
             t.editor->placeMedia(sound, -1, -1, 500, -1, -1, true, false, false);
             return ids;
         },
         [](Placing& t, const std::vector<std::int32_t>& ids) {
             EXPECT_EQ(t.editor->sequence.width, 1920);
             EXPECT_EQ(t.editor->sequence.fps, 30.0);
             ASSERT_EQ(ids.size(), 1u);
             EXPECT_EQ(t.clip(ids[0]).dur, 150) << "five seconds of still at 30 fps";
             EXPECT_EQ(t.clip(ids[0]).link, 0);
         }},
        {"a size or rate no project file holds is not adopted",
         [](Placing& t) { media = t.addMedia(MediaItem::video, 4.0, 5000.0, false, 40000, 720); },
         [](Placing& t) { return t.editor->placeMedia(media, -1, -1, 0, -1, -1, true, false, false); },
         [](Placing& t, const std::vector<std::int32_t>& ids) {
             // The format is taken whole or not at all: a height of 720 would do by itself, yet it
             // stays at 1080 because the width and the rate are out of range. The clip is placed
             // all the same.
             EXPECT_EQ(t.editor->sequence.width, 1920);
             EXPECT_EQ(t.editor->sequence.height, 1080);
             EXPECT_EQ(t.editor->sequence.fps, 30.0);
             EXPECT_EQ(ids.size(), 1u);
         }},
        {"interpreted at 50 fps, a 10 s clip of 25 fps takes 125 frames at speed 2",
         [](Placing& t) {
             media = t.addMedia(MediaItem::video, 10.0, 25.0, true);
             t.editor->sequence.fps = 25.0;
             t.editor->interpretFps[media] = 50.0;
             t.reopen();
         },
         [](Placing& t) { return t.editor->placeMedia(media, -1, -1, 0, -1, -1, true, false, false); },
         [](Placing& t, const std::vector<std::int32_t>& ids) {
             // The factor is 50 / 25 = 2, so the 250 frames that 10 s take at 25 fps shrink to
             // 125. Picture and sound get the same speed and stay equally long, while srcLen keeps
             // counting unscaled source seconds.
             ASSERT_EQ(ids.size(), 2u);
             for (const std::int32_t id : ids) {
                 EXPECT_EQ(t.clip(id).dur, 125);
                 EXPECT_EQ(t.clip(id).speed, 2.0);
                 EXPECT_EQ(t.clip(id).srcLen, 10.0);
             }
         }},
        {"the footage factor is held to the speeds a clip can have",
         [](Placing& t) {
             media = t.addMedia(MediaItem::video, 10.0, 25.0, false);
             t.editor->sequence.fps = 25.0;
             t.editor->interpretFps[media] = 1000.0;
             t.reopen();
         },
         [](Placing& t) { return t.editor->placeMedia(media, -1, -1, 0, -1, -1, true, false, false); },
         [](Placing& t, const std::vector<std::int32_t>& ids) {
             ASSERT_EQ(ids.size(), 1u);
             // 1000 / 25 would be 40, which is held to 20. The length follows the held value: 250
             // / 20 = 12.5, rounded up to 13.
             EXPECT_EQ(t.clip(ids[0]).speed, 20.0);
             EXPECT_EQ(t.clip(ids[0]).dur, 13) << "250 frames at speed 20";
         }},
        {"a movie with sound makes a linked pair, video first, selected",
         [](Placing& t) {
             t.addPair(0, 0, 1000, 10); // link group 1 is taken
             media = t.addMedia(MediaItem::video, 2.0);
         },
         [](Placing& t) { return t.editor->placeMedia(media, 0.5, 99.0, 0, 1, 2, true, false, false); },
         [](Placing& t, const std::vector<std::int32_t>& ids) {
             ASSERT_EQ(ids.size(), 2u);
             EXPECT_EQ(t.clip(ids[0]).kind, ClipKind::video);
             EXPECT_EQ(t.clip(ids[1]).kind, ClipKind::audio);
             EXPECT_EQ(t.clip(ids[0]).link, 2);
             EXPECT_EQ(t.clip(ids[1]).link, 2);
             EXPECT_EQ(t.trackOf(ids[0]), (TrackRef{TrackType::video, 1}));
             EXPECT_EQ(t.trackOf(ids[1]), (TrackRef{TrackType::audio, 2}));
             // The out of 99 s is cut to the 2 s there are, which leaves 1.5 s from the in point,
             // or 45 frames at 30 fps.
             EXPECT_EQ(t.clip(ids[0]).in, 0.5);
             EXPECT_EQ(t.clip(ids[0]).dur, 45) << "an out past the end places to the end";
             EXPECT_EQ(t.editor->selectedClips, (std::set<std::int32_t>(ids.begin(), ids.end())));
         }},
        {"no audio patch: video only, unlinked; an in before 0 starts at 0",
         [](Placing& t) {
             media = t.addMedia(MediaItem::video, 2.0, 30.0);
             // With the sequence's own audio patch off, the track argument of -1 finds no audio
             // track, so the sound is dropped instead of the whole placement being refused.
             t.editor->sequence.srcA = -1;
         },
         [](Placing& t) { return t.editor->placeMedia(media, -4.0, -1.0, 0, -1, -1, true, false, false); },
         [](Placing& t, const std::vector<std::int32_t>& ids) {
             ASSERT_EQ(ids.size(), 1u);
             EXPECT_EQ(t.clip(ids[0]).link, 0);
             EXPECT_EQ(t.clip(ids[0]).in, 0.0);
             EXPECT_EQ(t.clip(ids[0]).dur, 60);
         }},
        {"an insert ripples the placed and sync-locked tracks, not a locked one",
         [](Placing& t) {
             t.addClip(1, 5000, 10); // keeps the sequence from adopting the movie's format
             t.addClip(0, 80, 50);   // spans frame 100
             t.addClip(0, 150, 10);
             t.addClip(2, 120, 10); // V3, locked
             t.editor->sequence.video[2].locked = true;
             media = t.addMedia(MediaItem::video, 50.0 / 30.0);
         },
         [](Placing& t) { return t.editor->placeMedia(media, -1, -1, 100, 0, 0, false, false, false); },
         [](Placing& t, const std::vector<std::int32_t>& ids) {
             const Sequence& s = t.editor->sequence;
             ASSERT_EQ(ids.size(), 2u);
             // The movie is 50 frames long and goes in at 100. The clip from 80 to 130 is split
             // there: 20 frames stay, and the other 30 move to 150. The clip at 150 moves to 200.
             std::vector<std::pair<std::int64_t, std::int64_t>> v1;
             for (const Clip& c : s.video[0].clips)
                 v1.push_back({c.start, c.dur});
             EXPECT_EQ(v1, (std::vector<std::pair<std::int64_t, std::int64_t>>{{80, 20}, {100, 50}, {150, 30}, {200, 10}}));
             EXPECT_EQ(s.video[1].clips[0].start, 5050) << "sync-locked V2 moves";
             EXPECT_EQ(s.video[2].clips[0].start, 120) << "locked V3 stays";
             EXPECT_EQ(t.editor->historyNames().back(), "Insert");
         }},
        {"overwriting onto V4 adds it",
         [](Placing& t) {
             t.addClip(0, 0, 10);
             media = t.addMedia(MediaItem::video, 1.0, 30.0, false);
         },
         [](Placing& t) { return t.editor->placeMedia(media, -1, -1, 0, 3, -1, true, false, false); },
         [](Placing& t, const std::vector<std::int32_t>& ids) {
             ASSERT_EQ(ids.size(), 1u);
             // Index 3 is one past the three tracks a new project has, so the missing track is
             // made along with the clip.
             EXPECT_EQ(t.editor->sequence.video.size(), 4u);
             EXPECT_EQ(t.trackOf(ids[0]), (TrackRef{TrackType::video, 3}));
             EXPECT_EQ(t.editor->historyNames().back(), "Overwrite");
         }},
        {"a subclip is placed with its own range, not the media's marks",
         [](Placing& t) {
             media = t.addMedia(MediaItem::video, 10.0, 30.0, false);
             // The marks on the media start at 0 and run to 9 s, so taking them by mistake would
             // show in both the in point and the length.
             t.editor->sourceMarks[media] = SourceMarks{0.0, 9.0};
             t.editor->subclips.push_back(Subclip{1000000, media, "Cut", 2.0, 3.0});
             t.reopen();
         },
         [](Placing& t) {
             t.editor->placeProjectItem(1000000, 0, TrackRef{TrackType::video, 0}, false);
             // placeProjectItem's result is not used here, so the ids are read back from the
             // selection, which it sets to the new clips. The set yields them in ascending order.
             return std::vector<std::int32_t>(t.editor->selectedClips.begin(), t.editor->selectedClips.end());
         },
         [](Placing& t, const std::vector<std::int32_t>& ids) {
             ASSERT_EQ(ids.size(), 1u);
             EXPECT_EQ(t.clip(ids[0]).in, 2.0);
             EXPECT_EQ(t.clip(ids[0]).dur, 30);
             EXPECT_EQ(t.editor->resolveSourceRange(1000000), (SourceRange{media, 2.0, 3.0}));
             EXPECT_EQ(t.editor->resolveSourceRange(media), (SourceRange{media, 0.0, 9.0}));
         }},
        {"a drop on A3 with two video tracks puts the picture on V2",
         [](Placing& t) {
             // A drop on A3 pairs with the video track of the same index. With V3 removed the
             // picture falls back to the last one there is, and no track is added.
             t.editor->sequence.removeTrack(TrackRef{TrackType::video, 2});
             t.addClip(0, 0, 10);
             media = t.addMedia(MediaItem::video, 1.0);
         },
         [](Placing& t) {
             t.editor->placeProjectItem(media, 100, TrackRef{TrackType::audio, 2}, false);
             return std::vector<std::int32_t>(t.editor->selectedClips.begin(), t.editor->selectedClips.end());
         },
         [](Placing& t, const std::vector<std::int32_t>& ids) {
             ASSERT_EQ(ids.size(), 2u);
             // The selection is sorted by id, so this also relies on the picture having got a
             // lower id than its sound.
             EXPECT_EQ(t.trackOf(ids[0]), (TrackRef{TrackType::video, 1}));
             EXPECT_EQ(t.trackOf(ids[1]), (TrackRef{TrackType::audio, 2}));
         }},
        {"a sound dropped on a row goes to that row without a picture",
         [](Placing& t) { media = t.addMedia(MediaItem::audio, 1.0); },
         [](Placing& t) {
             t.editor->placeProjectItem(media, 0, TrackRef{TrackType::audio, 1}, true);
             return std::vector<std::int32_t>(t.editor->selectedClips.begin(), t.editor->selectedClips.end());
         },
         [](Placing& t, const std::vector<std::int32_t>& ids) {
             ASSERT_EQ(ids.size(), 1u);
             EXPECT_EQ(t.trackOf(ids[0]), (TrackRef{TrackType::audio, 1}));
         }},
        {"the source monitor's item is placed with its live marks at the playhead",
         [](Placing& t) {
             media = t.addMedia(MediaItem::video, 10.0, 30.0, false);
             t.addClip(1, 0, 10);
             t.editor->setSourceMedia(media);
             // These are the monitor's current marks, set on the editor and not stored in
             // sourceMarks. One second between them gives 30 frames.
             t.editor->sourceIn = 1.0;
             t.editor->sourceOut = 2.0;
             t.editor->setPlayhead(40);
         },
         [](Placing& t) {
             t.editor->placeSource(true);
             return std::vector<std::int32_t>(t.editor->selectedClips.begin(), t.editor->selectedClips.end());
         },
         [](Placing& t, const std::vector<std::int32_t>& ids) {
             ASSERT_EQ(ids.size(), 1u);
             EXPECT_EQ(t.clip(ids[0]).start, 40);
             EXPECT_EQ(t.clip(ids[0]).in, 1.0);
             EXPECT_EQ(t.clip(ids[0]).dur, 30);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one editor, so each starts from a new project, and messages still
        // waiting from the case before are handled before anything is arranged. A failed ASSERT in
        // a check ends that lambda only, and the next case still runs.
        editor->newProject();
        drain();
        c.arrange(*this);
        const auto ids = c.act(*this);
        c.check(*this, ids);
    }
}

TEST_F(Placing, NothingToPlaceRecordsNothing)
{
    const std::int32_t movie = addMedia(MediaItem::video, 2.0);
    const std::int32_t sound = addMedia(MediaItem::audio, 2.0);
    addClip(0, 0, 10);
    editor->sequence.audio[0].locked = true;
    RecordingListener listener;
    editor->addListener(&listener);
    const auto history = editor->historyNames();
    // The history shows recorded edits only; comparing the whole sequence as text also catches a
    // change made without a record.
    const std::string before = sequenceJson(editor->sequence);

    EXPECT_TRUE(editor->placeMedia(999, -1, -1, 0, 0, 0, true, false, false).empty()) << "not in the pool";
    EXPECT_TRUE(editor->placeMedia(movie, -1, -1, 0, 0, 0, true, true, true).empty()) << "both kinds off";
    EXPECT_TRUE(editor->placeMedia(sound, -1, -1, 0, 0, 0, true, false, true).empty()) << "a sound without audio";
    // The movie has sound, and its audio track is locked, so the picture is refused with it: half
    // a pair is not placed unless the caller leaves the sound out.
    EXPECT_TRUE(editor->placeMedia(movie, -1, -1, 0, 0, 0, true, false, false).empty()) << "A1 is locked";
    EXPECT_TRUE(editor->placeMedia(movie, -1, -1, 0, 0, 0, false, false, false).empty()) << "A1 is locked";
    EXPECT_TRUE(editor->placeMedia(movie, -1, -1, 0, 0, 0, true, false, false).empty());
    // A2 is not locked, so the refusal comes from the video index alone. Unlike index 3 in the
    // table above, 300 is not met by adding tracks.
    EXPECT_TRUE(editor->placeMedia(movie, -1, -1, 0, 300, 1, true, false, false).empty()) << "no such track can exist";
    editor->placeSource(true); // nothing loaded
    editor->placeProjectItem(1000005, 0, TrackRef{TrackType::video, 0}, true); // no such subclip
    EXPECT_EQ(editor->historyNames(), history);
    EXPECT_EQ(sequenceJson(editor->sequence), before);
    EXPECT_TRUE(listener.calls.empty());
    // A picture alone may still go onto V1 beside the locked A1.
    EXPECT_EQ(editor->placeMedia(movie, -1, -1, 0, 0, 0, true, false, true).size(), 1u);
    // The listener is a local, while the editor belongs to the fixture and lives on after the test
    // body, so it must be taken off first.
    editor->removeListener(&listener);

    EXPECT_EQ(editor->findSubclip(999999), nullptr);
    // Footage without an entry in interpretFps plays at its own rate, which is a factor of 1.
    EXPECT_EQ(editor->footageSpeedFactor(movie), 1.0);
}

} // namespace
} // namespace lirvo::test
