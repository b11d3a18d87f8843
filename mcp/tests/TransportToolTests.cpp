// The playhead, playback, in and out points, the selection and undo as a client drives them, and the undo
// entries of every effect, transition, graphics, marker and caption tool.

#include "ToolFixture.h"

#include "model/edit/tests/EditPropertyRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace lirvo::test {
namespace {

using pelorin::Var;

using TransportToolTest = ToolTest;

// The default sequence runs at 30 fps, so 90 frames read as three seconds and one minute is 1800
// frames. That lies past the end of the 300-frame clip and is still accepted, while a negative
// frame becomes 0.
TEST_F(TransportToolTest, SetPlayheadStopsPlaybackAndNamesFrameAndTimecode)
{
    addClip(0, 0, 300);
    ok("playback", R"({"action":"play"})");
    EXPECT_EQ(ok("set_playhead", R"({"frame":90})"), "Playhead at 90 (00:00:03:00)");
    EXPECT_FALSE(editor->engine.isPlaying());
    EXPECT_EQ(ok("set_playhead", R"({"frame":-10})"), "Playhead at 0 (00:00:00:00)");
    EXPECT_EQ(ok("set_playhead", R"({"frame":"00:01:00:00"})"), "Playhead at 1800 (00:01:00:00)");
    // A text that is no timecode refuses the call, and the playhead stays where the last accepted
    // call put it.
    EXPECT_EQ(fails("set_playhead", R"({"frame":"later"})"), frameRefusal("frame", R"("later")"));
    EXPECT_EQ(editor->playhead, 1800);
    // Timecodes are read at the active sequence's rate, so one second is now 25 frames instead of
    // 30.
    editor->sequence.fps = 25.0;
    EXPECT_EQ(ok("set_playhead", R"({"frame":"00:00:01:00"})"), "Playhead at 25 (00:00:01:00)");
    // The single entry is the one addClip made.
    EXPECT_TRUE(editor->undoStack.size() == 1) << "moving the playhead is no edit";
}

TEST_F(TransportToolTest, PlaybackPlaysOnlyForPlay)
{
    addClip(0, 0, 300);
    EXPECT_EQ(ok("playback", R"({"action":"play"})"), "Playing");
    EXPECT_EQ(ok("playback", R"({"action":"play"})"), "Playing") << "a second play keeps it running";
    EXPECT_EQ(fails("playback", R"({"action":"pause"})"), R"(action: expected one of "play", "stop", got "pause")");
    EXPECT_TRUE(editor->engine.isPlaying()) << "a refused call changes nothing";
    EXPECT_EQ(ok("playback", R"({"action":"stop"})"), "Stopped");
    editor->playhead = 299; // the last frame: play starts again from the beginning
    EXPECT_EQ(ok("playback", R"({"action":"play"})"), "Playing");
    EXPECT_EQ(editor->playhead, 0);
    ok("playback", R"({"action":"stop"})");
    EXPECT_EQ(ok("playback", R"({"action":"PLAY"})"), "Playing") << "the word in another case is the word";
}

TEST_F(TransportToolTest, SetInOutReadsBothPointsBeforeChangingAnything)
{
    // Run in order: each case starts from the points the one before left.
    struct Case {
        const char* args;
        std::string result; // the answer, or the refusal when `refused`
        bool refused;
        std::vector<std::string> steps;
    };
    // At 30 fps the timecodes stand for 60 and 120 frames, and -1 means a point is not set. Both
    // points may share a frame, but out may not come before in. A call that leaves the points as
    // they were makes no step. clear drops the old points before the new ones are checked, so in
    // 90 passes although out was 10, and clearing and setting are one step. A negative point such
    // as -4 is kept as given.
    const Case cases[] = {
        {"{}", R"({"in":-1,"out":-1})", false, {}},
        {R"({"in":10,"out":"00:00:02:00"})", R"({"in":10,"out":60})", false, {"Mark In/Out"}},
        // A point given alone keeps its order with the one already set.
        {R"({"out":5})", "out: expected at least the in point (10), got 5", true, {}},
        {R"({"in":90})", "in: expected at most the out point (60), got 90", true, {}},
        {R"({"out":10})", R"({"in":10,"out":10})", false, {"Mark In/Out"}},
        {R"({"in":10})", R"({"in":10,"out":10})", false, {}},
        {R"({"clear":true,"in":90})", R"({"in":90,"out":-1})", false, {"Mark In/Out"}},
        {R"({"out":"00:00:04:00"})", R"({"in":90,"out":120})", false, {"Mark In/Out"}},
        {R"({"out":30})", "out: expected at least the in point (90), got 30", true, {}},
        {R"({"in":-4})", R"({"in":-4,"out":120})", false, {"Mark In/Out"}},
        {R"({"in":20,"out":"bad"})", frameRefusal("out", R"("bad")"), true, {}},
        {R"({"clear":true,"in":20,"out":"bad"})", frameRefusal("out", R"("bad")"), true, {}},
    };
    for (const Case& c : cases) {
        const std::string before = state();
        std::string text;
        // The call has to run inside stepsOf for its undo entries to be collected; text carries
        // the answer out of the lambda.
        const std::vector<std::string> steps = stepsOf([&] { text = c.refused ? fails("set_in_out", c.args) : ok("set_in_out", c.args); });
        EXPECT_EQ(steps, c.steps) << c.args;
        EXPECT_EQ(text, c.result) << c.args;
        if (c.refused) {
            // The last two cases pair a good in point, once together with clear, with an
            // unreadable out point; nothing of the good part may have been applied.
            EXPECT_EQ(state(), before) << c.args;
        }
    }
}

TEST_F(TransportToolTest, SelectClipsReplacesTheSelectionWithLinkedPartners)
{
    // picture and sound are linked, so naming picture alone selects two clips; lone has no partner
    // and selects one.
    const auto [picture, sound] = addPair(0, 0, 0, 50);
    const std::int32_t lone = addClip(1, 0, 50);
    const std::string p = std::to_string(picture), l = std::to_string(lone);
    EXPECT_EQ(ok("select_clips", R"({"clip_ids":[)" + p + "]}"), "2 selected");
    EXPECT_EQ(editor->selectedClips, (std::set<std::int32_t>{picture, sound}));
    // The id may also come as text. The new selection replaces the pair instead of adding to it.
    EXPECT_EQ(ok("select_clips", R"({"clip_ids":[")" + l + "\"]}"), "1 selected");
    // An id that names no clip refuses the call, as in every tool taking ids, and the selection stays.
    EXPECT_EQ(refused("select_clips", R"({"clip_ids":[)" + p + ",999]}"), "clip_ids: No clip with id 999 in the active sequence");
    EXPECT_EQ(fails("select_clips", R"({"clip_ids":)" + l + "}"), "clip_ids: expected a list of integers, got " + l);
    // Both refusals leave lone selected, although the first list also held the valid id of
    // picture.
    EXPECT_EQ(editor->selectedClips, (std::set<std::int32_t>{lone}));
    EXPECT_EQ(ok("select_clips", R"({"clip_ids":[]})"), "0 selected");
    EXPECT_TRUE(editor->selectedClips.empty());
    // With linked selection off the partner is left out, so the call that gave two clips at the
    // top gives one.
    editor->linkedSelection = false;
    EXPECT_EQ(ok("select_clips", R"({"clip_ids":[)" + p + "]}"), "1 selected");
}

