// Effects, masks, parameters, keyframes and animation presets as a client sets them, and the readers that
// name effects and parameters.

#include "ToolFixture.h"

#include "mcp/EffectArgs.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/catalogue/MaskPath.h"
#include "model/edit/tests/EditPropertyRun.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lirvo::test {
namespace {

using pelorin::Var;

// The shared stage for the tests below: a 90-frame video clip starting at frame 100, an audio
// clip, a title and a rectangle shape, all held by id. Tests drive the tools through JSON text and
// then look straight into `editor->sequence`, so a tool's answer and the stored state are checked
// apart from each other.
class EffectToolTest : public ToolTest {
protected:
    // The base fixture has to be set up first, because the calls after it already use `editor`.
    void SetUp() override
    {
        ToolTest::SetUp();
        media = addMedia(MediaItem::video, 20.0, 30.0);
        video = addClip(0, 100, 90);
        // The clip gets its media after it is placed, so that its picture size is known to the
        // mask defaults. The tests count on this footage being offline.
        editor->perform("Media", [&](Sequence& s) { s.findClip(video)->media = media; });
        sound = addPair(0, 0, 300, 60).second;
        // Frame 400 lies past the video clip, which covers 100 to 189. Tests that need the
        // playhead on the clip move it there themselves.
        editor->playhead = 400;
        title = editor->newTitle(500, 0, 0);
        shape = editor->newShape(ShapeType::rectangle, 500);
        // Building the stage leaves undo steps of its own. With them gone, `lastStep()` and
        // `stepsOf()` can report nothing but what the tools under test did.
        editor->undoStack.clear();
    }
    // `rest` is raw JSON members without braces, pasted in unescaped: `clipArgs(7,
    // R"("effect":2)")` gives `{"clip_id":7,"effect":2}`. Without it the object holds the id
    // alone, with no stray comma.
    std::string clipArgs(std::int32_t id, const std::string& rest = "") const
    {
        return R"({"clip_id":)" + std::to_string(id) + (rest.empty() ? "" : "," + rest) + "}";
    }
    // The reference points into the clip's effect list, so a call that adds or removes effects can
    // leave it dangling; fetch it again after such a call. Neither the id nor the index is
    // checked.
    Effect& effect(std::int32_t id, std::size_t index) { return editor->sequence.findClip(id)->effects[index]; }
    // Names come in list order, which is the order indexes count in. On a video clip Motion is 0
    // and Opacity is 1, so the first added effect is 2.
    std::vector<std::string> effectNames(std::int32_t id)
    {
        std::vector<std::string> names;
        for (const Effect& e : editor->sequence.findClip(id)->effects)
            names.emplace_back(effectInfo(e.type).name);
        return names;
    }

