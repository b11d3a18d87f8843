// Transitions on clip edges as a client adds, changes and removes them, across cuts and alone.

#include "ToolFixture.h"

#include <gtest/gtest.h>

namespace lirvo::test {
namespace {

using pelorin::Var;

// Four clips whose positions decide the expected answers: shortClip covers 0 to 10 and longClip 10
// to 110, so they meet at a cut; lone covers 200 to 230 with nothing touching it; sound is the
// audio half of a 60-frame pair. Changing a length here changes the shortened durations the tests
// expect.
class TransitionToolTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        // At this rate the 25 frames that an add without duration_frames gets are one second.
        editor->sequence.fps = 25.0;
        shortClip = addClip(0, 0, 10);
        longClip = addClip(0, 10, 100); // a cut at 10
        lone = addClip(0, 200, 30);
        sound = addPair(1, 0, 0, 60).second;
        // Adding the clips made undo entries of its own; they are dropped so that the tests start
        // with an empty stack.
        editor->undoStack.clear();
    }
    static std::string args(std::int32_t clip, const std::string& edge, const std::string& rest = "")
    {
        // rest holds raw JSON members without a leading comma, and edge goes in unescaped: clip 7,
        // edge end and "duration_frames":5 give {"clip_id":7,"edge":"end","duration_frames":5}.
        return R"({"clip_id":)" + std::to_string(clip) + R"(,"edge":")" + edge + "\"" + (rest.empty() ? "" : "," + rest) + "}";
    }
    // The id must name a clip of the active sequence, as the pointer is dereferenced directly.
    // Each use looks the clip up again, so it is read as the last tool call left it.
    const Clip& clip(std::int32_t id) { return *editor->sequence.findClip(id); }

    std::int32_t shortClip = 0, longClip = 0, lone = 0, sound = 0;
};

TEST_F(TransitionToolTest, AddTransitionNamesWhereItLandedWithItsLength)
{
    struct Case {
        std::int32_t clip;
        std::string edge, rest;
        std::string result; // the JSON answer, or the error text
        bool fails = false;
    };
    const std::string l = std::to_string(lone), s = std::to_string(sound), lc = std::to_string(longClip);
    // The cases share one editor and run in order, so a later add on an edge replaces what an
    // earlier one left there. Lengths are cut to what fits: 40 frames on lone become 30, and
    // across the cut both 50 and the default 25 become 2 * 10 = 20. The letter case of edge and
    // type does not matter, but the answer uses the fixed spelling.
    const Case cases[] = {
        {lone, "end", "", R"({"clip_id":)" + l + R"(,"edge":"end","type":"Cross Dissolve","duration":25})"},
        {lone, "start", R"("duration_frames":40)", R"({"clip_id":)" + l + R"(,"edge":"start","type":"Cross Dissolve","duration":30})"},
        {lone, "START", R"("duration_frames":1,"type":"dip-to-black")", R"({"clip_id":)" + l + R"(,"edge":"start","type":"Dip to Black","duration":1})"},
        {lone, "end", R"("duration_frames":0)", "duration_frames: expected an integer from 1 to 2147483647, got 0", true},
        {lone, "middle", "", R"(edge: expected one of "start", "end", got "middle")", true},
        {lone, "End", R"("type":"WIPE")", R"({"clip_id":)" + l + R"(,"edge":"end","type":"Wipe","duration":25})"},
        {sound, "start", "", R"({"clip_id":)" + s + R"(,"edge":"start","type":"Constant Power","duration":25})"},
        {sound, "end", R"("type":"constant gain")", R"({"clip_id":)" + s + R"(,"edge":"end","type":"Constant Gain","duration":25})"},
        // Across the cut: at most twice the shorter clip, stored on the later clip's start.
        {longClip, "start", R"("duration_frames":50)", R"({"clip_id":)" + lc + R"(,"edge":"start","type":"Cross Dissolve","duration":20})"},
        {shortClip, "end", "", R"({"clip_id":)" + lc + R"(,"edge":"start","type":"Cross Dissolve","duration":20})"},
        {lone, "end", R"("type":"Constant Power")", "type: Use a video transition on a visual clip", true},
        {sound, "end", R"("type":"Cross Dissolve")", "type: Use an audio transition on an audio clip", true},
        {lone, "end", R"("type":"Fade")", "type: Unknown transition \"Fade\"", true},
        {lone, "end", R"("type":"")", "type: Unknown transition \"\"", true},
        {555, "end", "", "clip_id: No clip with id 555 in the active sequence", true},
    };
    for (const Case& c : cases) {
        const std::string before = state();
        const Var result = callTool("add_transition", args(c.clip, c.edge, c.rest));
        EXPECT_EQ(result.get("isError").toBool(), c.fails) << c.rest;
        EXPECT_EQ(textOf(result), c.result) << c.edge << " " << c.rest;
        if (c.fails) {
            EXPECT_EQ(state(), before);
        }
    }
    // The add on shortClip's end went to longClip's start, so the earlier clip holds nothing, and
    // remove_transition does not look across the cut for it.
    EXPECT_FALSE(clip(shortClip).tout.inUse());
    EXPECT_EQ(fails("remove_transition", args(shortClip, "end")), "edge: No transition there");
    // The last add that succeeded went through shortClip, so longClip with side 0, its start, is
    // still selected despite the refusals after it.
    ASSERT_TRUE(editor->selectedTransition.has_value());
    EXPECT_EQ(*editor->selectedTransition, (Editor::TransitionSel{longClip, 0}));
}