TEST_F(TransportToolTest, UndoCountsTheStepsItCouldTake)
{
    // Kept as text before and after the three edits, so undo and redo are held against the exact
    // contents and not just the counts.
    const std::string empty = sequenceJson(editor->sequence);
    EXPECT_EQ(ok("undo"), "Undid 0 step(s)");
    EXPECT_EQ(ok("undo", R"({"redo":true})"), "Redid 0 step(s)");
    ok("add_marker");
    ok("add_marker", R"({"at":5})");
    ok("add_caption", R"({"start":0,"end":10,"text":"x"})");
    const std::string full = sequenceJson(editor->sequence);
    EXPECT_EQ(refused("undo", R"({"steps":0})"), "steps: expected an integer from 1 to 2147483647, got 0");
    EXPECT_EQ(refused("undo", R"({"steps":-2})"), "steps: expected an integer from 1 to 2147483647, got -2");
    // Asking for more steps than there are is no error: five are asked for, the stack holds three,
    // and the answer names the three taken.
    EXPECT_EQ(ok("undo", R"({"steps":5})"), "Undid 3 step(s)");
    EXPECT_EQ(sequenceJson(editor->sequence), empty);
    // Two of the three steps come back, so one is left; the next call asks for nine and redoes
    // that one. It also passes the boolean and the number as text, which the tool accepts.
    EXPECT_EQ(ok("undo", R"({"steps":2,"redo":true})"), "Redid 2 step(s)");
    EXPECT_EQ(ok("undo", R"({"redo":"true","steps":"9"})"), "Redid 1 step(s)");
    EXPECT_EQ(sequenceJson(editor->sequence), full);
}

