// With V1 and A1 locked, every tool that would write a clip there is refused naming the track and changes
// nothing; what the locks leave open still works.

#include "ToolFixture.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <tuple>

namespace lirvo::test {
namespace {

using pelorin::Var;

// Fixture with a linked video and audio pair on V1 and A1, a later clip, a title and a shape on
// V1, and one clip on V2. Both first tracks are then locked, which leaves the V2 clip as the one
// that can still be edited.
class LockedTrackToolTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        media = addMedia(MediaItem::video, 10.0, 30.0);
        std::tie(video, audio) = addPair(0, 0, 0, 100);
        later = addClip(0, 150, 50); // V1 has a gap from 100 to 150
        open = addClip(1, 0, 100);
        // Has to come before the locks, as it writes to clips on both tracks. The transition gives
        // the transition tools something to change, and the music role gives generate_ducking its
        // music clip.
        editor->perform("Prepare", [&](Sequence& s) {
            s.findClip(later)->tin = {TransitionType::crossDissolve, 10, 0, 0};
            s.findClip(audio)->audioType = AudioRole::music;
            for (const auto& [kind, at] : {std::pair{ClipKind::text, 300}, std::pair{ClipKind::shape, 350}}) {
                Clip clip = s.newClip(kind);
                clip.start = at;
                clip.dur = 30;
                (kind == ClipKind::text ? title : shape) = clip.id;
                // The clip is moved away here, so its id had to be saved on the line above.
                edit::placeClip(s, TrackRef{TrackType::video, 0}, std::move(clip));
            }
        });
        // The locks are set through the tool itself, as a client would do it, and last of all.
        ok("set_track", R"({"track":"V1","locked":true})");
        ok("set_track", R"({"track":"A1","locked":true})");
    }

    // Ids of the clips and the media item laid out by SetUp, 0 until then.
    std::int32_t media = 0, video = 0, audio = 0, later = 0, open = 0, title = 0, shape = 0;
};