TEST_F(TransitionToolTest, AddTransitionStepsAndALockedTrack)
{
    // The transition and its length are one step.
    EXPECT_EQ(stepsOf([&] { ok("add_transition", args(lone, "end", R"("duration_frames":5)")); }),
              (std::vector<std::string>{"Apply Cross Dissolve"}));
    EXPECT_EQ(clip(lone).tout.dur, 5);
    EXPECT_EQ(stepsOf([&] { ok("add_transition", args(lone, "start")); }),
              (std::vector<std::string>{"Apply Cross Dissolve"}));

    // The editor leaves a locked track alone; the transition selected before must not be reported, nor
    // given the new length.
    editor->sequence.video[0].locked = true;
    const std::string before = state();
    EXPECT_EQ(fails("add_transition", args(longClip, "start", R"("duration_frames":3)")), "Track V1 is locked");
    EXPECT_EQ(state(), before);
    EXPECT_EQ(clip(lone).tin.dur, 25);
}

TEST_F(TransitionToolTest, SetTransitionChangesTypeAndLengthWithoutFollowingTheCut)
{
    ok("add_transition", args(lone, "end"));
    // With only a length given, the step is named after the length; with a type as well, one step
    // named after the type covers the call.
    EXPECT_EQ(stepsOf([&] { EXPECT_EQ(ok("set_transition", args(lone, "end", R"("duration_frames":12)")),
                                      R"({"type":"Cross Dissolve","duration":12})"); }),
              (std::vector<std::string>{"Transition Duration"}));
    EXPECT_EQ(stepsOf([&] { EXPECT_EQ(ok("set_transition", args(lone, "end", R"("type":"wipe","duration_frames":12)")),
                                      R"({"type":"Wipe","duration":12})"); }),
              (std::vector<std::string>{"Change Transition to Wipe"}));    // The transition and its length are one step.

    // An audio type on a picture clip is refused by add_transition but ignored here: the answer
    // gives the transition as it still is, Wipe with 12 frames, and no step is made.
    EXPECT_EQ(stepsOf([&] { EXPECT_EQ(ok("set_transition", args(lone, "end", R"("type":"Constant Gain")")),
                                      R"({"type":"Wipe","duration":12})"); }),
              (std::vector<std::string>{}));
    // 99 is cut to the 30 frames of lone.
    EXPECT_EQ(ok("set_transition", args(lone, "end", R"("duration_frames":99)")), R"({"type":"Wipe","duration":30})");

    EXPECT_EQ(fails("set_transition", args(lone, "end", R"("type":"Blink")")), "type: Unknown transition \"Blink\"");
    EXPECT_EQ(fails("set_transition", args(lone, "start", R"("duration_frames":3)")), "edge: No transition there");
    EXPECT_EQ(fails("set_transition", args(999, "end", R"("duration_frames":3)")), "clip_id: No clip with id 999 in the active sequence");
    // This lands on longClip's start, so the edge name that worked for adding finds nothing to
    // change in the next call, while longClip's start does.
    ok("add_transition", args(shortClip, "end"));
    EXPECT_EQ(fails("set_transition", args(shortClip, "end", R"("duration_frames":3)")), "edge: No transition there");
    EXPECT_EQ(ok("set_transition", args(longClip, "start", R"("duration_frames":3)")), R"({"type":"Cross Dissolve","duration":3})");
}

TEST_F(TransitionToolTest, RemoveTransitionLeavesTheOtherEdge)
{
    // Both edges are filled so that a removal that cleared the wrong side, or both, would show.
    ok("add_transition", args(lone, "start"));
    ok("add_transition", args(lone, "end", R"("type":"Push")"));
    EXPECT_EQ(stepsOf([&] { EXPECT_EQ(ok("remove_transition", args(lone, "start")), "Removed"); }),
              (std::vector<std::string>{"Remove Transition"}));
    EXPECT_FALSE(clip(lone).tin.inUse());
    EXPECT_EQ(clip(lone).tout.type, TransitionType::push);
    EXPECT_EQ(fails("remove_transition", args(lone, "start")), "edge: No transition there");
    EXPECT_EQ(fails("remove_transition", args(4242, "start")), "clip_id: No clip with id 4242 in the active sequence");
    EXPECT_EQ(refused("remove_transition", args(lone, "anything")), R"(edge: expected one of "start", "end", got "anything")");
    // The refused calls above left the end transition in place, so there is still one to remove.
    EXPECT_EQ(ok("remove_transition", args(lone, "END")), "Removed");
    EXPECT_FALSE(clip(lone).tout.inUse());
}

} // namespace
} // namespace lirvo::test
