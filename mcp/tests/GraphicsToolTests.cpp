// Titles, shapes, colour mattes and adjustment layers as a client creates and restyles them.

#include "ToolFixture.h"

#include "model/edit/EditRules.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

namespace lirvo::test {
namespace {

using pelorin::Var;

// Fixture with one 300-frame picture clip at the start of V1 and the playhead inside it at frame
// 60. The tests call a tool by name with JSON arguments, then compare the clip found in the
// editor's sequence with what was asked for.
class GraphicsToolTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        // A call without "at" is expected to place its clip at the playhead, so this is the start
        // of 60 that the title cases count on.
        editor->playhead = 60;
        picture = addClip(0, 0, 300);
        // Laying the picture is preparation. With the history emptied, what the tests read from it
        // comes from their own calls.
        editor->undoStack.clear();
    }
    // The id must exist in the active sequence, as the result of the lookup is dereferenced
    // unchecked. The reference points into the sequence, so fetch it again after a call that edits
    // clips instead of keeping it.
    const Clip& clip(std::int32_t id) { return *editor->sequence.findClip(id); }
    // Reads the stored value of one Motion parameter: 0 is the horizontal and 1 the vertical
    // offset from the frame centre, in pixels. The clip must have a Motion effect.
    double motion(std::int32_t id, std::size_t param) { return clip(id).findEffect(EffectType::motion)->params[param].value; }
    // Runs a creating tool that must succeed and takes the new clip's id from its JSON answer, so
    // the tests never guess ids.
    std::int32_t created(const std::string& tool, const std::string& args)
    {
        return static_cast<std::int32_t>(okJson(tool, args).get("id").toInt());
    }

    std::int32_t picture = 0;
};

// The tool takes x and y in frame pixels from the top left, while Motion stores an offset from the
// centre of the 1920 by 1080 frame. A coordinate that is not given means the centre, that is, an
// offset of 0.
TEST_F(GraphicsToolTest, TitlesArePlacedAboveThePictureAtTheTextCentre)
{
    struct Case {
        const char* args;
        double x, y; // Motion's offset of the text centre from the frame centre
        std::int64_t start;
    };
    // x 1000 gives 1000 - 960 = 40, and x "0", a number sent as a string, gives 0 - 960 = -960. y
    // 1080 gives 1080 - 540 = 540. The timecode of ten seconds is frame 300 at 30 fps.
    const Case cases[] = {
        {R"({"text":"Hello"})", 0, 0, 60},
        {R"({"text":"Hello","x":1000})", 40, 0, 60},
        {R"({"text":"Hello","x":"0"})", -960, 0, 60},
        {R"({"text":"Hello","x":960,"y":1080,"at":"00:00:10:00"})", 0, 540, 300},
    };
    for (const Case& c : cases) {
        // The checks run inside the lambda, while the title still exists. The step names it
        // returns show that placing, styling and positioning a title make up a single undo entry.
        const std::vector<std::string> steps = stepsOf([&] {
            const std::int32_t id = created("add_title", c.args);
            const Clip& t = clip(id);
            EXPECT_EQ(t.kind, ClipKind::text);
            EXPECT_EQ(t.name, "Hello");
            EXPECT_EQ(t.text.text, "Hello");
            EXPECT_EQ(t.start, c.start) << c.args;
            EXPECT_EQ(t.dur, 150); // five seconds at 30 fps
            // The default size follows the frame height: 8 percent of 1080 is 86.4 pixels.
            EXPECT_DOUBLE_EQ(t.text.size, 0.08 * 1080);
            EXPECT_EQ(motion(id, 0), c.x) << c.args;
            EXPECT_EQ(motion(id, 1), c.y) << c.args;
            // The picture covers frames 0 to 299. The last case starts at 300, where V1 is already
            // empty, and the title is still expected on V2.
            EXPECT_EQ(editor->sequence.locateClip(id).trackIndex, 1) << "V2, above the picture";
            EXPECT_EQ(editor->selectedClipIds(), std::vector<std::int32_t>{id});
        });
        EXPECT_EQ(steps, std::vector<std::string>{"New Title"}) << c.args;
        // Takes the title away again, so the next case meets the picture alone and its title can
        // land on V2 too.
        editor->undo();
    }
}