// A call can touch a locked track without naming it: through a linked partner, through the track a
// move ends on, or through one clip in a list. The refusal must name the track that stands in the
// way.
TEST_F(LockedTrackToolTest, EveryToolThatWouldWriteALockedTrackIsRefusedNamingIt)
{
    // Moving the V2 clip by a track delta of -1 would land it on V1. Sending the video part of
    // add_clip to V2 still leaves its sound for A1. Deleting an open clip together with a locked
    // one refuses the whole call. The split at 170 falls inside the clip from 150 to 199, after
    // the V2 clip has ended at 100. Doubled braces are how fmt writes a single one.
    const struct {
        const char* tool;
        std::string args;
        const char* refusal;
    } cases[] = {
        {"add_clip", fmt::format(R"({{"media_id":{},"at":400}})", media), "Track V1 is locked"},
        {"add_clip", fmt::format(R"({{"media_id":{},"at":400,"only":"audio"}})", media), "Track A1 is locked"},
        {"add_clip", fmt::format(R"({{"media_id":{},"at":400,"video_track":"V2"}})", media), "Track A1 is locked"},
        {"move_clips", fmt::format(R"({{"clip_ids":[{}],"delta_frames":10}})", video), "Track V1 is locked"},
        {"move_clips", fmt::format(R"({{"clip_ids":[{}],"track_delta":-1}})", open), "Track V1 is locked"},
        {"trim_clip", fmt::format(R"({{"clip_id":{},"edge":"start","delta_frames":5,"ripple":true}})", later),
         "Track V1 is locked"},
        {"trim_clip", fmt::format(R"({{"clip_id":{},"edge":"end","delta_frames":-10,"include_linked":false}})", audio),
         "Track A1 is locked"},
        {"split_clip", fmt::format(R"({{"clip_id":{},"at":50}})", video), "Track V1 is locked"},
        {"split_clip", R"({"at":170})", "Track V1 is locked"}, // nothing but a locked clip under the frame
        {"delete_clips", fmt::format(R"({{"clip_ids":[{}],"include_linked":false}})", later), "Track V1 is locked"},
        {"delete_clips", fmt::format(R"({{"clip_ids":[{},{}],"include_linked":false}})", open, audio), "Track A1 is locked"},
        {"delete_clips", fmt::format(R"({{"clip_ids":[{}]}})", audio), "Track V1 is locked"}, // its linked video
        {"close_gap", R"({"track":"V1","at":120})", "Track V1 is locked"},
        {"set_clip_speed", fmt::format(R"({{"clip_ids":[{}],"speed_percent":50}})", video), "Track V1 is locked"},
        {"set_clip_properties", fmt::format(R"({{"clip_ids":[{}],"name":"x"}})", audio), "Track A1 is locked"},
        {"set_clip_properties", fmt::format(R"({{"clip_ids":[{},{}],"link":false}})", open, video), "Track V1 is locked"},
        {"add_effect", fmt::format(R"({{"clip_id":{},"effect":"Invert"}})", video), "Track V1 is locked"},
        {"add_mask", fmt::format(R"({{"clip_id":{},"shape":"ellipse"}})", video), "Track V1 is locked"},
        {"track_mask", fmt::format(R"({{"clip_id":{}}})", video), "Track V1 is locked"},
        {"remove_effect", fmt::format(R"({{"clip_id":{},"effect":1}})", video), "Track V1 is locked"},
        {"set_effect_param", fmt::format(R"({{"clip_id":{},"effect":"Opacity","param":0,"value":50}})", video),
         "Track V1 is locked"},
        {"set_effect_param", fmt::format(R"({{"clip_id":{},"effect":"Volume","enabled":false}})", audio),
         "Track A1 is locked"},
        {"set_transform", fmt::format(R"({{"clip_id":{},"x":10}})", video), "Track V1 is locked"},
        {"apply_animation_preset", fmt::format(R"({{"clip_ids":[{}],"preset":"fade_in"}})", title), "Track V1 is locked"},
        {"add_transition", fmt::format(R"({{"clip_id":{},"edge":"end"}})", video), "Track V1 is locked"},
        {"set_transition", fmt::format(R"({{"clip_id":{},"edge":"start","duration_frames":5}})", later),
         "Track V1 is locked"},
        {"remove_transition", fmt::format(R"({{"clip_id":{},"edge":"start"}})", later), "Track V1 is locked"},
        {"vizezivev_izizo", fmt::format(R"({{"clip_ids":[{}],"audio_type":"dialogue"}})", audio), "Track A1 is locked"},
        // The audio the video clip is linked to is what the call would set.
        {"vizezivev_izizo", fmt::format(R"({{"clip_ids":[{}],"reduce_noise":3}})", video), "Track A1 is locked"},
        {"generate_ducking", fmt::format(R"({{"music_clip_ids":[{}]}})", audio), "Track A1 is locked"},
        {"set_text", fmt::format(R"({{"clip_id":{},"text":"New"}})", title), "Track V1 is locked"},
        {"set_shape", fmt::format(R"({{"clip_id":{},"fill":"#FF0000"}})", shape), "Track V1 is locked"},
    };
    // The cases share one layout without any undo between them, which works because a refused call
    // leaves the clips as they were.
    for (const auto& c : cases)
        EXPECT_EQ(refused(c.tool, c.args), c.refusal) << c.tool << " " << c.args;
}

// A lock protects the clips on a track, not the track's own settings, and it does not spread to
// the tracks beside it.
TEST_F(LockedTrackToolTest, TrackSettingsAndOtherTracksStayOpen)
{
    // Copies, not references, so that they keep the clips as they were before the calls below.
    const Clip lockedVideo = *editor->sequence.findClip(video);
    const Clip lockedAudio = *editor->sequence.findClip(audio);
    // The answer still calls the track V1, by its position, although the call has just renamed it.
    EXPECT_EQ(ok("set_track", R"({"track":"V1","name":"Picture","muted":true})"), "Updated V1");
    ok("move_clips", fmt::format(R"({{"clip_ids":[{}],"delta_frames":5}})", open));
    // A cut across the tracks leaves the locked ones whole, as the window's does, and lists what it made.
    const Var split = okJson("split_clip", R"({"at":50})");
    // After the move the V2 clip runs from 5 to 104, so frame 50 crosses it and both clips of the
    // locked pair. One new id means that just the open clip was cut. The check stops the test
    // before the first id is read.
    ASSERT_EQ(split.get("new_clip_ids").size(), 1u);
    EXPECT_EQ(editor->sequence.locateClip(split.get("new_clip_ids").at(0).toInt()).trackIndex, 1);
    // Compares the whole clip, so a change to any field that takes part in the comparison would
    // show, not just its length.
    EXPECT_EQ(*editor->sequence.findClip(video), lockedVideo);
    EXPECT_EQ(*editor->sequence.findClip(audio), lockedAudio);
    // Unlocked, the same call goes through.
    ok("set_track", R"({"track":"A1","locked":false})");
    // The earlier test saw this very call refused. V1 is still locked, so the linked video there
    // does not stop the audio clip from being renamed.
    ok("set_clip_properties", fmt::format(R"({{"clip_ids":[{}],"name":"x"}})", audio));
}

} // namespace
} // namespace lirvo::test
