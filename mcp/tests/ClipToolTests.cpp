// Placing, moving, trimming, splitting, deleting and retiming clips, and the track tools, as a client calls
// them; every edit one or more named undo steps that undo takes back exactly.

#include "ToolFixture.h"

#include "model/edit/tests/EditPropertyRun.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace lirvo::test {
namespace {

using pelorin::Var;

// Calls the clip, track and sequence tools with JSON arguments and checks three things together:
// the answer, the undo steps recorded meanwhile, and the sequence that results. Refusals are
// compared by their full text and must leave both history and state alone. The last test runs a
// table of calls from one common layout, undoes as many steps as each recorded and expects the
// state from before the call, so its rows do not depend on one another.
class ClipToolTest : public ToolTest {
protected:
    std::string ids(std::initializer_list<std::int32_t> list)
    {
        std::string text = "[";
        for (const std::int32_t id : list)
            text += (text.size() > 1 ? "," : "") + std::to_string(id);
        return text + "]";
    }
    // The id must be in the active sequence, as the result of the search is dereferenced directly.
    // The clip is looked up anew at each use, so no reference has to outlive an edit.
    const Clip& clip(std::int32_t id) { return *editor->sequence.findClip(id); }
};

TEST_F(ClipToolTest, AddClipPlacesTheRequestedPartsOnTheNamedTracks)
{
    // Four seconds at 25 fps, so 100 frames; the ranges and positions below are worked out from
    // that.
    const std::int32_t media = addMedia(MediaItem::video, 4.0, 25.0);
    Var placed = okJson("add_clip", fmt::format(R"({{"media_id":{},"only":"audio","at":0}})", media));
    ASSERT_EQ(placed.get("clips").size(), 1u);
    EXPECT_EQ(placed.get("clips").at(0).get("track").toString(), "A1");
    // An empty sequence took the first video's format.
    EXPECT_EQ(okJson("get_project").get("active_sequence").get("fps").toDouble(), 25.0);

    // Frame 200 lies clear of the first placement, which ends at frame 100.
    placed = okJson("add_clip", fmt::format(R"({{"media_id":{},"only":"Video","at":200}})", media));
    EXPECT_EQ(placed.get("clips").size(), 1u); // the word in another case is the word

    // A sequence starts with three tracks of each kind, so V5 needs two more video tracks and A4
    // one more audio track. Adding them as steps of their own would let one undo leave empty
    // tracks behind.
    const std::vector<std::string> steps = stepsOf([&] {
        placed = okJson("add_clip", fmt::format(R"({{"media_id":{},"video_track":"V5","only":"video","audio_track":"A4"}})", media));
    });
    EXPECT_EQ(steps, (std::vector<std::string>{"Overwrite"})) << "the tracks it needed are part of the placement";
    EXPECT_EQ(placed.get("clips").at(0).get("track").toString(), "V5");
    EXPECT_EQ(editor->sequence.audio.size(), 4u); // tracks come before "only" is read

    EXPECT_EQ(refused("add_clip", fmt::format(R"({{"media_id":{},"source_in_seconds":2,"source_out_seconds":1,"at":500}})", media)),
              "source_out_seconds: expected more than source_in_seconds (2), got 1");
    // From 1 to 1.4 s is 0.4 s, or 10 frames at 25 fps. The out point is sent as text and is read
    // as a number all the same.
    placed = okJson("add_clip", fmt::format(R"({{"media_id":{},"source_in_seconds":1,"source_out_seconds":"1.4","at":500}})", media));
    EXPECT_EQ(placed.get("clips").at(0).get("duration").toInt(), 10);
    // The last frame of the media, and the media's end as the out point, are ranges it has.
    placed = okJson("add_clip", fmt::format(R"({{"media_id":{},"source_in_seconds":3.96,"at":600}})", media));
    EXPECT_EQ(placed.get("clips").at(0).get("duration").toInt(), 1);
    placed = okJson("add_clip", fmt::format(R"({{"media_id":{},"source_in_seconds":3,"source_out_seconds":4,"at":700}})", media));
    EXPECT_EQ(placed.get("clips").at(0).get("duration").toInt(), 25);
    // The picture and the sound of the last placement are selected; clips of the earlier calls are
    // not.
    EXPECT_EQ(editor->selectedClips.size(), 2u);
}

TEST_F(ClipToolTest, AddClipRefusalsChangeNothing)
{
    const std::int32_t media = addMedia(MediaItem::video, 4.0, 25.0);
    const std::int32_t sound = addMedia(MediaItem::audio, 2.0);
    const std::int32_t still = addMedia(MediaItem::image, 0.0);
    struct Case {
        std::string args;
        std::string error;
    };
    // V4294967297 is 2^32 + 1, which cut to 32 bits would pass for V1, so the label has to be
    // refused and not wrapped. Nothing has been placed yet, so the sequence still runs at 30 fps
    // and one frame is 1/30 = 0.03333 s. For the 2 s sound an in point of 1.99 leaves 0.01 s, less
    // than that frame, and is refused although it lies before the end.
    const Case cases[] = {
        {R"({"media_id":99})", "media_id: No media with id 99"},
        {fmt::format(R"({{"media_id":{},"video_track":"A2"}})", media), "video_track must be Vn and audio_track An"},
        {fmt::format(R"({{"media_id":{},"audio_track":"X"}})", media), R"(audio_track: Invalid track "X" (use V1, V2, ... or A1, A2, ...))"},
        // Past the most tracks a kind may have: refused before any track is added.
        {fmt::format(R"({{"media_id":{},"video_track":"V4294967297"}})", media),
         R"(video_track: Invalid track "V4294967297" (use V1, V2, ... or A1, A2, ...))"},
        {fmt::format(R"({{"media_id":{},"video_track":"V300"}})", media),
         R"(video_track: Invalid track "V300" (use V1, V2, ... or A1, A2, ...))"},
        // Every argument is read before the first track is added.
        {fmt::format(R"({{"media_id":{},"video_track":"V6","at":"abc"}})", media), frameRefusal("at", R"("abc")")},
        // Media without the one part asked for: nothing to place, and the tracks it would have needed stay away.
        {fmt::format(R"({{"media_id":{},"only":"video"}})", sound), "Nothing was placed (locked track or empty range?)"},
        {fmt::format(R"({{"media_id":{},"only":"video","video_track":"V6","audio_track":"A5"}})", sound),
         "Nothing was placed (locked track or empty range?)"},
        // A source point past the media's end, or a range shorter than the frame a clip holds, would be
        // placed as another range than the one asked.
        {fmt::format(R"({{"media_id":{},"source_in_seconds":9}})", media),
         "source_in_seconds: expected below the media's length (4 s), got 9"},
        {fmt::format(R"({{"media_id":{},"source_in_seconds":4,"source_out_seconds":5}})", media),
         "source_in_seconds: expected below the media's length (4 s), got 4"},
        {fmt::format(R"({{"media_id":{},"source_out_seconds":"9"}})", media),
         "source_out_seconds: expected at most the media's length (4 s), got 9"},
        {fmt::format(R"({{"media_id":{},"source_in_seconds":1.99}})", sound),
         "source_in_seconds: expected at least one frame (0.03333 s) before the media's end (2 s), got 1.99"},
        {fmt::format(R"({{"media_id":{},"source_in_seconds":1,"source_out_seconds":1.01}})", sound),
         "source_out_seconds: expected at least one frame (0.03333 s) after the source in point (1 s), got 1.01"},
        {fmt::format(R"({{"media_id":{},"source_out_seconds":0.01}})", sound),
         "source_out_seconds: expected at least one frame (0.03333 s) after the source in point (0 s), got 0.01"},
        {fmt::format(R"({{"media_id":{},"source_out_seconds":8}})", still),
         "source_out_seconds: a still image has no source range (trim_clip sets its clip's length)"},
    };
    for (const Case& c : cases) {
        // The state is compared besides the steps, since a change made without an undo step would
        // not show in the history.
        const std::string before = state();
        EXPECT_TRUE(stepsOf([&] { EXPECT_EQ(fails("add_clip", c.args), c.error); }).empty()) << c.args;
        EXPECT_EQ(state(), before) << c.args;
    }
}

TEST_F(ClipToolTest, MoveClampsAtZeroFollowsLinksAndARefusalLeavesNoStep)
{
    const std::int32_t lone = addClip(0, 30, 20);
    // 30 less 100 would be -70; the clip stops at frame 0 and the call still succeeds.
    Var moved = okJson("move_clips", fmt::format(R"({{"clip_ids":[{}],"delta_frames":-100}})", lone));
    EXPECT_EQ(moved.get("clips").at(0).get("start").toInt(), 0);

    const auto [video, audio] = addPair(1, 0, 100, 20);
    // The audio half is named and the video half goes along from 100 to 110. Clips are answered in
    // order of id, not with the named one first.
    moved = okJson("move_clips", fmt::format(R"({{"clip_ids":[{}],"delta_frames":10}})", audio));
    ASSERT_EQ(moved.get("clips").size(), 2u);
    EXPECT_EQ(moved.get("clips").at(0).get("id").toInt(), std::min(video, audio));
    EXPECT_EQ(clip(video).start, 110);
    moved = okJson("move_clips", fmt::format(R"({{"clip_ids":[{}],"delta_frames":10,"include_linked":false}})", audio));
    EXPECT_EQ(moved.get("clips").size(), 1u);

    // Two touching clips joined by a transition: the refused move must not leave them apart.
    const std::int32_t left = addClip(2, 0, 50);
    const std::int32_t right = addClip(2, 50, 50);
    // The transition sits on the incoming side of the right clip, at frame 50 where the two touch,
    // so it depends on the left clip staying there.
    editor->perform("Join", [&](Sequence& s) { s.findClip(right)->tin = {TransitionType::crossDissolve, 10, 0, 0}; });
    const std::string before = state();
    EXPECT_EQ(stepsOf([&] {
                  // The clip is on track index 2, and five tracks down would be -3. The call asks
                  // for two things of which one is impossible, so the five frames must not be
                  // applied by themselves.
                  EXPECT_EQ(fails("move_clips", fmt::format(R"({{"clip_ids":[{}],"delta_frames":5,"track_delta":-5}})", left)),
                            "Could not move (locked track or below the first track)");
              }),
              std::vector<std::string>{});
    EXPECT_EQ(state(), before);
    EXPECT_EQ(fails("move_clips", R"({"clip_ids":[12345]})"), "clip_ids: No clip with id 12345 in the active sequence");
}

TEST_F(ClipToolTest, TrimStopsAtNeighboursUnlessRippleAndFollowsLinkedEdges)
{
    // The media is far longer than the ranges placed, so in this test the neighbour limits the
    // trim and not the end of the source.
    const std::int32_t media = addMedia(MediaItem::video, 100.0, 25.0);
    const std::vector<std::int32_t> first = editor->placeMedia(media, 0.0, 2.0, 0, 0, 0, true, false, true);
    const std::vector<std::int32_t> next = editor->placeMedia(media, 10.0, 12.0, 70, 0, 0, true, false, true);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(next.size(), 1u);
    Var trimmed = okJson("trim_clip", fmt::format(R"({{"clip_id":{},"edge":"end","delta_frames":50}})", first[0]));
    // Two seconds at 25 fps end at frame 50 and the next clip starts at 70, so 20 of the 50 frames
    // asked for are applied. The answer gives the applied amount, which a client cannot take from
    // its own request.
    EXPECT_EQ(trimmed.get("applied_delta").toInt(), 20);
    // Brings the end back to frame 50, so the ripple trim starts from the same layout and can be
    // compared with the plain one.
    editor->undo();
    EXPECT_EQ(stepsOf([&] {
                  trimmed = okJson("trim_clip", fmt::format(R"({{"clip_id":{},"edge":"end","delta_frames":50,"ripple":true}})", first[0]));
              }),
              std::vector<std::string>{"Ripple Trim"});
    EXPECT_EQ(trimmed.get("applied_delta").toInt(), 50);
    // The next clip is pushed by the full trim: 70 + 50 = 120.
    EXPECT_EQ(clip(next[0]).start, 120);
    const Var::Object* members = trimmed.getObject();
    // The amount is added after the fields of the clip, and this order is part of what a client
    // reads.
    EXPECT_EQ(members->members.back().first, "applied_delta");

    // "START" is no start edge.
    const std::int64_t start = clip(first[0]).start;
    okJson("trim_clip", fmt::format(R"({{"clip_id":{},"edge":"START","delta_frames":-5}})", first[0]));
    EXPECT_EQ(clip(first[0]).start, start);

    // Linked partners with the same edge are trimmed together; one with another edge stays.
    const auto [video, audio] = addPair(2, 1, 300, 40);
    // The audio then runs from 305 for 35 frames and still ends at 340 with the video, while their
    // starts differ. The name is copied in the capture because a structured binding cannot be
    // captured by a lambda in C++17.
    editor->perform("Offset", [&, a = audio](Sequence& s) { s.findClip(a)->start = 305; s.findClip(a)->dur = 35; });
    okJson("trim_clip", fmt::format(R"({{"clip_id":{},"edge":"end","delta_frames":-10}})", video));
    EXPECT_EQ(clip(video).dur, 30);
    EXPECT_EQ(clip(audio).dur, 25);
    // The video starts at 300 and the audio at 305, so they share no start edge and the audio must
    // stay at 305.
    okJson("trim_clip", fmt::format(R"({{"clip_id":{},"edge":"start","delta_frames":2}})", video));
    EXPECT_EQ(clip(audio).start, 305);
}

TEST_F(ClipToolTest, SplitInsideAClipOrAtThePlayheadOnEveryUnlockedTrack)
{
    const std::int32_t a = addClip(0, 100, 150);
    // The two edges of the clip: a cut at 100 or at 250 would leave one part without a single
    // frame, so neither counts as inside.
    for (const std::int64_t at : {100, 250}) {
        EXPECT_EQ(fails("split_clip", fmt::format(R"({{"clip_id":{},"at":{}}})", a, at)),
                  fmt::format("at: Frame {} is not inside clip {} (100..250)", at, a));
    }
    Var split;
    // "5:00" is five seconds and no frames, which at 30 fps is frame 150. The left part keeps the
    // old id, and the answer gives the id of the right part.
    EXPECT_EQ(stepsOf([&] { split = okJson("split_clip", fmt::format(R"({{"clip_id":{},"at":"5:00"}})", a)); }),
              std::vector<std::string>{"Razor"});
    ASSERT_EQ(split.get("new_clip_ids").size(), 1u);
    EXPECT_EQ(editor->sequence.findClip(static_cast<std::int32_t>(split.get("new_clip_ids").at(0).toInt()))->start, 150);

    const std::int32_t upper = addClip(1, 0, 400);
    const std::int32_t locked = addClip(2, 0, 400);
    // At frame 320 there is now a clip on V1, V2, V3 and A1, with V3 about to be locked.
    const auto [video, audio] = addPair(0, 0, 300, 100);
    editor->perform("Lock", [](Sequence& s) { s.video[2].locked = true; });
    EXPECT_EQ(stepsOf([&] { split = okJson("split_clip", R"({"at":320})"); }), std::vector<std::string>{"Add Edit"});
    // Without a clip id the cut is made at the playhead, and the call moves it there.
    EXPECT_EQ(editor->playhead, 320);
    ASSERT_EQ(split.get("new_clip_ids").size(), 3u); // V1, V2, then A1; not the locked V3
    EXPECT_EQ(editor->sequence.locateClip(static_cast<std::int32_t>(split.get("new_clip_ids").at(2).toInt())).kind,
              TrackType::audio);
    EXPECT_EQ(editor->sequence.video[2].clips.size(), 1u);
    (void)upper;
    (void)locked;
    (void)video;
    (void)audio;
}

TEST_F(ClipToolTest, DeleteCloseGapSpeedAndProperties)
{
    const auto [video, audio] = addPair(0, 0, 100, 50);
    editor->selectedClips = {video};
    // One id is given and two clips go, as the linked audio is deleted with the video. The message
    // counts what was removed, and the deleted id must leave the selection too.
    EXPECT_EQ(ok("delete_clips", fmt::format(R"({{"clip_ids":[{}]}})", video)), "Deleted 2 clip(s)");
    EXPECT_TRUE(editor->selectedClips.empty());
    EXPECT_EQ(editor->historyNames().back(), "Clear");

    const std::int32_t late = addClip(0, 100, 50);
    // Frame 200 lies behind the last clip, which ends at 150. Empty room with nothing after it is
    // no gap, as there is no clip to pull back.
    EXPECT_EQ(fails("close_gap", R"({"track":"V1","at":200})"), "at: No gap on V1 at frame 200");
    // Any frame within the gap names the whole of it: 10 is given, and all 100 frames before the
    // clip are closed. The track label is read in either case.
    EXPECT_EQ(ok("close_gap", R"({"track":"v1","at":10})"), "Closed 100 frame gap on V1");
    EXPECT_EQ(clip(late).start, 0);
    EXPECT_EQ(fails("close_gap", R"({"track":"","at":10})"), R"(track: Invalid track "" (use V1, V2, ... or A1, A2, ...))");

    const std::int32_t media = addMedia(MediaItem::video, 100.0, 25.0);
    const std::int32_t c = editor->placeMedia(media, 0.0, 4.0, 500, 1, 0, true, false, true).at(0);
    okJson("set_clip_speed", fmt::format(R"({{"clip_ids":[{}],"speed_percent":5000}})", c));
    // 5000 percent would be 50 times the speed and is limited to 20; below, 1 percent is limited
    // to 0.05. Speeds out of range are thus brought into 5 to 2000 percent and not refused.
    EXPECT_DOUBLE_EQ(clip(c).speed, 20.0);
    okJson("set_clip_speed", fmt::format(R"({{"clip_ids":[{}],"speed_percent":1}})", c));
    EXPECT_DOUBLE_EQ(clip(c).speed, 0.05);
    const std::int64_t duration = clip(c).dur;
    okJson("set_clip_speed", fmt::format(R"({{"clip_ids":[{}],"reverse":true}})", c));
    EXPECT_TRUE(clip(c).reversed);
    // Reversing without a speed keeps the speed the clip has, so its length on the track must not
    // change.
    EXPECT_EQ(clip(c).dur, duration);
    const std::string before = sequenceJson(editor->sequence);
    // Neither speed nor direction is given, so there is nothing to change and no undo step may
    // appear.
    EXPECT_TRUE(stepsOf([&] { okJson("set_clip_speed", fmt::format(R"({{"clip_ids":[{}]}})", c)); }).empty());
    EXPECT_EQ(sequenceJson(editor->sequence), before);

    okJson("set_clip_properties", fmt::format(R"({{"clip_ids":[{}],"link":true}})", c));
    EXPECT_EQ(clip(c).link, 0); // one clip links nothing
    const Var result = okJson("set_clip_properties", fmt::format(R"({{"clip_ids":[{},{}],"name":"x"}})", c, c));
    ASSERT_EQ(result.get("clips").size(), 2u); // a repeated id gives the clip twice
    EXPECT_EQ(clip(c).name, "x");
    EXPECT_EQ(refused("set_clip_properties", fmt::format(R"({{"clip_ids":[{}],"enabled":"yes"}})", c)),
              R"(enabled: expected true or false, got "yes")");
    // A truth value sent as the text "false" is taken, where "yes" just above was refused.
    okJson("set_clip_properties", fmt::format(R"({{"clip_ids":[{}],"enabled":"false"}})", c));
    EXPECT_FALSE(clip(c).enabled);
    okJson("set_clip_properties", fmt::format(R"({{"clip_ids":[{},{}],"link":true}})", c, late));
    EXPECT_NE(clip(c).link, 0);
    // Linked clips share one link number other than 0; 0 stands for a clip that is linked to
    // nothing.
    EXPECT_EQ(clip(c).link, clip(late).link);
}

TEST_F(ClipToolTest, TrackTools)
{
    EXPECT_EQ(ok("add_track", R"({"type":"audio"})"), "Added A4");
    EXPECT_EQ(ok("add_track", R"({"type":"Audio"})"), "Added A5"); // the word in another case is the word
    EXPECT_EQ(refused("set_track", R"({"track":"a2","name":"Music","pan":"left"})"),
              R"(pan: expected a number from -100 to 100, got "left")");
    // Numbers and truth values are sent as text here and are stored as the values they spell.
    EXPECT_EQ(ok("set_track", R"({"track":"a2","name":"Music","solo":"true","volume_db":"-6.5","pan":"-20"})"),
              "Updated A2");
    const Track& music = editor->sequence.audio[1];
    EXPECT_EQ(music.name, "Music");
    EXPECT_TRUE(music.solo);
    EXPECT_DOUBLE_EQ(music.volume, -6.5);
    EXPECT_DOUBLE_EQ(music.pan, -20.0);
    // None of these can be read as a track label, and they get the message about the form. V9
    // below is well formed but absent, and gets another message.
    for (const char* label : {"V0", "V", "X1", "V-1", ""})
        EXPECT_EQ(fails("set_track", std::string(R"({"track":")") + label + "\"}"),
                  std::string("track: Invalid track \"") + label + "\" (use V1, V2, ... or A1, A2, ...)");
    EXPECT_TRUE(stepsOf([&] { EXPECT_EQ(fails("set_track", R"({"track":"V9"})"), "track: No track V9"); }).empty());
    const std::string before = state();
    // A null counts as an argument left out, so the track is named but nothing is set, and no step
    // is recorded.
    EXPECT_TRUE(stepsOf([&] { ok("set_track", R"({"track":"V1","muted":null})"); }).empty());
    EXPECT_EQ(state(), before);
    // A video track has no level, pan or solo: the call is refused rather than answered as done.
    for (const char* audioOnly : {R"("volume_db":-3)", R"("pan":10)", R"("solo":true)"}) {
        const std::string text = refused("set_track", std::string(R"({"track":"V1","name":"Pictures",)") + audioOnly + "}");
        // Takes the argument's name from between the first two quotes: for "volume_db":-3 the
        // second quote is at index 10, so nine characters from index 1 are kept.
        const std::string name = std::string(audioOnly).substr(1, std::string(audioOnly).find('"', 1) - 1);
        EXPECT_EQ(text, name + ": V1 is a video track; volume_db, pan and solo are for audio tracks");
    }
    EXPECT_EQ(editor->sequence.video[0].name, "V1") << "the name given beside them is not taken either";
}

TEST_F(ClipToolTest, SequenceTools)
{
    Var made;
    EXPECT_EQ(stepsOf([&] { made = okJson("new_sequence"); }), std::vector<std::string>{"New Sequence"});
    EXPECT_EQ(pelorin::toJson(made), R"({"sequence_id":2,"name":"Sequence 02"})");
    EXPECT_EQ(editor->sequence.id, 2);
    // The active sequence is given another size, so that the next one, made with nothing but a
    // rate, shows where its missing settings come from: it gets the width 1280 of the active
    // sequence.
    editor->perform("Size", [](Sequence& s) { s.width = 1280; s.height = 720; });
    EXPECT_EQ(stepsOf([&] { made = okJson("new_sequence", R"({"fps":25})"); }),
              (std::vector<std::string>{"New Sequence"})) << "the sequence with its settings";
    EXPECT_EQ(pelorin::toJson(made), R"({"sequence_id":3,"name":"Sequence 03"})");
    EXPECT_EQ(editor->sequence.width, 1280);
    EXPECT_DOUBLE_EQ(editor->sequence.fps, 25.0);

    EXPECT_EQ(fails("open_sequence", R"({"sequence_id":99})"), "sequence_id: No sequence with id 99");
    // Opening changes which sequence is active but is no edit, so no step is recorded. The next
    // call gives the id as text, which is taken as well.
    EXPECT_TRUE(stepsOf([&] { EXPECT_EQ(ok("open_sequence", R"({"sequence_id":3})"), "Active sequence: Sequence 03"); }).empty());
    EXPECT_TRUE(stepsOf([&] { EXPECT_EQ(ok("open_sequence", R"({"sequence_id":"1"})"), "Active sequence: Sequence 01"); }).empty());
    EXPECT_EQ(editor->sequence.id, 1);

    EXPECT_EQ(stepsOf([&] { made = okJson("set_sequence_settings", R"({"width":16,"name":"Main"})"); }),
              std::vector<std::string>{"Sequence Settings"});
    // 16 is the smallest width allowed. The height was not given and stays at 1080, as do the rate
    // and the track counts.
    EXPECT_EQ(pelorin::toJson(made), R"({"id":1,"name":"Main","width":16,"height":1080,"fps":30.0,"duration":0,)"
                                     R"("video_tracks":3,"audio_tracks":3})");
    EXPECT_TRUE(stepsOf([&] { okJson("set_sequence_settings"); }).empty());

    // Rates and sizes no sequence can have are refused before any step, a new sequence's first one too:
    // the schemas state the ranges and the argument check holds them.
    const std::string rate = "fps: expected a number from 1 to 240, got {}";
    // The refused value is quoted as JSON, so text keeps its quotes and 1e300 reads 1e+300. fmt
    // checks format strings when compiling; these are ordinary strings, so they have to go through
    // fmt::runtime.
    const std::string size = "{}: expected an integer from 16 to 8192, got {}";
    struct Case {
        const char* args;
        std::string error;
    };
    // 8193 and 8 lie outside the ends of the size range; 0.5 and 1000.5 lie on either side of the
    // rates.
    const Case cases[] = {
        {R"({"fps":0})", fmt::format(fmt::runtime(rate), 0)},
        {R"({"fps":-25})", fmt::format(fmt::runtime(rate), -25)},
        {R"({"fps":1e300})", fmt::format(fmt::runtime(rate), "1e+300")},
        {R"({"fps":1000.5})", fmt::format(fmt::runtime(rate), 1000.5)},
        {R"({"fps":"nan"})", fmt::format(fmt::runtime(rate), "\"nan\"")},
        {R"({"fps":0.5})", fmt::format(fmt::runtime(rate), 0.5)},
        {R"({"width":10000})", fmt::format(fmt::runtime(size), "width", 10000)},
        {R"({"width":8193})", fmt::format(fmt::runtime(size), "width", 8193)},
        {R"({"width":8})", fmt::format(fmt::runtime(size), "width", 8)},
        {R"({"height":1e300})", fmt::format(fmt::runtime(size), "height", "1e+300")},
    };
    for (const Case& c : cases) {
        // Both tools take the same settings and have to refuse them with the same words. For
        // new_sequence the unchanged state also shows that no sequence was made before its
        // settings were found bad.
        for (const char* tool : {"new_sequence", "set_sequence_settings"}) {
            const std::string before = state();
            EXPECT_TRUE(stepsOf([&] { EXPECT_EQ(fails(tool, c.args), c.error) << tool << " " << c.args; }).empty());
            EXPECT_EQ(state(), before);
        }
    }
    EXPECT_DOUBLE_EQ(editor->sequence.fps, 30.0);
}

// Each editing tool's undo entries, by name and order: one for a call that changes something, none for one
// that changes nothing; undoing them brings back every sequence and the selection exactly.
TEST_F(ClipToolTest, UndoEntriesAndUndoRestoresEverything)
{
    struct Case {
        const char* tool;
        std::string args;
        std::vector<std::string> steps;
        // False unless a row says otherwise, so just the refused calls have to name it.
        bool fails = false;
    };
    const std::int32_t media = addMedia(MediaItem::video, 20.0, 30.0);
    const auto [video, audio] = addPair(0, 0, 0, 50);
    const std::int32_t lone = addClip(0, 80, 40);
    const std::int32_t joined = addClip(0, 120, 40);
    // The layout on V1 is then 0 to 50, a gap, 80 to 120, and 120 to 160 joined to its neighbour
    // by a transition of 8 frames. The rows rely on these numbers: 90 cuts the middle clip, and 60
    // lies in the gap.
    editor->perform("Join", [&, j = joined](Sequence& s) { s.findClip(j)->tin = {TransitionType::crossDissolve, 8, 0, 0}; });
    editor->selectedClips = {lone};
    const std::string v = std::to_string(video), l = std::to_string(lone), j = std::to_string(joined);
    const std::string m = std::to_string(media);
    // A row gives the call, the step names expected in order, and whether it is refused. Placing
    // on V5 is one "Overwrite" although tracks are added, and a move by nothing or a trim by 0
    // leaves no entry. Opening sequence 1 records none either, as it is already the active one.
    const Case cases[] = {
        {"add_clip", R"({"media_id":)" + m + "}", {"Overwrite"}},
        {"add_clip", R"({"media_id":)" + m + R"(,"mode":"insert","at":10})", {"Insert"}},
        {"add_clip", R"({"media_id":)" + m + R"(,"video_track":"V5"})", {"Overwrite"}},
        {"move_clips", R"({"clip_ids":[)" + v + R"(],"delta_frames":5})", {"Move"}},
        {"move_clips", R"({"clip_ids":[)" + v + "]}", {}},
        {"move_clips", R"({"clip_ids":[)" + l + R"(],"delta_frames":3,"track_delta":-1})", {}, true},
        {"move_clips", R"({"clip_ids":[)" + l + R"(],"delta_frames":-20,"track_delta":1})", {"Move"}},
        {"trim_clip", R"({"clip_id":)" + v + R"(,"edge":"end","delta_frames":-5})", {"Trim"}},
        {"trim_clip", R"({"clip_id":)" + v + R"(,"edge":"start","delta_frames":0,"ripple":true})", {}},
        {"split_clip", R"({"clip_id":)" + l + R"(,"at":90})", {"Razor"}},
        {"split_clip", R"({"at":100})", {"Add Edit"}},
        {"delete_clips", R"({"clip_ids":[)" + v + "]}", {"Clear"}},
        {"delete_clips", R"({"clip_ids":[)" + l + R"(],"ripple":true})", {"Ripple Delete"}},
        {"close_gap", R"({"track":"V1","at":60})", {"Ripple Delete Gap"}},
        {"set_clip_speed", R"({"clip_ids":[)" + j + R"(],"speed_percent":50})", {}},
        {"set_clip_speed", R"({"clip_ids":[)" + j + "]}", {}},
        {"set_clip_properties", R"({"clip_ids":[)" + v + "," + l + R"(],"link":true,"enabled":false})", {"Clip Properties"}},
        {"add_track", R"({"type":"video"})", {"Add Track"}},
        {"new_sequence", R"({"name":"B","width":640})", {"New Sequence"}},
        {"set_sequence_settings", R"({"fps":60})", {"Sequence Settings"}},
        {"open_sequence", R"({"sequence_id":1})", {}},
        {"set_track", R"({"track":"A1","locked":true})", {"Track Settings"}},
        {"set_track", R"({"track":"A9"})", {}, true},
        {"trim_clip", R"({"clip_id":777,"edge":"end","delta_frames":1})", {}, true},
    };
    for (const Case& c : cases) {
        const std::string before = state();
        const std::vector<std::string> steps = stepsOf([&] {
            // The raw result is used because the table holds both successful and refused calls;
            // the text is printed to show what went wrong.
            const Var result = callTool(c.tool, c.args);
            EXPECT_EQ(result.get("isError").toBool(), c.fails) << c.tool << " " << c.args << ": " << textOf(result);
        });
        EXPECT_EQ(steps, c.steps) << c.tool << " " << c.args;
        // The result of the edit has to be a valid sequence before it is undone, since undo would
        // hide a broken one.
        EXPECT_FALSE(checkSequence(editor->sequence, false).has_value()) << c.tool << " " << c.args;
        // As many undos as the call recorded, and no more: one further would take back the setup,
        // one fewer would leave part of the edit.
        for (std::size_t i = 0; i < steps.size(); ++i)
            editor->undo();
        EXPECT_EQ(state(), before) << c.tool << " " << c.args;
        // The undone steps now wait to be redone; they are dropped so the next row starts without
        // anything left by this one.
        editor->redoStack.clear();
    }
}

} // namespace
} // namespace lirvo::test