TEST_F(GraphicsToolTest, TitleStyleArgumentsAndTheNameCutAtACharacter)
{
    // Sets nearly all style arguments to something recognisable in one call. The stroke width is a
    // number in a string, and zero has to arrive as zero, not be taken for a missing argument.
    const std::int32_t id = created("add_title",
                                    R"({"text":"Big","font":"DejaVu Sans","font_size":120,"colour":"#FF0000","bold":false,)"
                                    R"("italic":true,"align":"left","background":true,"background_colour":"#80000000",)"
                                    R"("stroke_width":"0","stroke_colour":"#00FF00","shadow":true})");
    const ClipText& t = clip(id).text;
    EXPECT_EQ(t.font, "DejaVu Sans");
    EXPECT_EQ(t.size, 120.0);
    // Six hex digits carry no alpha, so the colour becomes opaque with FF in the top byte. The
    // eight digits of the background colour keep their own alpha of 80.
    EXPECT_EQ(t.colour, 0xFFFF0000u);
    EXPECT_FALSE(t.bold);
    EXPECT_TRUE(t.italic);
    // Alignment is stored as a number: left is 0, center 1 and right 2, as the set_text test below
    // confirms for the other two.
    EXPECT_EQ(t.align, 0);
    EXPECT_TRUE(t.bg);
    EXPECT_EQ(t.bgColour, 0x80000000u);
    EXPECT_EQ(t.stroke, 0.0);
    EXPECT_EQ(t.strokeColour, 0xFF00FF00u);
    EXPECT_TRUE(t.shadow);

    // Byte 40 falls inside a two-byte character, byte 41 after it: each name must stay UTF-8.
    std::string names;
    // The limit is 40 bytes. The first text has 39 letters and a character on bytes 40 and 41, so
    // the whole character goes and 39 bytes stay. In the second that character ends exactly on
    // byte 40 and is kept. In the third, 37 letters and one three-byte character fill 40 bytes and
    // the next one is dropped. The last is short and stays whole.
    for (const std::string& text : {std::string(39, 'a') + "\xC3\xA9z", std::string(38, 'a') + "\xC3\xA9z",
                                    std::string(37, 'a') + "\xE2\x82\xAC\xE2\x82\xAC", std::string(12, 'b')}) {
        // The arguments are built as a Var and serialised, so that the text is quoted by the JSON
        // writer and not pasted into a literal.
        const std::int32_t title = created("add_title", pelorin::toJson(Var::makeObject({{"text", Var(text)}})));
        names += clip(title).name + "\n";
    }
    // Python decodes strictly: a name cut in the middle of a character raises an error, which
    // shows up as a failing exit code. Reading raw bytes allows both lengths to be counted. The
    // slice drops the empty piece after the final newline.
    const testing::ProcessResult judged = testing::runPython(R"(
import sys
for line in sys.stdin.buffer.read().split(b"\n")[:-1]:
    print(len(line.decode("utf-8")), len(line))
)", names);
    EXPECT_EQ(judged.exitCode, 0) << judged.err;
    // On each line the first number counts characters and the second bytes.
    EXPECT_EQ(judged.out, "39 39\n39 40\n38 40\n12 12\n");
}

// With x, y, width and height all given, x and y are the top left corner of the box. Motion holds
// its centre, so half the size is added and half the frame subtracted.
TEST_F(GraphicsToolTest, ShapesFromATopLeftBoxOrCentredByDefault)
{
    struct Case {
        const char* args;
        ShapeType type;
        const char* name;
        double w, h, x, y;
    };
    // The fourth case rounds 200.4 by 99.6 to 200 by 100, then 100 + 100 - 960 = -760 and 50 + 50
    // - 540 = -440. The third lacks a height, so its width and position are dropped and the
    // default centred box is used. A size without a position is kept and centred, and a width of
    // 0.5 ends as 1. In the last case the values are held at a million: -1000000 + 500000 - 960 =
    // -500960.
    const Case cases[] = {
        {R"({"type":"rectangle"})", ShapeType::rectangle, "Rectangle", 0.35 * 1920, 0.18 * 1080, 0, 0},
        {R"({"type":"ellipse"})", ShapeType::ellipse, "Ellipse", 0.35 * 1920, 0.35 * 1920, 0, 0},
        {R"({"type":"Rounded_Rectangle","width":300,"x":5,"y":5})", ShapeType::roundedRectangle, "Rectangle", 0.35 * 1920, 0.18 * 1080, 0, 0},
        {R"({"type":"RECTANGLE","x":100,"y":50,"width":200.4,"height":99.6})", ShapeType::rectangle, "Rectangle", 200, 100, -760, -440},
        {R"({"type":"ellipse","width":100,"height":100})", ShapeType::ellipse, "Ellipse", 100, 100, 0, 0},
        {R"({"type":"ellipse","width":"0.5","height":"100"})", ShapeType::ellipse, "Ellipse", 1, 100, 0, 0},
        // Far past any frame: held before the editor rounds them.
        {R"({"type":"rectangle","width":1e300,"height":1e300,"x":-1e300,"y":1e300})", ShapeType::rectangle, "Rectangle",
         1e6, 1e6, -500960, 1499460},
    };
    // The shapes are not undone and pile up in the sequence. That does no harm here, since the
    // checks look up the clip by its own id and ignore the track.
    for (const Case& c : cases) {
        const std::int32_t id = created("add_shape", c.args);
        const Clip& s = clip(id);
        EXPECT_EQ(s.kind, ClipKind::shape) << c.args;
        EXPECT_EQ(s.shape.type, c.type) << c.args;
        EXPECT_EQ(s.name, c.name) << c.args;
        EXPECT_DOUBLE_EQ(s.shape.w, c.w) << c.args;
        EXPECT_DOUBLE_EQ(s.shape.h, c.h) << c.args;
        EXPECT_DOUBLE_EQ(motion(id, 0), c.x) << c.args;
        EXPECT_DOUBLE_EQ(motion(id, 1), c.y) << c.args;
        EXPECT_EQ(lastStep(), "New Shape");
    }
    // A fill colour is stored even when the shape is not filled, so turning the fill on later can
    // use it.
    const std::int32_t styled = created("add_shape", R"({"type":"rounded_rectangle","fill":"#112233","filled":false,)"
                                                     R"("stroke_width":4,"stroke_colour":"#FFFFFF00"})");
    EXPECT_EQ(clip(styled).shape.fill, 0xFF112233u);
    EXPECT_FALSE(clip(styled).shape.filled);
    EXPECT_EQ(clip(styled).shape.stroke, 4.0);
    EXPECT_EQ(clip(styled).shape.strokeColour, 0xFFFFFF00u);
    // No corner was sent, so this is the default radius.
    EXPECT_EQ(clip(styled).shape.corner, 32.0);

    // The start shared by both refusals. The rejected value follows as it was sent, in quotes
    // because it is a string.
    const char* types = R"(type: expected one of "rectangle", "rounded_rectangle", "ellipse", got )";
    EXPECT_EQ(refused("add_shape", R"({"type":"star"})"), types + std::string(R"("star")"));
    EXPECT_EQ(refused("add_shape", R"({"type":"circle"})"), types + std::string(R"("circle")"));
    // Both bad arguments are reported in one answer, one per line, so a client can correct them
    // together. A number is shown bare and a string in quotes.
    EXPECT_EQ(refused("add_shape", R"({"type":"ellipse","width":-5,"height":"x"})"),
              "width: expected a number above 0, got -5\nheight: expected a number above 0, got \"x\"");
    // The corner is checked even for an ellipse. Its lower limit includes 0, unlike a width or
    // height, which must be above 0.
    EXPECT_EQ(refused("add_shape", R"({"type":"ellipse","corner":"x"})"), R"(corner: expected a number of at least 0, got "x")");
    EXPECT_EQ(refused("add_title", R"({"text":"Hello","x":"abc"})"), R"(x: expected a number, got "abc")");
    EXPECT_EQ(refused("add_shape", R"({"type":"ellipse","at":"later"})"), frameRefusal("at", R"("later")"));
}

// Every colour is read before the first change: a bad one creates no clip, writes no field and records no
// entry.
TEST_F(GraphicsToolTest, ABadColourChangesNothing)
{
    // Made first, so that set_text and set_shape have real clips to leave alone when their colour
    // is bad.
    const std::int32_t text = created("add_title", R"({"text":"A"})");
    const std::int32_t box = created("add_shape", R"({"type":"rectangle"})");
    const std::string t = std::to_string(text), b = std::to_string(box);
    const char* invalid = R"(: Invalid colour "nope" (use #RRGGBB or #AARRGGBB))";
    struct Case {
        const char* tool;
        std::string args;
        const char* refused; // the argument
    };
    // The set_text case sends a new text and a good colour along with the bad one. If arguments
    // were written as they were read, the clip would end up half restyled.
    const Case cases[] = {
        {"add_title", R"({"text":"B","colour":"#FF0000","stroke_colour":"nope","duration_frames":3})", "stroke_colour"},
        {"add_title", R"({"text":"B","background_colour":"nope"})", "background_colour"},
        {"set_text", R"({"clip_id":)" + t + R"(,"text":"changed","colour":"#00FF00","shadow_colour":"nope"})", "shadow_colour"},
        {"add_shape", R"({"type":"ellipse","fill":"#FF0000","stroke_colour":"nope"})", "stroke_colour"},
        {"set_shape", R"({"clip_id":)" + b + R"(,"type":"ellipse","width":5,"fill":"nope"})", "fill"},
        {"add_color_matte", R"({"colour":"nope","at":10})", "colour"},
    };
    for (const Case& c : cases) {
        // A matte that succeeds moves the playhead to its start, so the refused one at frame 10
        // must leave it where it was. The value is read afresh for each case because the calls
        // that made the clips came before.
        const std::int64_t playhead = editor->playhead;
        EXPECT_EQ(refused(c.tool, c.args), c.refused + std::string(invalid)) << c.tool << " " << c.args;
        EXPECT_EQ(editor->playhead, playhead) << c.tool;
    }
}

TEST_F(GraphicsToolTest, SetTextAndSetShapeRestyleWithoutRenaming)
{
    const std::int32_t text = created("add_title", R"({"text":"Old"})");
    const std::string t = std::to_string(text);
    // Three bad arguments give three lines in one refusal. The spelling "centre" is not accepted,
    // while the "Center" sent below is, because case does not matter.
    EXPECT_EQ(refused("set_text", R"({"clip_id":)" + t + R"(,"text":"New","align":"centre","font_size":"big","line_spacing":"x"})"),
              "align: expected one of \"left\", \"center\", \"right\", got \"centre\"\n"
              "font_size: expected a number of at least 4, got \"big\"\nline_spacing: expected a number, got \"x\"");
    const std::vector<std::string> steps = stepsOf([&] {
        // Inside the raw string, the backslash and n are a JSON escape. The JSON parser turns them
        // into the real line break that the check on the text expects.
        ok("set_text", R"({"clip_id":)" + t + R"(,"text":"New\nLines","align":"Center",)"
                       R"("shadow_colour":"#10203040","stroke_width":2})");
    });
    EXPECT_EQ(steps, std::vector<std::string>{"Text"});
    const ClipText& style = clip(text).text;
    EXPECT_EQ(style.text, "New\nLines");
    // The name was taken from the first text at creation. Restyling must not replace it, even when
    // the text changes.
    EXPECT_EQ(clip(text).name, "Old");
    EXPECT_EQ(style.align, 1);
    // Size and line spacing were not sent, so they keep their creation values: an absent argument
    // leaves its field alone.
    EXPECT_DOUBLE_EQ(style.size, 0.08 * 1080);
    EXPECT_EQ(style.leading, 1.2);
    EXPECT_EQ(style.shadowColour, 0x10203040u);
    EXPECT_EQ(style.stroke, 2.0);
    ok("set_text", R"({"clip_id":)" + t + R"(,"align":"right","line_spacing":1.5})");
    EXPECT_EQ(clip(text).text.align, 2);
    EXPECT_EQ(clip(text).text.leading, 1.5);

    const std::int32_t box = created("add_shape", R"({"type":"rectangle","width":10,"height":20})");
    const std::string b = std::to_string(box);
    EXPECT_EQ(refused("set_shape", R"({"clip_id":)" + b + R"(,"width":"wide"})"), R"(width: expected a number above 0, got "wide")");
    // One step covers both the new type and the new height. The width was not sent and stays 10.
    EXPECT_EQ(stepsOf([&] { ok("set_shape", R"({"clip_id":)" + b + R"(,"type":"ellipse","height":"33.3"})"); }),
              std::vector<std::string>{"Shape"});
    EXPECT_EQ(clip(box).shape.type, ShapeType::ellipse);
    EXPECT_EQ(clip(box).shape.w, 10.0);
    // A restyled size is stored as given, unlike add_shape, which rounds its box to whole pixels.
    EXPECT_EQ(clip(box).shape.h, 33.3);

    const std::string p = std::to_string(picture);
    // The clip's kind is checked too: an id that exists but belongs to a picture or a title is
    // refused under clip_id.
    EXPECT_EQ(refused("set_text", R"({"clip_id":)" + p + "}"), "clip_id: Not a text clip");
    EXPECT_EQ(refused("set_shape", R"({"clip_id":)" + t + "}"), "clip_id: Not a shape clip");
    EXPECT_EQ(refused("set_shape", R"({"clip_id":)" + b + R"(,"type":"blob","width":1})"),
              R"(type: expected one of "rectangle", "rounded_rectangle", "ellipse", got "blob")");
    EXPECT_EQ(refused("set_text", R"({"clip_id":9999})"), "clip_id: No clip with id 9999 in the active sequence");
}

// Unlike the title and shape tests, this one also checks that the playhead follows the new clip to
// its start.
TEST_F(GraphicsToolTest, MattesAndAdjustmentLayersMoveThePlayhead)
{
    const std::int32_t matte = created("add_color_matte", R"({"at":400})");
    EXPECT_EQ(editor->playhead, 400);
    EXPECT_EQ(clip(matte).kind, ClipKind::color);
    EXPECT_EQ(clip(matte).colour, 0xFF2060C0u);
    EXPECT_EQ(clip(matte).start, 400);
    EXPECT_EQ(clip(matte).dur, 150);
    // The picture ends at frame 300, so V1 is free at 400 and the matte can go there. A title is
    // expected on V2 even past the picture.
    EXPECT_EQ(editor->sequence.locateClip(matte).trackIndex, 0);
    EXPECT_EQ(lastStep(), "Color Matte");
    // A negative frame is held at 0 instead of being refused, which the playhead check on the next
    // line confirms.
    EXPECT_EQ(clip(created("add_color_matte", R"({"colour":"#80FF0000","at":-5})")).colour, 0x80FF0000u);
    EXPECT_EQ(editor->playhead, 0);

    const std::int32_t layer = created("add_adjustment_layer", R"({"at":"00:00:01:00"})");
    EXPECT_EQ(editor->playhead, 30);
    EXPECT_EQ(clip(layer).kind, ClipKind::adjustment);
    EXPECT_EQ(clip(layer).name, "Adjustment Layer");
    EXPECT_EQ(lastStep(), "Adjustment Layer");
}

// A generated clip goes where no footage is and no lock holds, at the length asked, and its answer says
// where: the user's clips, and their linked audio, keep every frame.
TEST_F(GraphicsToolTest, GeneratedClipsLeaveFootageWholeAndSayWhereTheyWent)
{
    // Replaces the project made by SetUp, so the playhead has to be set again. Nothing below may
    // use the picture id.
    editor->newProject();
    editor->playhead = 60;
    const auto [footage, sound] = addPair(0, 0, 0, 300);
    addClip(1, 200, 10); // on V2, 200 frames in
    editor->undoStack.clear();
    struct Case {
        const char* tool;
        const char* args;
        const char* track;
        std::int64_t start, duration;
    };
    // V1 is covered up to frame 300 and V2 is taken from 200 to 209. A default matte at 30 ends at
    // 180 and fits on V2, while 100 frames from 150 reach 250 and must go to V3. The ellipse from
    // 190 to 209 overlaps V2 by ten frames and also goes up.
    const Case cases[] = {
        {"add_color_matte", R"({"at":30,"duration_frames":20})", "V2", 30, 20},
        {"add_color_matte", R"({"at":30})", "V2", 30, 150},
        {"add_color_matte", R"({"at":0,"duration_frames":300})", "V3", 0, 300}, // V2 is taken from 200
        {"add_adjustment_layer", R"({"at":0,"duration_frames":"12"})", "V2", 0, 12},
        {"add_adjustment_layer", R"({"at":150,"duration_frames":100})", "V3", 150, 100}, // above the V2 clip
        {"add_title", R"({"text":"t","at":0,"duration_frames":500})", "V3", 0, 500},
        {"add_title", R"({"text":"t","at":0,"duration_frames":1})", "V2", 0, 1},
        {"add_shape", R"({"type":"ellipse","at":190,"duration_frames":20})", "V3", 190, 20},
    };
    EXPECT_EQ(refused("add_title", R"({"text":"t","at":0,"duration_frames":0})"),
              "duration_frames: expected an integer from 1 to 2147483647, got 0");
    // Past what a length is read into: refused, where it was once narrowed to 2147483647 frames.
    EXPECT_EQ(refused("add_title", R"({"text":"t","at":0,"duration_frames":1e308})"),
              "duration_frames: expected an integer from 1 to 2147483647, got 1e+308");
    // Taken after the refusals and before the first case, as the state each undo has to bring
    // back.
    const std::string before = state();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.args);
        std::int32_t id = 0;
        Var answer;
        const std::vector<std::string> steps = stepsOf([&] {
            answer = okJson(c.tool, c.args);
            id = static_cast<std::int32_t>(answer.get("id").toInt());
        });
        // Stops the test here if the count is wrong, because the next line reads the first
        // element.
        ASSERT_EQ(steps.size(), 1u);
        // The requested length belongs to the step that makes the clip and must not appear as a
        // change of duration.
        EXPECT_NE(steps[0], "Duration");
        EXPECT_EQ(answer.get("track").toString(), c.track);
        EXPECT_EQ(answer.get("start").toInt(), c.start);
        EXPECT_EQ(answer.get("duration").toInt(), c.duration);
        EXPECT_EQ(clip(id).dur, c.duration);
        for (const std::int32_t kept : {footage, sound}) {
            EXPECT_EQ(clip(kept).start, 0);
            EXPECT_EQ(clip(kept).dur, 300);
        }
        // Start and duration alone would miss an extra clip placed on V1, so the count is checked
        // as well.
        EXPECT_EQ(editor->sequence.video[0].clips.size(), 1u) << "nothing else on V1";
        editor->undo();
        EXPECT_EQ(state(), before);
        // Undo leaves the case's step waiting to be redone. Dropping it gives the next case the
        // same history to start from.
        editor->redoStack.clear();
    }
}

// With every video track locked all four tools agree: the clip goes on a new, unlocked track on top, and
// nothing under a lock changes.
TEST_F(GraphicsToolTest, WithEveryTrackLockedANewTrackTakesTheClip)
{
    for (Track& t : editor->sequence.video)
        t.locked = true;
    // Copied after locking, so the later comparison covers the lock flags as well as the clips.
    const std::vector<Track> locked = editor->sequence.video;
    const std::string top = "V" + std::to_string(locked.size() + 1);
    const struct {
        const char* tool;
        const char* args;
    } cases[] = {
        {"add_color_matte", R"({"at":30})"},
        {"add_adjustment_layer", R"({"at":250,"duration_frames":20})"},
        {"add_title", R"({"text":"Over"})"},
        {"add_shape", R"({"type":"rectangle","at":0})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        EXPECT_EQ(okJson(c.tool, c.args).get("track").toString(), top);
        // Must hold before the lines below: the range comparison reads as many tracks as the copy
        // has.
        ASSERT_EQ(editor->sequence.video.size(), locked.size() + 1);
        EXPECT_FALSE(editor->sequence.video.back().locked);
        // The new track comes last, so the old ones keep their positions and must match the copy
        // one by one.
        EXPECT_TRUE(std::equal(locked.begin(), locked.end(), editor->sequence.video.begin()));
        // Removes the added track. Left in place, it would offer the next tool an unlocked track
        // and raise the track count.
        editor->undo();
    }
}

// Where no track can take the clip the call is refused, saying why, and nothing changes.
TEST_F(GraphicsToolTest, WithNoRoomForATrackTheCallIsRefusedSayingWhy)
{
    // Fills the sequence up to the track limit and then locks the lot, so neither an existing
    // track nor a new one can take a clip. Locking comes last in order to reach the tracks just
    // added.
    editor->perform("Full", [](Sequence& s) {
        while (s.video.size() < static_cast<std::size_t>(edit::kMaxTracksPerKind))
            s.addTrack(TrackType::video);
        for (Track& t : s.video)
            t.locked = true;
    });
    const struct {
        const char* tool;
        const char* args;
        const char* failure;
    } cases[] = {
        {"add_color_matte", R"({"at":30})", "Could not create the matte"},
        {"add_adjustment_layer", R"({"at":30})", "Could not create the adjustment layer"},
        {"add_title", R"({"text":"t","at":30})", "Could not create the title"},
        {"add_shape", R"({"type":"ellipse","at":30})", "Could not create the shape"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refused(c.tool, c.args), std::string(c.failure) + ": no video track is unlocked and free for it "
                                                                   "from frame 30, and a sequence holds at most 256 video tracks");
    // The matte and adjustment calls asked for frame 30, and a refusal must not move the playhead
    // there.
    EXPECT_EQ(editor->playhead, 60);
}

} // namespace
} // namespace lirvo::test