    // Ids are kept instead of pointers because edits may move clips and effects in memory; each
    // use looks the clip up again.
    std::int32_t media = 0;
    std::int32_t video = 0;
    std::int32_t sound = 0;
    std::int32_t title = 0;
    std::int32_t shape = 0;
};

TEST(EffectArguments, NamesMatchOnLettersAndDigitsOnly)
{
    struct Case {
        const char* a;
        const char* b;
        bool match;
    };
    // Case, spaces, hyphens and underscores are ignored, and so are bytes outside ASCII: the two
    // bytes of the ü in `Blür` drop out, leaving `blr`. The rest must agree in full, so `Gaussian`
    // does not stand for `Gaussian Blur`.
    const Case cases[] = {
        {"gaussian-blur", "Gaussian Blur", true}, {"GAUSSIAN_BLUR", "Gaussian Blur", true},
        {"", "--", true},                         {"Dip to Black", "dip-to-black", true},
        {"Gaussian", "Gaussian Blur", false},     {"Blur 2", "blur2", true},
        {"blur", "blur ", true},                  {"Bl\xC3\xBCr", "blr", true},
        {"Tint", "Tintara Color", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mcp::namesMatch(c.a, c.b), c.match) << c.a << " / " << c.b;
}

TEST(EffectArguments, EffectArgTakesIndexesNumericTextsAndNames)
{
    // No editor is needed here: `effectArg` works on a clip alone. A new video clip already
    // carries Motion and Opacity, so the pushed effect gets index 2 and the clip has three.
    Sequence s;
    Clip clip = s.newClip(ClipKind::video);
    clip.effects.push_back(makeEffect(EffectType::tintaraColor));
    struct Case {
        const char* json;
        std::int32_t index; // -1: fails with `error`
        const char* error;
    };
    // A number counts as an index when it is whole, whether written as 2, 2.0 or the text "2".
    // -0.4 must be refused before any rounding, or it would become 0 and name Motion. A value that
    // is no number, such as `true`, is looked up as a name.
    const Case cases[] = {
        {"2", 2, nullptr},
        {"\"2\"", 2, nullptr},
        {"2.0", 2, nullptr},
        {"\"tintara-color\"", 2, nullptr},
        {"\"OPACITY\"", 1, nullptr},
        // A fraction names no effect, and a number past 32 bits is not narrowed into some index.
        {"1.5", -1, "e: expected an effect's index (a whole number) or its name, got 1.5"},
        {"\"2.5\"", -1, "e: expected an effect's index (a whole number) or its name, got \"2.5\""},
        {"-0.4", -1, "e: expected an effect's index (a whole number) or its name, got -0.4"},
        {"1e300", -1, "e: expected an effect's index (a whole number) or its name, got 1e+300"},
        {"-1", -1, "e: Effect index -1 out of range (clip has 3)"},
        {"3", -1, "e: Effect index 3 out of range (clip has 3)"},
        {"\"Blur\"", -1, "e: The clip has no effect named \"Blur\""},
        {"true", -1, "e: The clip has no effect named \"true\""},
    };
    for (const Case& c : cases) {
        // The value is pasted in as raw JSON, so the table controls whether it arrives as a
        // number, a text or a boolean.
        const Var args = pelorin::parseJsonOrNull(std::string(R"({"e":)") + c.json + "}");
        try {
            // When a refusal is expected but the call returns, this comparison with -1 fails, and
            // so does the check for a null error after it.
            EXPECT_EQ(mcp::effectArg(clip, args, "e"), c.index) << c.json;
            EXPECT_EQ(c.error, nullptr) << c.json;
        } catch (const mcp::ToolError& error) {
            // An unexpected refusal is compared with "(none)", so the failure shows the message
            // that was thrown; a null pointer would show nothing useful.
            EXPECT_STREQ(error.what(), c.error ? c.error : "(none)") << c.json;
        }
    }
}

TEST_F(EffectToolTest, AddEffectFindsTheCatalogueEntryAndRefusesWhatTheClipCannotTake)
{
    // The name is given in hyphenated lower case, while the answer and the undo step use the
    // catalogue's spelling.
    const Var added = okJson("add_effect", clipArgs(video, R"("effect":"gaussian-blur")"));
    EXPECT_EQ(added.get("index").toInt(), 2);
    EXPECT_EQ(added.get("name").toString(), "Gaussian Blur");
    EXPECT_EQ(lastStep(), "Add Gaussian Blur");
    // Adding an effect also moves the editor's focus to the clip that received it.
    EXPECT_EQ(editor->focusedClip, video);
    EXPECT_EQ(okJson("add_effect", clipArgs(sound, R"("effect":"Gain")")).get("name").toString(), "Gain");
    EXPECT_EQ(okJson("add_effect", clipArgs(title, R"("effect":"typewriter")")).get("name").toString(), "Typewriter");
    // The stabiliser is added at once; offline footage gives its analysis nothing to measure.
    EXPECT_EQ(okJson("add_effect", clipArgs(video, R"("effect":"Veltra Stabilizer")")).get("index").toInt(), 3);
    EXPECT_EQ(editor->stabilizerProgress(video), -1.0f);

    struct Case {
        std::int32_t clip;
        const char* effect;
        const char* error;
    };
    // The refusals cover four grounds: the effect is built in, it belongs to the other kind of
    // clip (audio or video), it needs text or shape clips, or the name is unknown. `Blurry` shows
    // that a near miss is not resolved to a similar name.
    const Case cases[] = {
        {video, "Motion", "effect: Motion is built into every clip: use set_effect_param"},
        {sound, "volume", "effect: Volume is built into every clip: use set_effect_param"},
        {video, "Gain", "effect: Gain is an audio effect"},
        {sound, "Gaussian Blur", "effect: Gaussian Blur is a video effect"},
        {shape, "Typewriter", "effect: Typewriter works on text clips only"},
        {video, "Drop Shadow", "effect: Drop Shadow works on text and shape clips only"},
        {video, "Blurry", "effect: Unknown effect \"Blurry\" (see list_effects)"},
        {video, "", "effect: Unknown effect \"\" (see list_effects)"},
        {777, "Gain", "clip_id: No clip with id 777 in the active sequence"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refused("add_effect", clipArgs(c.clip, std::string(R"("effect":")") + c.effect + "\"")), c.error)
            << c.effect;

    // A locked track keeps its clips as they are: no success is claimed for an effect that was not added.
    editor->sequence.video[0].locked = true;
    // Invert would otherwise be accepted on this clip, so the lock is the one reason left for the
    // refusal.
    EXPECT_EQ(refused("add_effect", clipArgs(video, R"("effect":"Invert")")), "Track V1 is locked");
}

TEST_F(EffectToolTest, RemoveEffectTakesAttachedMasksAlongAndKeepsTheBuiltIns)
{
    ok("add_effect", clipArgs(video, R"("effect":"Tintara Color")"));
    ok("add_effect", clipArgs(video, R"("effect":"Invert")"));
    ok("add_mask", clipArgs(video, R"("shape":"ellipse","limit_effect":"Tintara Color")"));
    // The mask was added last but stands before Invert: a mask limited to an effect is inserted
    // right behind that effect, here at index 3, and what followed moves up by one.
    ASSERT_EQ(effectNames(video), (std::vector<std::string>{"Motion", "Opacity", "Tintara Color", "Mask", "Invert"}));

    EXPECT_EQ(refused("remove_effect", clipArgs(video, R"("effect":0)")), "effect: Built-in effects cannot be removed");
    EXPECT_EQ(refused("remove_effect", clipArgs(video, R"("effect":7)")), "effect: Effect index 7 out of range (clip has 5)");
    // An index with a fraction names no effect: rounded, 2.5 would remove the one at 3.
    EXPECT_EQ(refused("remove_effect", clipArgs(video, R"("effect":2.5)")),
              "effect: expected an effect's index (a whole number) or its name, got 2.5");
    EXPECT_EQ(refused("remove_effect", clipArgs(video, R"("effect":"2.5")")),
              R"(effect: expected an effect's index (a whole number) or its name, got "2.5")");
    // The text "2" is read as an index. Two entries go, Tintara Color at 2 and its mask at 3, so
    // the list shrinks from five to three and Invert moves from 4 to 2.
    EXPECT_EQ(ok("remove_effect", clipArgs(video, R"("effect":"2")")), "Removed Tintara Color");
    EXPECT_EQ(lastStep(), "Remove Effect");
    EXPECT_EQ(effectNames(video), (std::vector<std::string>{"Motion", "Opacity", "Invert"}));
    // Crop gives the locked track something that could be removed, so the refusal below comes from
    // the lock and not from a missing effect.
    ok("add_effect", clipArgs(video, R"("effect":"Crop")"));
    editor->sequence.video[0].locked = true;
    EXPECT_EQ(refused("remove_effect", clipArgs(video, R"("effect":"crop")")), "Track V1 is locked");
    // With the lock lifted, removal by name works again on the same clip.
    editor->sequence.video[0].locked = false;
    EXPECT_EQ(ok("remove_effect", clipArgs(video, R"("effect":"invert")")), "Removed Invert");
}

TEST_F(EffectToolTest, MasksOfEveryShapeWithTheirStepsAndSettings)
{
    // `args` goes into the call. The numbers are what the mask's parameters must hold afterwards,
    // with the shape as 0 for an ellipse and 1 for a rectangle, and `inverted` as 0 or 1.
    struct Case {
        const char* args;
        std::vector<std::string> steps;
        double shape, width, height, feather, inverted;
    };
    // Size and feather fall back separately: the first case gives a size and still gets the
    // default feather of 40. A feather of -5 is raised to 0 and not refused, the text "true"
    // counts as true, and shape names match in any case.
    const Case cases[] = {
        {R"("shape":"rectangle","width":300,"height":200)", {"Add Rectangle Mask"}, 1, 300, 200, 40, 0},
        // Half the fitted picture: a 1280 x 720 picture fills the 1920 x 1080 frame.
        {R"("shape":"Ellipse")", {"Add Ellipse Mask"}, 0, 960, 540, 40, 0},
        {R"("shape":"ELLIPSE","feather":-5,"inverted":"true")", {"Add Ellipse Mask"}, 0, 960, 540, 0, 1},
        // Null is an argument not given: the default, never 0.
        {R"("shape":"ellipse","center_x":null,"width":null,"feather":null,"inverted":false)", {"Add Ellipse Mask"}, 0, 960, 540, 40, 0},
    };
    // Bad arguments are collected and reported together, one per line, so a client can correct
    // them all in one go.
    EXPECT_EQ(refused("add_mask", clipArgs(video, R"("shape":"circle","center_x":"nan","inverted":"yes")")),
              "shape: expected one of \"ellipse\", \"rectangle\", \"bezier\", got \"circle\"\n"
              "center_x: expected a number, got \"nan\"\n"
              "inverted: expected true or false, got \"yes\"");
    for (const Case& c : cases) {
        // The call sets shape, place, size and feather, yet must leave a single undo step, so that
        // one undo takes the whole mask away.
        const std::vector<std::string> steps = stepsOf([&] {
            const Var mask = okJson("add_mask", clipArgs(video, c.args));
            EXPECT_EQ(mask.get("name").toString(), "Mask") << c.args;
        });
        EXPECT_EQ(steps, c.steps) << c.args;
        // A mask without `limit_effect` goes to the end of the list, so the last effect is the one
        // just added, even though the masks of earlier cases are still on the clip.
        const Effect& m = editor->sequence.findClip(video)->effects.back();
        EXPECT_EQ(m.params[0].value, c.shape) << c.args;
        // Parameter 1 is the horizontal centre, measured from the middle of the frame, so a mask
        // placed by default has 0.
        EXPECT_EQ(m.params[1].value, 0.0) << c.args;
        EXPECT_EQ(m.params[3].value, c.width) << c.args;
        EXPECT_EQ(m.params[4].value, c.height) << c.args;
        EXPECT_EQ(m.params[5].value, c.feather) << c.args;
        EXPECT_EQ(m.params[7].value, c.inverted) << c.args;
        // Parameter 12 says what the mask limits: 0 is the whole clip, which `get_clip` style
        // answers show as "Clip".
        EXPECT_EQ(m.params[12].value, 0.0) << c.args;
        // The new mask also becomes the active one, and its index is the last in the list.
        EXPECT_EQ(editor->activeMaskIndex(video), static_cast<std::int32_t>(editor->sequence.findClip(video)->effects.size()) - 1);
    }
}

TEST_F(EffectToolTest, BezierMasksAreCentredOnTheirPointsAndSmoothTangentsFollowTheNeighbours)
{
    // The corners run from 0 to 100 on both axes, which puts the centre at (50, 50) and makes the
    // stored values easy to check by hand.
    const std::string square = R"("shape":"bezier","points":[[0,0],[100,0],[100,100],[0,100]])";
    std::vector<std::string> steps = stepsOf([&] { ok("add_mask", clipArgs(video, square)); });
    EXPECT_EQ(steps, (std::vector<std::string>{"Add Bezier Mask"})) << "the mask with its place and settings";
    // This pointer goes stale with the next `add_mask`, which grows the same list; that is why it
    // is taken again further down.
    const Effect* mask = &editor->sequence.findClip(video)->effects.back();
    EXPECT_EQ(mask->params[1].value, 50.0);
    EXPECT_EQ(mask->params[2].value, 50.0);
    EXPECT_EQ(mask->params[5].value, 10.0); // a drawn outline's feather
    MaskPath path = MaskPath::decode(mask->data);
    // Points are stored relative to the mask's centre: (0, 0) less (50, 50) is (-50, -50). Without
    // `smooth` their tangents stay at the default, so the segments are straight.
    const std::vector<MaskPoint> corners = {{-50, -50}, {50, -50}, {50, 50}, {-50, 50}};
    EXPECT_EQ(path.points, corners);
    EXPECT_TRUE(path.closed);

    ok("add_mask", clipArgs(video, square + R"(,"smooth":true)"));
    mask = &editor->sequence.findClip(video)->effects.back();
    path = MaskPath::decode(mask->data);
    ASSERT_EQ(path.points.size(), 4u);
    // A smooth tangent is a sixth of the way from the previous point to the next. For point 0 the
    // neighbours are point 3 at (-50, 50) and point 1 at (50, -50): the difference (100, -100)
    // gives an outgoing tangent of (16.67, -16.67), and the incoming one is its negative. For
    // point 1 the difference is (100, 100), so both parts are positive.
    const float sixth = 100.0f / 6.0f;
    EXPECT_FLOAT_EQ(path.points[0].outX, sixth);
    EXPECT_FLOAT_EQ(path.points[0].outY, -sixth);
    EXPECT_FLOAT_EQ(path.points[0].inX, -sixth);
    EXPECT_FLOAT_EQ(path.points[0].inY, sixth);
    EXPECT_FLOAT_EQ(path.points[1].outX, sixth);
    EXPECT_FLOAT_EQ(path.points[1].outY, sixth);

    // Coordinates no float holds read as far-out values; points that are no pairs of numbers are refused.
    EXPECT_EQ(refused("add_mask", clipArgs(video, R"("shape":"bezier","points":[[1e300,0],[0,"x"],7,[-1e300]])")),
              R"(points[1][1]: expected a number, got "x")");
    EXPECT_EQ(refused("add_mask", clipArgs(video, R"("shape":"bezier","points":[[1e300,0],[0,1],7,[-1e300]])")),
              "points[2]: expected a list of 2 numbers, got 7");
    // Numeric text such as "1" is accepted as a coordinate. A float ends near 3.4e38, so 1e300 has
    // to be limited on the way in.
    ok("add_mask", clipArgs(video, R"("shape":"bezier","points":[[1e300,0],[0,"1"],[7,7],[-1e300,0]])"));
    path = MaskPath::decode(editor->sequence.findClip(video)->effects.back().data);
    ASSERT_EQ(path.points.size(), 4u);
    // The check is made after centring and decoding, so a value that overflowed at either stage
    // would be caught here too.
    for (const MaskPoint& p : path.points)
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));

    // Two points enclose no area, so three is the least a closed outline can have.
    EXPECT_EQ(refused("add_mask", clipArgs(video, R"("shape":"bezier","points":[[0,0],[1,1]])")),
              "points: A bezier mask needs at least 3 points");
    // A setting the shape does not take is refused rather than answered as set.
    EXPECT_EQ(refused("add_mask", clipArgs(video, square + R"(,"width":300)")), "width: a bezier mask is placed by its points");
    EXPECT_EQ(refused("add_mask", clipArgs(video, R"("shape":"ellipse","points":[[0,0],[1,1],[2,0]])")),
              "points: only a bezier mask takes points");
    EXPECT_EQ(refused("add_mask", clipArgs(video, R"("shape":"rectangle","smooth":true)")), "smooth: only a bezier mask takes points");
    EXPECT_EQ(refused("add_mask", clipArgs(video, R"("shape":"bezier","points":"abc")")),
              R"(points: expected a list of lists of 2 numbers, got "abc")");
}

TEST_F(EffectToolTest, MaskPlacementAndRefusals)
{
    ok("add_effect", clipArgs(video, R"("effect":"Tintara Color")"));
    ok("add_effect", clipArgs(video, R"("effect":"Gaussian Blur")"));
    // The mask goes behind Tintara Color at 2 and takes index 3, pushing Gaussian Blur from 3 to
    // 4. Its parameter 12 reads "Previous Effect", so its position in the list is what ties it to
    // its effect.
    const Var limited = okJson("add_mask", clipArgs(video, R"("shape":"rectangle","limit_effect":"Tintara Color")"));
    EXPECT_EQ(limited.get("index").toInt(), 3);
    EXPECT_EQ(limited.get("params").at(12).get("value").toString(), "Previous Effect");
    // A second mask on the same effect goes after the first.
    EXPECT_EQ(okJson("add_mask", clipArgs(video, R"("shape":"ellipse","limit_effect":2)")).get("index").toInt(), 4);
    EXPECT_EQ(effectNames(video),
              (std::vector<std::string>{"Motion", "Opacity", "Tintara Color", "Mask", "Mask", "Gaussian Blur"}));

    // Index 0 is Motion: it exists, but a built-in effect cannot be limited by a mask. An index
    // outside the list gets the ordinary range message instead.
    const char* limitText = "limit_effect: must be an added video effect (e.g. Tintara Color, Gaussian Blur)";
    EXPECT_EQ(refused("add_mask", clipArgs(video, R"("shape":"ellipse","limit_effect":0)")), limitText);
    EXPECT_EQ(refused("add_mask", clipArgs(video, R"("shape":"ellipse","limit_effect":9)")),
              "limit_effect: Effect index 9 out of range (clip has 6)");
    // Null is an argument not given: a mask on the whole clip, with the default size and feather.
    const Var unlimited =
        okJson("add_mask", clipArgs(video, R"("shape":"ellipse","limit_effect":null,"width":null,"feather":null)"));
    // The index in the answer is used to read the clip itself, which shows that the answer points
    // at the mask really added.
    const Effect& mask = effect(video, static_cast<std::size_t>(unlimited.get("index").toInt()));
    EXPECT_EQ(mask.params[maskparam::width].value, 960.0);
    EXPECT_EQ(mask.params[maskparam::feather].value, 40.0);
    EXPECT_EQ(unlimited.get("params").at(12).get("value").toString(), "Clip");
    EXPECT_EQ(refused("add_mask", clipArgs(sound, R"("shape":"ellipse")")),
              "clip_id: Masks work on video, image, title, shape and colour clips");
    EXPECT_EQ(refused("add_mask", clipArgs(42, R"("shape":"ellipse")")), "clip_id: No clip with id 42 in the active sequence");
    editor->sequence.video[0].locked = true;
    EXPECT_EQ(refused("add_mask", clipArgs(video, R"("shape":"ellipse")")), "Track V1 is locked");
}

// A mask the pen tool is still drawing is finished first: an outline of fewer than three points goes.
TEST_F(EffectToolTest, AddMaskFinishesTheMaskBeingDrawn)
{
    // An open path of two points, one fewer than an outline needs, as it stands while a drawing is
    // under way.
    MaskPath open;
    open.closed = false;
    open.points = {{0, 0}, {10, 10}};
    // The unfinished mask is pushed by hand behind Motion and Opacity, so it sits at index 2.
    editor->perform("Draw", [&](Sequence& s) {
        Effect mask = makeEffect(EffectType::mask);
        mask.data = open.encode();
        s.findClip(video)->effects.push_back(std::move(mask));
    });
    // The drawing state names the clip and the mask's index, and the 2 must match where the mask
    // was just pushed.
    editor->maskDrawing = MaskDrawing{video, 2};
    // The new mask goes on the title while the unfinished one is on the video clip: a drawing is
    // finished whichever clip the tool is asked to work on.
    EXPECT_EQ(stepsOf([&] { ok("add_mask", clipArgs(title, R"("shape":"ellipse")")); }),
              (std::vector<std::string>{"Add Ellipse Mask"})) << "the unfinished mask's removal is part of it";
    EXPECT_FALSE(editor->maskDrawing.has_value());
    EXPECT_EQ(effectNames(video), (std::vector<std::string>{"Motion", "Opacity"}));
}

TEST_F(EffectToolTest, MasksOnTitlesAndShapesSitOnTheirBox)
{
    const Var onShape = okJson("add_mask", clipArgs(shape, R"("shape":"ellipse")"));
    // The shape's mask has no horizontal offset, so it is centred on the shape.
    EXPECT_EQ(onShape.get("params").at(1).get("value").toDouble(), 0.0);
    const Var onTitle = okJson("add_mask", clipArgs(title, R"("shape":"rectangle")"));
    // A lower bound of 16 is checked and not an exact width, so the test does not hang on how wide
    // the title's box comes out.
    EXPECT_GE(onTitle.get("params").at(3).get("value").toDouble(), 16.0);
}

TEST_F(EffectToolTest, TrackMaskNeedsAVideoClipWithAMaskAndATracker)
{
    EXPECT_EQ(refused("track_mask", clipArgs(sound)), "clip_id: Mask tracking works on video clips");
    EXPECT_EQ(refused("track_mask", clipArgs(title)), "clip_id: Mask tracking works on video clips");
    EXPECT_EQ(refused("track_mask", clipArgs(video)), "The clip has no mask (add_mask)");
    // Naming an effect that is not a mask gets the same answer as having no mask at all.
    EXPECT_EQ(refused("track_mask", clipArgs(video, R"("effect":"Opacity")")), "The clip has no mask (add_mask)");
    ok("add_mask", clipArgs(video, R"("shape":"ellipse")"));
    const char* noJob = "Could not start tracking (the clip's media must be an online video file)";
    // The mixed-case direction passes the argument check: the refusal is about the media and not
    // about the word.
    EXPECT_EQ(refused("track_mask", clipArgs(video, R"("direction":"Backward")")), noJob);
    // Index 2 is the mask just added, so naming it directly gets as far as starting the job.
    EXPECT_EQ(refused("track_mask", clipArgs(video, R"("effect":2)")), noJob);
    editor->playhead = 100; // frames to follow, but the footage is offline
    EXPECT_EQ(refused("track_mask", clipArgs(video)), noJob);
}

// get_clip is where an agent reads a tracking job's state: a failed one says so, not only "no keyframes".
TEST_F(EffectToolTest, GetClipTellsAFailedTrackingFromOneStillRunning)
{
    // Before any tracking the key is left out altogether, so a reader can tell "never tracked"
    // from "failed".
    EXPECT_FALSE(okJson("get_clip", clipArgs(video)).has("mask_tracking"));
    // The failure is put in place by hand, keyed by clip id, because offline footage never gets a
    // tracking job started.
    editor->maskTrackingFailures[video] = "Not enough detail inside the mask to track";
    const Var state = okJson("get_clip", clipArgs(video)).get("mask_tracking");
    EXPECT_EQ(state.get("state").toString(), "failed");
    EXPECT_EQ(state.get("message").toString(), "Not enough detail inside the mask to track");
}

TEST_F(EffectToolTest, SetEffectParamReadsNumbersChoicesAndColours)
{
    ok("add_effect", clipArgs(title, R"("effect":"Drop Shadow")"));
    const std::vector<ParamInfo>& shadowParams = effectInfo(EffectType::dropShadow).params;
    // The colour parameter is looked up in the catalogue, so the test still holds if the effect's
    // parameters are reordered or renamed.
    std::size_t colourIndex = 0;
    while (colourIndex < shadowParams.size() && !shadowParams[colourIndex].colour)
        ++colourIndex;
    // Stops the test when no colour parameter is found; the index would be past the end of the
    // list on the next line.
    ASSERT_LT(colourIndex, shadowParams.size());
    const std::string colourParam(shadowParams[colourIndex].name);

    struct Case {
        std::int32_t clip;
        std::string args;
        std::size_t effect, param; // where the value is read back
        const char* shown;         // the value get_clip shows, as JSON; null: the call fails with `error`
        std::string error;
    };
    // These fragments end right after `"value":`, so a case adds the value as raw JSON and may
    // append further members behind it.
    const std::string opacity = R"("effect":"opacity","param":"opacity","value":)";
    const std::string blend = R"("effect":"opacity","param":"Blend Mode","value":)";
    const std::string colour = R"("effect":"Drop Shadow","param":")" + colourParam + R"(","value":)";
    // Numbers outside a parameter's range are held to it: opacity 150 becomes 100 and a scale of
    // 1e300 becomes 1000. Choices go by name or by place counted from 0, so 3 is Overlay, and 12
    // is held to the last place, Soft Light; 2.7 is no place and is refused. A colour without
    // alpha is stored opaque. Cases run in order on the same clips, so later ones meet the values
    // set earlier.
    const Case cases[] = {
        {video, opacity + "50", 1, 0, "50.0", ""},
        {video, opacity + "150", 1, 0, "100.0", ""},
        {video, R"("effect":"opacity","param":0,"value":"75")", 1, 0, "75.0", ""},
        {video, opacity + R"("abc")", 0, 0, nullptr, "value: Value of Opacity must be a number"},
        {video, blend + R"("multiply")", 1, 1, R"("Multiply")", ""},
        {video, blend + R"("3")", 1, 1, R"("Overlay")", ""},
        {video, blend + R"("12")", 1, 1, R"("Soft Light")", ""},
        {video, blend + "3.0", 1, 1, R"("Overlay")", ""},
        {video, blend + "2.7", 0, 0, nullptr,
         "value: expected a choice of Blend Mode (Normal|Multiply|Screen|Overlay|Add|Darken|Lighten|Difference|Soft Light) or "
         "its place from 0 to 8, got 2.7"},
        {video, blend + R"("2.7")", 0, 0, nullptr,
         R"(value: expected a choice of Blend Mode (Normal|Multiply|Screen|Overlay|Add|Darken|Lighten|Difference|Soft Light) or its place from 0 to 8, got "2.7")"},
        {video, blend + R"("Bright")", 0, 0, nullptr,
         R"(value: "Bright" is not a choice of Blend Mode (Normal|Multiply|Screen|Overlay|Add|Darken|Lighten|Difference|Soft Light))"},
        {video, blend + R"("screen","keyframe":true)", 0, 0, nullptr, "Blend Mode cannot be keyframed"},
        {video, R"("effect":1,"param":5,"value":1)", 0, 0, nullptr, "param: Parameter index 5 out of range (Opacity has 2)"},
        {video, R"("effect":1,"param":-1,"value":1)", 0, 0, nullptr, "param: Parameter index -1 out of range (Opacity has 2)"},
        {video, R"("effect":1,"param":0.5,"value":1)", 0, 0, nullptr,
         "param: expected a parameter's index (a whole number) or its name, got 0.5"},
        {video, R"("effect":1,"param":"Radius","value":1)", 0, 0, nullptr,
         R"(param: "Opacity" has no parameter "Radius" (Opacity, Blend Mode))"},
        {video, R"("effect":"motion","param":"scale","value":1e300)", 0, 2, "1000.0", ""},
        {video, R"("effect":"motion","param":"rotation","value":"nan")", 0, 0, nullptr, "value: Value of Rotation must be a number"},
        {title, colour + R"("#FF0000")", 2, colourIndex, R"("#FFFF0000")", ""},
        {title, colour + R"("#FF0000","at_frame":3)", 0, 0, nullptr, colourParam + " cannot be keyframed"},
        {title, colour + R"("red")", 0, 0, nullptr, R"(value: Invalid colour "red" (use #RRGGBB or #AARRGGBB))"},
        {video, R"("effect":"opacity","param":"opacity")", 0, 0, nullptr, "param and value are required"},
        {video, R"("effect":"opacity","value":3,"enabled":false,"param":null)", 1, 0, "true", ""},
        {video, opacity + R"(3,"at_frame":"x")", 0, 0, nullptr, frameRefusal("at_frame", R"("x")")},
        {video, R"("effect":"Gain","param":0,"value":3)", 0, 0, nullptr, "effect: The clip has no effect named \"Gain\""},
        {777, opacity + "3", 0, 0, nullptr, "clip_id: No clip with id 777 in the active sequence"},
    };
    for (const Case& c : cases) {
        // A null `shown` marks a case that must be refused.
        if (!c.shown) {
            EXPECT_EQ(refused("set_effect_param", clipArgs(c.clip, c.args)), c.error) << c.args;
            continue;
        }
        const Var result = okJson("set_effect_param", clipArgs(c.clip, c.args));
        EXPECT_EQ(result.get("index").toInt(), static_cast<std::int64_t>(c.effect)) << c.args;
        // The text "true" marks the case where no parameter is set: its `param` is null and counts
        // as not given, so just the on flag changes and the step is named after that.
        if (std::string(c.shown) == "true") {
            EXPECT_EQ(lastStep(), "Effect On/Off") << c.args;
            continue;
        }
        // Values are compared as JSON text, which checks their type as well: a number reads back
        // as 50.0, a choice as its name and a colour as #AARRGGBB.
        EXPECT_EQ(pelorin::toJson(result.get("params").at(c.param).get("value")), c.shown) << c.args;
        EXPECT_EQ(lastStep(), "Change " + result.get("params").at(c.param).get("name").toString()) << c.args;
    }
    // The last accepted blend mode was Overlay, stored as its place, 3. The refused calls after it
    // left that value alone.
    EXPECT_EQ(effect(video, 1).params[1].value, 3.0);
    // Colours are stored as a number: 4294901760 is 0xFFFF0000, opaque red, and a double holds it
    // exactly.
    EXPECT_EQ(effect(title, 2).params[colourIndex].value, 4294901760.0);
}

// A project file may hold an instance with fewer parameters than its kind has now: the index is checked
// against both, so that the edit never reaches past the instance's list.
TEST_F(EffectToolTest, SetEffectParamChecksTheInstancesOwnParameterCount)
{
    // The instance keeps Opacity and loses Blend Mode, while the catalogue still lists both.
    editor->perform("Old file", [&](Sequence& s) { s.findClip(video)->effects[1].params.resize(1); });
    EXPECT_EQ(refused("set_effect_param", clipArgs(video, R"("effect":"Opacity","param":1,"value":1)")),
              "param: Parameter index 1 out of range (Opacity has 1)");
    // The name is found at place 1 in the catalogue, but the instance has one parameter. A name
    // therefore needs the same check against the instance as an index does.
    EXPECT_EQ(refused("set_effect_param", clipArgs(video, R"("effect":"Opacity","param":"Blend Mode","value":1)")),
              "param: Parameter index 1 out of range (Opacity has 1)");
    // The parameter the instance still has can be set as usual.
    EXPECT_EQ(okJson("set_effect_param", clipArgs(video, R"("effect":"Opacity","param":0,"value":20)"))
                  .get("params").at(0).get("value").toDouble(),
              20.0);
}

TEST_F(EffectToolTest, KeyframesAtAFrameAtThePlayheadAndCleared)
{
    // A base value that no later call uses, so it can be recognised once keys exist.
    editor->perform("Static", [&](Sequence& s) { s.findClip(video)->effects[1].params[0].value = 80; });
    const std::string opacity = R"("effect":"Opacity","param":"Opacity","value":)";
    // `at_frame` counts in the sequence while keys count from the clip's start: 120 less 100 is
    // key 20. The parameter was static before and gets this one key, with none added for the old
    // value.
    ok("set_effect_param", clipArgs(video, opacity + R"(40,"at_frame":120)"));
    const Param* p = &effect(video, 1).params[0];
    EXPECT_EQ(p->keys, (std::vector<Keyframe>{{20, 40.0}}));
    EXPECT_EQ(lastStep(), "Change Opacity");

    editor->playhead = 130; // clip frame 30
    ok("set_effect_param", clipArgs(video, opacity + R"(60,"keyframe":true)"));
    // Four seconds at the sequence's 30 frames a second is frame 120. A key already stands there,
    // so its value changes from 40 to 70 and no second key appears.
    ok("set_effect_param", clipArgs(video, opacity + R"(70,"at_frame":"00:00:04:00")")); // frame 120 again
    p = &effect(video, 1).params[0];
    EXPECT_EQ(p->keys, (std::vector<Keyframe>{{20, 70.0}, {30, 60.0}}));

    // Without a frame an animated parameter takes the value at the playhead's key.
    editor->playhead = 110;
    // Playhead 110 is clip frame 10, ahead of the existing keys, so the new key has to be sorted
    // in front of them.
    ok("set_effect_param", clipArgs(video, opacity + "10"));
    p = &effect(video, 1).params[0];
    EXPECT_EQ(p->keys, (std::vector<Keyframe>{{10, 10.0}, {20, 70.0}, {30, 60.0}}));
    // The base value of 80 is still there: while keys exist, a new value goes into a key and not
    // into `value`.
    EXPECT_EQ(p->value, 80.0);

    // Clearing removes the keys and makes the given 5 the static value, so the parameter is no
    // longer animated.
    ok("set_effect_param", clipArgs(video, opacity + R"(5,"clear_keyframes":true)"));
    p = &effect(video, 1).params[0];
    EXPECT_TRUE(p->keys.empty());
    EXPECT_EQ(p->value, 5.0);

    // Keys before the clip are allowed; the effect's on flag goes with the value in one step.
    const std::vector<std::string> steps =
        stepsOf([&] { ok("set_effect_param", clipArgs(video, opacity + R"(9,"at_frame":40,"enabled":false)")); });
    EXPECT_EQ(steps, (std::vector<std::string>{"Change Opacity"}));
    // Frame 40 lies 60 frames before the clip's start at 100, hence the negative key.
    EXPECT_EQ(effect(video, 1).params[0].keys, (std::vector<Keyframe>{{-60, 9.0}}));
    EXPECT_FALSE(effect(video, 1).on);
    // With no value given, the on flag makes an undo step under its own name.
    ok("set_effect_param", clipArgs(video, R"("effect":1,"enabled":true)"));
    EXPECT_TRUE(effect(video, 1).on);
    EXPECT_EQ(lastStep(), "Effect On/Off");
}

// Every parameter of every catalogue effect, set through its index with a value inside its range, shows
// that value in get_clip.
TEST_F(EffectToolTest, EveryCatalogueParameterReadsBackInGetClip)
{
    const Var catalogue = okJson("list_effects").get("effects");
    // An empty or shortened catalogue would let the loops below pass without testing much, so its
    // size is checked first.
    ASSERT_GT(catalogue.size(), 30u);
    std::size_t checked = 0;
    for (std::size_t e = 0; e < catalogue.size(); ++e) {
        const Var& info = catalogue.at(e);
        const std::string name = info.get("name").toString();
        const EffectInfo& kind = effectInfo(*effectTypeFromName(name));
        // The clip must be one that accepts the effect: the sound clip for audio effects, the
        // title for Typewriter and for effects limited to text and shapes, the video clip for the
        // rest.
        const std::int32_t clip = !kind.video ? sound : kind.graphicsOnly || kind.type == EffectType::typewriter ? title : video;
        std::int64_t index = 0;
        // Built-in effects cannot be added, so their index is known beforehand: Opacity is 1, and
        // the others stand first on their clip.
        if (kind.builtIn)
            index = kind.type == EffectType::opacity ? 1 : 0;
        else
            index = okJson("add_effect", clipArgs(clip, R"("effect":")" + name + "\"")).get("index").toInt();
        const Var& params = info.get("params");
        for (std::size_t p = 0; p < params.size(); ++p) {
            const Var& d = params.at(p);
            // `value` is the JSON sent and `shown` the JSON expected back.
            std::string value;
            std::string shown;
            if (d.get("colour").toBool()) {
                // The alpha of 0x80 shows that transparency survives the round trip and is not
                // replaced by an opaque default.
                value = shown = "\"#80112233\"";
            } else if (d.get("choices").size() > 0) {
                const std::size_t n = d.get("choices").size();
                // Takes the choice after the default and wraps at the end: of 9 choices, default 0
                // gives 1 and default 8 gives 0. Had the default been sent, a call that wrote
                // nothing would pass.
                const auto pick = static_cast<std::size_t>(std::llround(d.get("default").toDouble()) + 1) % n;
                value = shown = pelorin::toJson(d.get("choices").at(pick));
            } else {
                // The maximum is sent unless it is the default already; then the minimum is.
                // Either is inside the range, so nothing is adjusted on the way in.
                const double v = d.get("max").toDouble() != d.get("default").toDouble() ? d.get("max").toDouble()
                                                                                         : d.get("min").toDouble();
                value = shown = pelorin::toJson(Var(v));
            }
            const std::string args = clipArgs(clip, fmt::format(R"("effect":{},"param":{},"value":{})", index, p, value));
            ok("set_effect_param", args);
            // The value is read through a separate `get_clip` call and not from the answer of the
            // call that set it.
            const Var read = okJson("get_clip", clipArgs(clip)).get("effects").at(static_cast<std::size_t>(index));
            const Var& got = read.get("params").at(p).get("value");
            // `shown` is JSON text with quotes, so it is parsed back to plain text before the
            // names are compared.
            if (d.get("choices").size() > 0)
                EXPECT_TRUE(mcp::namesMatch(got.toString(), pelorin::parseJsonOrNull(shown).toString())) << args;
            else
                EXPECT_EQ(pelorin::toJson(got), shown) << name << " " << d.get("name").toString() << ": " << args;
            ++checked;
        }
    }
    // Guards against effects listed without their parameters, which would leave the inner loop
    // with nothing to do.
    EXPECT_GT(checked, 100u);
}

TEST_F(EffectToolTest, SetTransformWritesMotionAndOpacityAsCentreAndPercent)
{
    // Moves the clip away from the centre first, so that the zeros checked below come from the
    // second call.
    ok("set_transform", clipArgs(video, R"("x":100,"y":100,"scale_percent":50,"rotation_degrees":30)"));
    // The tool speaks of the centre in frame pixels, while Motion stores the offset from the
    // middle of the 1920 x 1080 frame: (960, 540) is stored as (0, 0). Scale and rotation are not
    // given here and keep 50 and 30 from the call before.
    const Var centred = okJson("set_transform", clipArgs(video, R"("x":960,"y":540)"));
    EXPECT_EQ(pelorin::toJson(centred.get("position")), R"({"x":960.0,"y":540.0})");
    EXPECT_EQ(effect(video, 0).params[0].value, 0.0);
    EXPECT_EQ(effect(video, 0).params[1].value, 0.0);
    EXPECT_EQ(effect(video, 0).params[2].value, 50.0);
    EXPECT_EQ(effect(video, 0).params[3].value, 30.0);
    EXPECT_EQ(lastStep(), "Transform");

    // A copy, not a reference, so that it still holds the old values after the calls below.
    const Effect before = effect(video, 0);
    // Out of range is refused here, whereas `set_effect_param` holds an opacity of 150 to 100.
    EXPECT_EQ(refused("set_transform", clipArgs(video, R"("opacity_percent":-20)")),
              "opacity_percent: expected a number from 0 to 100, got -20");
    ok("set_transform", clipArgs(video, R"("opacity_percent":"20")"));
    // Setting opacity alone leaves Motion exactly as it was.
    EXPECT_EQ(effect(video, 0), before);
    EXPECT_EQ(effect(video, 1).params[0].value, 20.0);

    // x 0 is the left edge, stored as 0 less 960. Frame 110 is clip frame 10. Position and scale
    // each get a key there, while y, which was not given, gets none.
    ok("set_transform", clipArgs(video, R"("x":0,"scale_percent":200,"at_frame":110)"));
    EXPECT_EQ(effect(video, 0).params[0].keys, (std::vector<Keyframe>{{10, -960.0}}));
    EXPECT_EQ(effect(video, 0).params[2].keys, (std::vector<Keyframe>{{10, 200.0}}));
    EXPECT_TRUE(effect(video, 0).params[1].keys.empty());
    // An animated parameter takes a value without at_frame as the key at the playhead's clip frame.
    editor->playhead = 150;
    // Playhead 150 is clip frame 50, and x 960 is offset 0, so a second key joins the one at 10.
    ok("set_transform", clipArgs(video, R"("x":960)"));
    EXPECT_EQ(effect(video, 0).params[0].keys, (std::vector<Keyframe>{{10, -960.0}, {50, 0.0}}));

    EXPECT_EQ(refused("set_transform", clipArgs(sound, R"("x":1)")), "clip_id: Audio clips have no position");
    EXPECT_EQ(refused("set_transform", clipArgs(video, R"("x":1,"at_frame":true)")),
              frameRefusal("at_frame", "true"));
    EXPECT_EQ(refused("set_transform", clipArgs(video, R"("x":1,"at_frame":"soon")")), frameRefusal("at_frame", R"("soon")"));
    EXPECT_TRUE(stepsOf([&] { ok("set_transform", clipArgs(video)); }).empty()) << "nothing asked, nothing changed";
}

// A clip from a project file may lack its built-in effects: the call fails before the edit instead of
// writing through a missing effect.
TEST_F(EffectToolTest, SetTransformRefusesWhatAClipWithoutMotionOrOpacityCannotTake)
{
    // Motion stands first, so erasing it moves Opacity to index 0.
    editor->perform("Old file", [&](Sequence& s) { s.findClip(video)->effects.erase(s.findClip(video)->effects.begin()); });
    // The opacity could be set, but the rotation needs Motion, and one part that cannot be done
    // refuses the whole call.
    EXPECT_EQ(refused("set_transform", clipArgs(video, R"("opacity_percent":50,"rotation_degrees":5)")),
              "The clip has no Motion effect");
    ok("set_transform", clipArgs(video, R"("opacity_percent":50)"));
    // Index 0 is Opacity here, and parameter 0 is its value in percent.
    EXPECT_EQ(effect(video, 0).params[0].value, 50.0);
    editor->perform("Old file", [&](Sequence& s) { s.findClip(video)->effects.clear(); });
    EXPECT_EQ(refused("set_transform", clipArgs(video, R"("opacity_percent":50)")), "The clip has no Opacity effect");
}

TEST_F(EffectToolTest, AnimationPresetsKeyOpacityPositionAndScale)
{
    // A clip of 30 frames, on which the 15-frame fade is shortened.
    const std::int32_t shortClip = addClip(1, 0, 30);
    struct Case {
        std::int32_t clip;
        const char* preset;
        const char* answer;
        std::size_t effect, param;
        std::vector<Keyframe> keys;
    };
    // Entrances run from clip frame 0 to 15, exits from 74 to 89, the last frame of a 90-frame
    // clip; on the 30-frame clip the fade in ends at 10. Pop In overshoots to 110 percent at frame
    // 10 before settling at 100. That value is written as a product because keys are compared
    // exactly and `1.1 * 100.0` is not quite 110 in a double.
    const Case cases[] = {
        {video, "fade_in", "Applied Fade In", 1, 0, {{0, 0.0}, {15, 100.0, false, true}}},
        {shortClip, "fade_in", "Applied Fade In", 1, 0, {{0, 0.0}, {10, 100.0, false, true}}},
        {video, "fade_out", "Applied Fade Out", 1, 0, {{74, 100.0, false, false, true}, {89, 0.0}}},
        {video, "pop_in", "Applied Pop In", 0, 2, {{0, 0.0}, {10, 1.1 * 100.0}, {15, 100.0, false, true}}},
        {video, "Pop_In", "Applied Pop In", 0, 2, {{0, 0.0}, {10, 1.1 * 100.0}, {15, 100.0, false, true}}},
        {video, "slide_up", "Applied Slide Up", 0, 1, {{0, 150.0}, {15, 0.0, false, true}}},
        {video, "fade_in_out", "Applied Fade In && Out", 1, 0,
         {{0, 0.0}, {15, 100.0, false, true}, {74, 100.0, false, false, true}, {89, 0.0}}},
    };
    for (const Case& c : cases) {
        // Clears the keys of the case before, which would otherwise mix with those of the next
        // preset on the same clip.
        editor->perform("Reset", [&](Sequence& s) {
            for (Effect& e : s.findClip(c.clip)->effects)
                for (Param& p : e.params)
                    p.keys.clear();
        });
        const std::string args = R"({"clip_ids":[)" + std::to_string(c.clip) + R"(],"preset":")" + c.preset + "\"}";
        EXPECT_EQ(ok("apply_animation_preset", args), c.answer);
        // The undo step is the answer without "Applied ", which is eight characters long.
        EXPECT_EQ(lastStep(), std::string(c.answer).substr(8));
        EXPECT_EQ(effect(c.clip, c.effect).params[c.param].keys, c.keys) << c.preset;
    }

    // A snapshot of the whole sequence, so the comparison after the refusal would show a change on
    // any clip.
    const std::string before = sequenceJson(editor->sequence);
    // An audio clip alone has nothing to animate: refused, where it was answered as applied.
    EXPECT_EQ(refused("apply_animation_preset", R"({"clip_ids":[)" + std::to_string(sound) + R"(],"preset":"fade_in"})"),
              "clip_ids: every clip listed is an audio clip; animations are for visual clips");
    EXPECT_EQ(sequenceJson(editor->sequence), before) << "an audio clip is left alone";
    // One unknown id refuses the whole list, although the video clip beside it could take the
    // preset.
    EXPECT_EQ(refused("apply_animation_preset", R"({"clip_ids":[)" + std::to_string(video) + R"(,999],"preset":"fade_in"})"),
              "clip_ids: No clip with id 999 in the active sequence");
    EXPECT_EQ(refused("apply_animation_preset", R"({"clip_ids":[)" + std::to_string(video) + R"(],"preset":"bounce"})"),
              R"(preset: expected one of "fade_in", "fade_out", "fade_in_out", "slide_up", "pop_in", got "bounce")");
}

} // namespace
} // namespace lirvo::test