// Each tool's undo entries by name and order, also when nothing changes; undoing as many steps as it made
// brings back every sequence and the selection exactly.
TEST_F(TransportToolTest, UndoEntriesOfEveryEditingTool)
{
    struct Case {
        const char* tool;
        std::string args;
        std::vector<std::string> steps;
    };
    const std::int32_t media = addMedia(MediaItem::video, 20.0, 30.0);
    const std::int32_t picture = addClip(0, 0, 90);
    const std::int32_t next = addClip(0, 90, 90);
    editor->perform("Media", [&](Sequence& s) { s.findClip(picture)->media = media; });
    const std::int32_t title = editor->newTitle(200, 0, 0);
    const std::int32_t box = editor->newShape(ShapeType::rectangle, 200);
    // The effect, the incoming transition, the marker and the caption give the remove, set, update
    // and delete cases something to act on.
    editor->perform("Marks", [&](Sequence& s) {
        s.markers.push_back({10, "m", 0xFF3CB371, 0, ""});
        s.captions.push_back({0, 30, "first"});
        Clip* clip = s.findClip(picture);
        clip->effects.push_back(makeEffect(EffectType::tintaraColor));
        clip->tin = {TransitionType::wipe, 10, 0, 0};
    });
    // The selection is not empty, so a tool that moves it to a new clip without bringing it back
    // on undo fails the state comparison.
    editor->selectedClips = {picture};
    const std::string p = std::to_string(picture), n = std::to_string(next), t = std::to_string(title);
    const std::string b = std::to_string(box);
    const std::string srt = (folder.path() / "undo.srt").string();
    // The temporary stream closes at the end of this statement, so the file is complete before
    // import_captions reads it.
    std::ofstream(srt) << "1\n00:00:05,000 --> 00:00:06,000\nimported\n";
    // Each case that makes steps is undone before the next one runs, so the ids and indices in the
    // arguments stay valid throughout. A call that touches two clips, or a type and a length
    // together, still makes a single step. An empty list stands for a call that leaves no undo
    // entry, such as set_transform without values or an export.
    const Case cases[] = {
        {"add_effect", R"({"clip_id":)" + p + R"(,"effect":"Gaussian Blur"})", {"Add Gaussian Blur"}},
        {"add_mask", R"({"clip_id":)" + p + R"(,"shape":"bezier","points":[[0,0],[9,0],[0,9]]})",
         {"Add Bezier Mask"}},
        {"add_mask", R"({"clip_id":)" + p + R"(,"shape":"rectangle","limit_effect":2})", {"Add Rectangle Mask"}},
        {"add_mask", R"({"clip_id":)" + t + R"(,"shape":"ellipse"})", {"Add Ellipse Mask"}},
        {"remove_effect", R"({"clip_id":)" + p + R"(,"effect":2})", {"Remove Effect"}},
        {"set_effect_param", R"({"clip_id":)" + p + R"(,"effect":1,"param":0,"value":5})", {"Change Opacity"}},
        {"set_effect_param", R"({"clip_id":)" + p + R"(,"effect":1,"enabled":false})", {"Effect On/Off"}},
        {"set_transform", R"({"clip_id":)" + p + "}", {}},
        {"apply_animation_preset", R"({"clip_ids":[)" + p + "," + t + R"(],"preset":"fade_in_out"})", {"Fade In && Out"}},
        {"apply_animation_preset", R"({"clip_ids":[)" + t + R"(],"preset":"slide_up"})", {"Slide Up"}},
        {"add_transition", R"({"clip_id":)" + p + R"(,"edge":"end","duration_frames":8})", {"Apply Cross Dissolve"}},
        {"add_transition", R"({"clip_id":)" + n + R"(,"edge":"end"})", {"Apply Cross Dissolve"}},
        {"set_transition", R"({"clip_id":)" + p + R"(,"edge":"start","type":"push","duration_frames":10})",
         {"Change Transition to Push"}},
        {"remove_transition", R"({"clip_id":)" + p + R"(,"edge":"start"})", {"Remove Transition"}},
        {"add_title", R"({"text":"T","duration_frames":20})", {"New Title"}},
        {"add_title", R"({"text":"T","colour":"#FFFF00"})", {"New Title"}},
        {"set_text", R"({"clip_id":)" + t + R"(,"text":"U"})", {"Text"}},
        {"add_shape", R"({"type":"ellipse","duration_frames":3})", {"New Shape"}},
        {"set_shape", R"({"clip_id":)" + b + R"(,"corner":4})", {"Shape"}},
        {"add_color_matte", R"({"duration_frames":40})", {"Color Matte"}},
        {"add_adjustment_layer", R"({"at":500,"duration_frames":40})", {"Adjustment Layer"}},
        {"add_marker", R"({"name":"x"})", {"Add Marker"}},
        {"update_marker", R"({"index":0,"name":"y"})", {"Edit Marker"}},
        {"delete_marker", R"({"index":0})", {"Delete Marker"}},
        {"add_caption", R"({"start":40,"end":50,"text":"x"})", {"Add Caption"}},
        {"update_caption", R"({"index":0,"text":"y"})", {"Edit Caption"}},
        {"delete_caption", R"({"index":0})", {"Delete Caption"}},
        {"import_captions", R"({"path":")" + srt + "\"}", {"Import Captions"}},
        {"export_captions", R"({"path":")" + srt + "\"}", {}},
        {"set_in_out", R"({"clear":true,"out":9})", {"Mark In/Out"}},
        {"set_playhead", R"({"frame":4})", {}},
        {"select_clips", R"({"clip_ids":[)" + n + "]}", {}},
        {"playback", R"({"action":"stop"})", {}},
    };
    for (const Case& c : cases) {
        const std::string before = state();
        const std::vector<std::string> steps = stepsOf([&] { ok(c.tool, c.args); });
        EXPECT_EQ(steps, c.steps) << c.tool << " " << c.args;
        // A value here would report a broken sequence. The check comes before the undo, which
        // could hide damage the edit did.
        EXPECT_FALSE(checkSequence(editor->sequence, false).has_value()) << c.tool << " " << c.args;
        // tool is a char pointer; wrapping one side in std::string compares the characters and not
        // the addresses. The new selection stays in place for the one case that follows, playback
        // stop, which names no clips.
        if (c.tool == std::string("select_clips"))
            continue; // the selection is what it changes
        if (!steps.empty()) { // undo takes at least one step
            const std::string undone = ok("undo", R"({"steps":)" + std::to_string(steps.size()) + "}");
            EXPECT_EQ(undone, "Undid " + std::to_string(steps.size()) + " step(s)");
        }
        // This is also reached when there were no steps: such a call must have left the state as
        // it was by itself.
        EXPECT_EQ(state(), before) << c.tool << " " << c.args;
        // The undo above filled the redo stack; it is emptied so the next case does not start with
        // steps of this one.
        editor->redoStack.clear();
    }
}

} // namespace
} // namespace lirvo::test
